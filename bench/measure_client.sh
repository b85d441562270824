#!/usr/bin/env bash
# Whole-process figures of the client against tarnwickd-sim, offscreen: time from start to the
# end of boot (the version check's log line), and peak memory (maximum resident set size).
# Usage: bench/measure_client.sh [RUNS]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
dir=$(mktemp -d)
trap 'kill $sim 2>/dev/null; rm -rf "$dir"' EXIT
build/src/tarnwickd-sim --socket "$dir/s.sock" --state-dir "$dir/state" --quiet &
sim=$!
for _ in $(seq 50); do [ -S "$dir/s.sock" ] && break; sleep 0.1; done
export TARNWICKD_SOCKET="$dir/s.sock" QT_QPA_PLATFORM=offscreen HOME="$dir"
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  /usr/bin/time -v -o "$dir/time.$i" build/src/tarnwick-orva > "$dir/out.$i" 2>&1 &
  client=$!
  until grep -q "latestVersion = " "$dir/out.$i" 2>/dev/null; do sleep 0.005; done
  booted=$(date +%s%N)
  sleep 1
  pkill -TERM -P "$client" || true
  wait "$client" 2>/dev/null || true
  rss=$(awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}' "$dir/time.$i")
  echo "run $i: boot finished after $(( (booted - start) / 1000000 )) ms, peak memory ${rss} kB"
done
