#!/usr/bin/env bash
# The catalog build and the M3U conversion on every generator shape, beside Node's JSON.parse of
# the same list files: best and median of RUNS runs (5), peak memory and its ratio to the lists.
# Usage: bench/shape_table.sh [WORKDIR] (inputs are made there once: /tmp/vexo-shapes).
# SHAPES="uniform mixed" picks shapes; LIVE, MOVIES, SERIES and ENTRIES size the inputs.
# Runs of one kind alternate between the shapes, so that a busy minute spreads over all of them.
# DUMP_TO=DIR writes every shape's catalog (catalog-dump; crosslisted also with adult items shown
# and with merging off, reallike with adult items shown) into DIR first; SAME_AS=DIR then
# compares them with the dumps another build wrote there and stops unless all are
# byte-identical. RUNS=0 only dumps and compares.
# VEXO_BUILD_DIR may be a folder with a copy of vexo-bench and libApp.so: the copy's library is
# the one run, not the one of the build folder the program was linked in.
# BUILDS="DIR1 DIR2" times the catalog builds of several builds' vexo-bench (each folder holds
# vexo-bench and the libApp.so it runs with), one after the other within each run, so that they
# share the machine's moments; the table then has a catalog row per build. KINDS picks what is
# timed ("cat m3u node", all by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXO_BUILD_DIR:-$root/build}"
work="${1:-/tmp/vexo-shapes}"
runs="${RUNS:-5}"
shapes="${SHAPES:-uniform prefixes scripts messy mixed crosslisted reallike}"
live="${LIVE:-100000}" movies="${MOVIES:-300000}" series="${SERIES:-50000}" entries="${ENTRIES:-500000}"
[ -x "$build/vexo-bench" ] || "$root/scripts/build"
mkdir -p "$work"
node_cmd="$(command -v node || command -v nodejs || true)"

for s in $shapes; do
  p="$work/provider-$s-$live-$movies-$series"
  [ -f "$p/get_series.json" ] || "$build/vexo-gen" provider "$p" --shape "$s" --live "$live" --movies "$movies" \
    --series "$series" >/dev/null
  [ -f "$work/playlist-$s-$entries.m3u" ] || "$build/vexo-gen" playlist "$work/playlist-$s-$entries.m3u" "$entries" \
    --shape "$s"
done

# The catalogs the timed builds make, written and compared before any timing.
dumps="${DUMP_TO:-}"
[ -n "${SAME_AS:-}" ] && [ -z "$dumps" ] && dumps="$(mktemp -d)"
if [ -n "$dumps" ]; then
  mkdir -p "$dumps"
  differ=0
  for s in $shapes; do
    p="$work/provider-$s-$live-$movies-$series"
    variants=("$s:" )
    [ "$s" = crosslisted ] && variants+=("$s-adult-shown:--show-adult 1" "$s-unmerged:--merge 0")
    [ "$s" = reallike ] && variants+=("$s-adult-shown:--show-adult 1")
    for v in "${variants[@]}"; do
      name="${v%%:*}" args="${v#*:}"
      # shellcheck disable=SC2086
      LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$build/vexo-bench" catalog-dump "$p" "$dumps/$name.dump" $args
      if [ -n "${SAME_AS:-}" ]; then
        if cmp -s "$dumps/$name.dump" "$SAME_AS/$name.dump"; then
          echo "same as $SAME_AS: $name"
        else
          echo "DIFFERENT from $SAME_AS: $name"
          differ=1
        fi
      fi
    done
  done
  [ "$differ" = 0 ] || exit 1
fi

builds="${BUILDS:-$build}"
kinds=" ${KINDS:-cat m3u node} "
# One line per run: "kind shape ms peak_mb"
results="$(mktemp)"
trap 'rm -rf "$results" "$work/m3u-out"' EXIT
field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
echo "start: $(uptime)"
for ((r = 0; r < runs; ++r)); do
  for s in $shapes; do
    p="$work/provider-$s-$live-$movies-$series"
    if [[ "$kinds" == *" cat "* ]]; then
      b=0
      for d in $builds; do
        out="$(LD_LIBRARY_PATH="$d${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$d/vexo-bench" catalog-build "$p")"
        echo "cat$b $s $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
        b=$((b + 1))
      done
    fi
    if [[ "$kinds" == *" m3u "* ]]; then
      rm -rf "$work/m3u-out" && mkdir -p "$work/m3u-out"
      out="$(LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$build/vexo-bench" m3u-convert "$work/playlist-$s-$entries.m3u" "$work/m3u-out")"
      echo "m3u $s $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
    fi
    if [ -n "$node_cmd" ] && [[ "$kinds" == *" node "* ]]; then
      out="$("$node_cmd" "$root/bench/json_parse.js" "$p")"
      echo "node $s $(field ms <<<"$out") $(field peak_rss_mb <<<"$out")" >>"$results"
    fi
  done
done
echo "end:   $(uptime)"

# best and median of the ms column, the highest peak
stats() {
  awk -v k="$1" -v s="$2" '$1 == k && $2 == s { print $3, $4 }' "$results" | sort -n |
    awk '{ ms[NR] = $1; if ($2 > peak) peak = $2 } END {
      if (NR == 0) { print "- - -"; exit }
      med = NR % 2 ? ms[(NR + 1) / 2] : (ms[NR / 2] + ms[NR / 2 + 1]) / 2
      printf "%d %d %.0f\n", ms[1], med, peak }'
}
echo
[ "$(wc -w <<<"$builds")" -gt 1 ] && echo "builds: $builds"
echo "| shape | lists | catalog best | median | peak (x lists) | JSON.parse best | median | peak | M3U best | median | peak |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for s in $shapes; do
  p="$work/provider-$s-$live-$movies-$series"
  mb="$(du -cb "$p"/get_*.json | tail -1 | awk '{ printf "%.1f", $1 / 1048576 }')"
  read -r nb nm np <<<"$(stats node "$s")"
  read -r mb3 mm3 mp3 <<<"$(stats m3u "$s")"
  b=0
  for d in $builds; do
    read -r cb cm cp <<<"$(stats "cat$b" "$s")"
    ratio="$(awk -v p="$cp" -v l="$mb" 'BEGIN { if (p + 0 > 0) printf "%.2f", p / l; else print "-" }')"
    name="$s"
    [ "$(wc -w <<<"$builds")" -gt 1 ] && name="$s ($((b + 1)))"
    echo "| $name | $mb MB | $cb ms | $cm ms | $cp MB (${ratio}x) | $nb ms | $nm ms | $np MB | $mb3 ms | $mm3 ms | $mp3 MB |"
    b=$((b + 1))
  done
done
