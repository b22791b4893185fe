#!/usr/bin/env bash
# Start to the first home drawn with the account's items, TV and desktop, with a cached
# real-like provider of 10 000, 100 000 and 450 000 items (vexo-bench tv-start --provider):
# best and median of RUNS runs (5) each, the load at start and end.
# Usage: bench/start_table.sh [WORKDIR] (the providers are made there once: /tmp/vexo-start).
# SIZES="10000 450000" picks sizes. Runs under xvfb-run when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXO_BUILD_DIR:-$root/build}"
work="${1:-/tmp/vexo-start}"
runs="${RUNS:-5}"
sizes="${SIZES:-10000 100000 450000}"
[ -x "$build/vexo-bench" ] || "$root/scripts/build"
mkdir -p "$work"
screen=()
[ -n "${DISPLAY:-}" ] || screen=(xvfb-run -a -s "-screen 0 1280x800x24")

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load at start: $(load)"
echo "| items | lists | TV best | TV median | desktop best | desktop median |"
echo "|---|---|---|---|---|---|"
for n in $sizes; do
  # The generator's big shape in its proportions: 100 000 live, 300 000 movies, 50 000 series.
  live=$((n * 2 / 9)) movies=$((n * 6 / 9)) series=$((n / 9))
  p="$work/provider-reallike-$live-$movies-$series"
  [ -f "$p/get_series.json" ] || "$build/vexo-gen" provider "$p" --shape reallike --live "$live" \
    --movies "$movies" --series "$series" >/dev/null
  out="$("${screen[@]}" "$build/vexo-bench" tv-start --runs "$runs" --provider "$p" 2>/dev/null | grep '"kind"')"
  field() { echo "$out" | grep "\"$1-start\"" | sed -E "s/.*\"$2\":([0-9]+).*/\\1/"; }
  mb="$(du -smL "$p" | cut -f1)"
  echo "| $n | $mb MB | $(field tv best_ms) ms | $(field tv median_ms) ms | $(field desktop best_ms) ms | $(field desktop median_ms) ms |"
done
echo "load at end: $(load)"
