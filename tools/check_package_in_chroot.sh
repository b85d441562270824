#!/usr/bin/env bash
# Installs the packages from out/ (scripts/package) into a clean, minimal Debian 12 root made
# with mmdebstrap from this machine's apt sources, and checks them there: apt-get resolves
# every dependency, the client answers --version, its launcher, man page and icon resolve.
# Needs root, mmdebstrap and the Debian mirror. With a running X server (DISPLAY, its socket
# under /tmp/.X11-unix) it also starts the client from its desktop entry against the
# installed tarnwickd-sim and starts it a second time, which must hand over and exit 0.
#
#   tools/check_package_in_chroot.sh [ROOT]      (default ROOT: a new temporary directory)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "needs root (mmdebstrap --mode=root, chroot)" >&2; exit 1; }
ls out/tarnwick-orva_*.deb out/tarnwickd-sim_*.deb >/dev/null

root=${1:-$(mktemp -d /tmp/orva-root.XXXXXX)}
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" || true; done
}
trap cleanup EXIT
bind() { mkdir -p "$root/$1"; mount --bind "/$1" "$root/$1"; mounted+=("$root/$1"); }

echo "== mmdebstrap --variant=apt bookworm $root $sources"
mmdebstrap --quiet --variant=apt --mode=root bookworm "$root" "$sources"
cp out/tarnwick-orva_*.deb out/tarnwickd-sim_*.deb "$root/root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
bind proc; bind sys; bind dev
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

echo "== apt-get install ./tarnwick-orva_*.deb ./tarnwickd-sim_*.deb"
in_root bash -c 'cd /root && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./tarnwick-orva_*.deb ./tarnwickd-sim_*.deb >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }; grep -E "^Setting up (tarnwick|hicolor)" /tmp/install.log'
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq desktop-file-utils man-db >/dev/null 2>&1'

echo "== in the root"
in_root bash -ec '
  echo "\$ tarnwick-orva --version"; tarnwick-orva --version
  echo "\$ command -v tarnwick-orva: $(command -v tarnwick-orva)"
  echo "\$ man -w tarnwick-orva tarnwickd-sim"; man -w tarnwick-orva tarnwickd-sim
  entry=$(ls /usr/share/applications/*.desktop | grep -v mimeinfo)
  echo "\$ desktop-file-validate $entry"; desktop-file-validate "$entry" && echo "valid"
  exec_name=$(sed -n "s/^Exec=//p" "$entry"); icon=$(sed -n "s/^Icon=//p" "$entry")
  echo "launcher: Exec=$exec_name -> $(command -v "$exec_name")"
  found=0
  for d in $(sed -n "s/^Directories=//p" /usr/share/icons/hicolor/index.theme | tr , " "); do
    for e in png svg; do [ -f "/usr/share/icons/hicolor/$d/$icon.$e" ] && found=$((found + 1)); done
  done
  echo "icon: $icon found in $found directories of the hicolor theme; in icon-theme.cache: $(grep -c "$icon" /usr/share/icons/hicolor/icon-theme.cache)"
  [ "$found" -gt 0 ]
'

if [ -n "${DISPLAY:-}" ] && [ -d /tmp/.X11-unix ]; then
  bind tmp/.X11-unix
  echo "== started from its desktop entry on $DISPLAY"
  # Only processes whose root is this chroot are ours; other clients on the machine are left alone.
  ours() {
    for p in $(pgrep -x "$1" || true); do
      if [ "$(readlink "/proc/$p/root")" = "$(readlink -f "$root")" ]; then echo "$p"; fi
    done
  }
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$DISPLAY" bash -ec '
    mkdir -p /tmp/orva
    tarnwickd-sim --socket /tmp/orva/tarnwickd.sock --state-dir /tmp/orva/state --quiet >/tmp/orva/sim.log 2>&1 &
    for _ in $(seq 50); do [ -S /tmp/orva/tarnwickd.sock ] && break; sleep 0.1; done
    export TARNWICKD_SOCKET=/tmp/orva/tarnwickd.sock
    gtk-launch "$(basename "$(ls /usr/share/applications/*.desktop | grep -v mimeinfo)")"
    sleep 4
    tarnwick-orva >/dev/null 2>&1 && echo "second start: exit 0" || echo "second start: exit $?"
  '
  clients=$(ours tarnwick-orva)
  echo "clients running in the root: $(echo $clients | wc -w) (pid $clients)"
  for p in $clients $(ours tarnwickd-sim); do kill "$p"; done
fi
echo "== done ($root)"
