#!/usr/bin/env bash
# M3U parse and conversion at 10 000, 100 000 and 500 000 entries (ENTRIES to change) of one
# generator shape (SHAPE, mixed), beside the npm package iptv-playlist-parser parsing the same
# files: best and median of RUNS runs (5), peak memory, the load at start and end.
# Usage: bench/m3u_table.sh [WORKDIR] (inputs are made there once: /tmp/vexo-m3u).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXO_BUILD_DIR:-$root/build}"
work="${1:-/tmp/vexo-m3u}"
runs="${RUNS:-5}"
shape="${SHAPE:-mixed}"
sizes="${ENTRIES:-10000 100000 500000}"
[ -x "$build/vexo-bench" ] || "$root/scripts/build"
mkdir -p "$work"
node_cmd="$(command -v node || command -v nodejs || true)"
peer="$work/peer/node_modules"
if [ -n "$node_cmd" ] && [ ! -d "$peer/iptv-playlist-parser" ]; then
  npm install --silent --no-audit --no-fund --prefix "$work/peer" iptv-playlist-parser@0.15.2 >/dev/null || true
fi
for n in $sizes; do
  [ -f "$work/playlist-$shape-$n.m3u" ] || "$build/vexo-gen" playlist "$work/playlist-$shape-$n.m3u" "$n" --shape "$shape"
done

results="$(mktemp)"
trap 'rm -rf "$results" "$work/out"' EXIT
field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
echo "start: $(uptime)"
# Every timed run starts with no file data waiting to be written: the conversion's lists are
# removed as soon as it ends (unwritten pages of a removed file are dropped, never written), and
# a sync writes back what else is pending.
for ((r = 0; r < runs; ++r)); do
  for n in $sizes; do
    f="$work/playlist-$shape-$n.m3u"
    sync
    out="$("$build/vexo-bench" m3u-parse "$f")"
    echo "parse $n $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
    rm -rf "$work/out" && mkdir -p "$work/out"
    sync
    out="$("$build/vexo-bench" m3u-convert "$f" "$work/out")"
    echo "convert $n $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
    rm -rf "$work/out"
    if [ -n "$node_cmd" ] && [ -d "$peer/iptv-playlist-parser" ]; then
      sync
      out="$(M3U_PEER_DIR="$peer" "$node_cmd" --max-old-space-size=8192 "$root/bench/m3u_parse.js" "$f")"
      echo "peer $n $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
    fi
  done
done
echo "end:   $(uptime)"

stats() {
  awk -v k="$1" -v s="$2" '$1 == k && $2 == s { print $3, $4 }' "$results" | sort -n |
    awk '{ ms[NR] = $1; if ($2 > peak) peak = $2 } END {
      if (NR == 0) { print "- - -"; exit }
      med = NR % 2 ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2
      printf "%d %d %.0f\n", ms[1], med, peak }'
}
echo
echo "| entries | file | parse best | median | peak | convert best | median | peak | iptv-playlist-parser best | median | peak |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for n in $sizes; do
  mb="$(du -b "$work/playlist-$shape-$n.m3u" | awk '{ printf "%.1f", $1 / 1048576 }')"
  read -r pb pm pp <<<"$(stats parse "$n")"
  read -r cb cm cp <<<"$(stats convert "$n")"
  read -r nb nm np <<<"$(stats peer "$n")"
  echo "| $n | $mb MB | $pb ms | $pm ms | $pp MB | $cb ms | $cm ms | $cp MB | $nb ms | $nm ms | $np MB |"
done
