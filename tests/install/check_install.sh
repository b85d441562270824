#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, as a package would, and checks the tree:
# every file a desktop needs, the validators' verdicts on the installed desktop entry and
# AppStream metadata, and the installed binary answering --version without a display.
#
#   check_install.sh BUILD_DIR APP_ID APP_NAME VERSION HAS_CLI
set -euo pipefail
build=$1 app_id=$2 app=$3 version=$4 has_cli=$5

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

root=$(mktemp -d "${TMPDIR:-/tmp}/tw-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
client="$root/client" sim="$root/sim"
DESTDIR="$client" cmake --install "$build" --prefix /usr --component client >/dev/null
DESTDIR="$sim" cmake --install "$build" --prefix /usr --component sim >/dev/null

share="$client/usr/share"
expect=(
  "usr/bin/$app"
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/tarnwick-orva.svg"
  "usr/share/man/man1/$app.1.gz"
  "usr/share/doc/$app/copyright"
  "usr/share/doc/$app/changelog.gz"
  "usr/share/doc/$app/README.md"
)
for n in 16 22 24 32 48 64 128 256 512; do
  expect+=("usr/share/icons/hicolor/${n}x${n}/apps/tarnwick-orva.png")
done
if [ "$has_cli" = 1 ]; then
  expect+=("usr/bin/tarnwick" "usr/share/man/man1/tarnwick.1.gz" "usr/share/bash-completion/completions/tarnwick"
           "usr/share/zsh/vendor-completions/_tarnwick" "usr/share/fish/vendor_completions.d/tarnwick.fish")
fi
for f in "${expect[@]}"; do
  [ -e "$client/$f" ] || fail "client component lacks /$f"
done
if [ "$has_cli" = 1 ] && ! ls "$share"/man/man1/tarnwick.1* >/dev/null 2>&1; then
  fail "client component lacks the man page of tarnwick"
fi

# Each PNG is the size its directory names.
for png in "$share"/icons/hicolor/*x*/apps/tarnwick-orva.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(od -An -tu1 -j16 -N8 "$png" | awk '{printf "%dx%d", $3*256+$4, $7*256+$8}')
  [ "$size" = "$actual" ] || fail "$png is $actual, not $size"
done

# The simulator is in its own component only.
[ -e "$client/usr/bin/tarnwickd-sim" ] && fail "tarnwickd-sim is in the client component"
for f in usr/bin/tarnwickd-sim usr/share/man/man1/tarnwickd-sim.1.gz usr/share/doc/tarnwickd-sim/copyright \
         usr/share/doc/tarnwickd-sim/changelog.gz; do
  [ -e "$sim/$f" ] || fail "sim component lacks /$f"
done
[ -e "$sim/usr/bin/$app" ] && fail "the client is in the sim component"

# Compressed the Debian way, and readable.
for gz in "$share/man/man1/$app.1.gz" "$share/doc/$app/changelog.gz" "$sim/usr/share/man/man1/tarnwickd-sim.1.gz" \
          $([ "$has_cli" = 1 ] && echo "$share/man/man1/tarnwick.1.gz"); do
  gzip -t "$gz" || fail "$gz is not valid gzip"
done
if command -v man >/dev/null; then
  for page in "$share"/man/man1/*.1.gz; do
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "man page warnings in $page: $warnings"
  done
fi
head -1 "$share/doc/$app/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format"

# The desktop entry: valid, and what it names is installed.
desktop="$share/applications/$app_id.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has something to say: $out"
grep -qx "Exec=$app" "$desktop" || fail "desktop entry: Exec is not '$app'"
grep -qx "Icon=tarnwick-orva" "$desktop" || fail "desktop entry: Icon is not 'tarnwick-orva'"
grep -qx "StartupWMClass=$app" "$desktop" || fail "desktop entry: StartupWMClass is not '$app'"
grep -qx "Categories=Network;" "$desktop" || fail "desktop entry: Categories"

# The AppStream metadata: no errors and no warnings (infos are advice).
metainfo="$share/metainfo/$app_id.metainfo.xml"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
if grep -qE '^[EW]: ' <<<"$out"; then fail "appstreamcli validate: $out"; fi
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo: launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "metainfo: licence"

# No RPATH into the build tree or anywhere else.
if readelf -d "$client/usr/bin/$app" | grep -qE 'RPATH|RUNPATH'; then
  fail "the installed client carries an RPATH"
fi

# The installed binary answers without a display, a service or a window.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
first=$("$client/usr/bin/$app" --version | head -1) || fail "--version failed"
[ "$first" = "$app (Tarnwick ORVA) $version" ] || fail "--version printed '$first'"
"$client/usr/bin/$app" --help | grep -q "^Usage: $app" || fail "--help has no usage line"
set +e
err=$("$client/usr/bin/$app" --no-such-option 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "an unknown option ended with $status, not 2"
grep -q "unrecognized option '--no-such-option'" <<<"$err" || fail "unknown option message: $err"

if [ "$has_cli" = 1 ]; then
  # The companion: no RPATH either, on the core alone, answering without the service.
  if readelf -d "$client/usr/bin/tarnwick" | grep -qE 'RPATH|RUNPATH'; then
    fail "the installed tarnwick carries an RPATH"
  fi
  if readelf -d "$client/usr/bin/tarnwick" | grep -qE 'libQt6(Gui|Widgets)'; then
    fail "the installed tarnwick links Qt Gui or Widgets"
  fi
  first=$("$client/usr/bin/tarnwick" --version | head -1) || fail "tarnwick --version failed"
  [[ $first == "tarnwick $version "* ]] || fail "tarnwick --version printed '$first'"
  set +e
  "$client/usr/bin/tarnwick" --no-such-option status >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" = 2 ] || fail "tarnwick: an unknown option ended with $status, not 2"
  bash -n "$share/bash-completion/completions/tarnwick" || fail "the bash completion does not parse"
  if command -v zsh >/dev/null; then
    zsh -n "$share/zsh/vendor-completions/_tarnwick" || fail "the zsh completion does not parse"
  fi
  if command -v fish >/dev/null; then
    fish --no-execute "$share/fish/vendor_completions.d/tarnwick.fish" || fail "the fish completion does not parse"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree checked: $(find "$client" -type f | wc -l) files in the client component"
