#!/usr/bin/env bash
# Opening at a resume position: `vexo-bench first-frame --tv --start MS` (the TV player page of a
# movie opened MS into it, to the first frame the window shows) beside the mpv command-line
# player with --start on the same file. Prints every run and the best and median (ms). Needs a
# display: without one it runs under xvfb-run. START_MS (default 30000) and RUNS (default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXO_BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"
start_ms="${START_MS:-30000}"

command -v mpv >/dev/null || { echo "mpv is not installed" >&2; exit 1; }
[ -x "$build/vexo-bench" ] || "$root/scripts/build"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# A minute of 720p with a key frame every second, as a downloaded film would be.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset veryfast -g 25 \
  -pix_fmt yuv420p -c:a aac -b:a 128k "$tmp/film.mkv"

screen=(env)
[ -n "${DISPLAY:-}" ] || screen=(xvfb-run -a -s "-screen 0 1280x800x24")

ours=()
theirs=()
at=()
for _ in $(seq "$runs"); do
  line="$("${screen[@]}" "$build/vexo-bench" first-frame --tv --start "$start_ms" "$tmp/film.mkv")"
  ours+=("$(sed -E 's/.*"ms":([0-9]+).*/\1/' <<<"$line")")
  at+=("$(sed -E 's/.*"shownAtMs":(-?[0-9]+).*/\1/' <<<"$line")")

  begin=$(date +%s%N)
  mpv --no-config --really-quiet --ao=null --vo=null --frames=1 --start="$((start_ms / 1000))" "$tmp/film.mkv" \
    >/dev/null 2>&1 || true
  theirs+=($(( ($(date +%s%N) - begin) / 1000000 )))
done

stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "best %d, median %d", a[1], a[int((NR+1)/2)]}'; }
echo "vexo-bench first-frame --tv --start $start_ms (TV movie page, shown): ${ours[*]} ms, $(stats "${ours[@]}")"
echo "  position shown with the first frame: ${at[*]} ms"
echo "mpv --start=$((start_ms / 1000)) (process start to first frame and exit, vo=null): ${theirs[*]} ms, $(stats "${theirs[@]}")"
