#!/usr/bin/env bash
# Start to the first home drawn with the account's items, TV and desktop, with a cached
# real-like provider of 10 000, 100 000 and 450 000 items (vexo-bench tv-start --provider):
# best and median of RUNS runs (5) each, the load at start and end. Each size twice, one after the
# other: starts that build the catalog from the lists (--cold) and starts after the first, which
# read the snapshot the first one left.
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
echo "| items | lists | TV built best | median | TV snapshot best | median | desktop built best | median | desktop snapshot best | median |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in $sizes; do
  # The generator's big shape in its proportions: 100 000 live, 300 000 movies, 50 000 series.
  live=$((n * 2 / 9)) movies=$((n * 6 / 9)) series=$((n / 9))
  p="$work/provider-reallike-$live-$movies-$series"
  [ -f "$p/get_series.json" ] || "$build/vexo-gen" provider "$p" --shape reallike --live "$live" \
    --movies "$movies" --series "$series" >/dev/null
  cold="$("${screen[@]}" "$build/vexo-bench" tv-start --runs "$runs" --provider "$p" --cold 2>/dev/null | grep '"kind"')"
  warm="$("${screen[@]}" "$build/vexo-bench" tv-start --runs "$runs" --provider "$p" 2>/dev/null | grep '"kind"')"
  field() { echo "$1" | grep "\"$2-start\"" | sed -E "s/.*\"$3\":([0-9]+).*/\\1/"; }
  mb="$(du -smL "$p" | cut -f1)"
  echo "| $n | $mb MB | $(field "$cold" tv best_ms) ms | $(field "$cold" tv median_ms) ms | $(field "$warm" tv best_ms) ms | $(field "$warm" tv median_ms) ms | $(field "$cold" desktop best_ms) ms | $(field "$cold" desktop median_ms) ms | $(field "$warm" desktop best_ms) ms | $(field "$warm" desktop median_ms) ms |"
done
echo "load at end: $(load)"
