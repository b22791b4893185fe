#!/usr/bin/env bash
# First frame of a loopback live MPEG-TS stream: `vexo-bench first-frame` (the engine alone),
# `vexo-bench first-frame --screen` (the channel pick in the player screen to the first frame the
# window shows), `vexo-bench first-frame --tv` (the TV player page's creation to the first frame
# it shows) and the mpv command-line player on the same stream. Prints best and median (ms) of
# RUNS runs, one line per measure whose first word names it. Then `vexo-bench first-frame --screen --zap` zaps between two live channels on the
# player screen (ZAPS times, 24 by default) beside the engine alone switching the same way and
# mpv, in one run. The screen runs need a display: without one they run under xvfb-run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXO_BUILD_DIR:-$root/build}"
runs="${RUNS:-5}"

if ! command -v mpv >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends mpv
fi
[ -x "$build/vexo-bench" ] || "$root/scripts/build"

tmp="$(mktemp -d)"
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -t 20 -c:v libx264 -preset veryfast -g 25 \
  -pix_fmt yuv420p -c:a aac -b:a 128k -f mpegts "$tmp/live.ts"

port=18000
# One live listener per run: ffmpeg serves a single client at the stream's own pace.
serve() {
  port=$((port + 1))
  ffmpeg -hide_banner -loglevel quiet -re -stream_loop -1 -i "$tmp/live.ts" -c copy \
    -f mpegts -listen 1 "http://127.0.0.1:$port/live.ts" &
  server=$!
  sleep 0.5
}
stop() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=""; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

screen=(env)
[ -n "${DISPLAY:-}" ] || screen=(xvfb-run -a -s "-screen 0 1280x800x24")

ours=()
onscreen=()
parts=()
ontv=()
theirs=()
for _ in $(seq "$runs"); do
  serve
  line="$("$build/vexo-bench" first-frame "http://127.0.0.1:$port/live.ts")"
  ours+=("$(sed -E 's/.*"ms":([0-9]+).*/\1/' <<<"$line")")
  stop

  serve
  line="$("${screen[@]}" "$build/vexo-bench" first-frame --screen "http://127.0.0.1:$port/live.ts")"
  onscreen+=("$(sed -E 's/.*"ms":([0-9]+).*/\1/' <<<"$line")")
  parts+=("$line")
  stop

  serve
  line="$("${screen[@]}" "$build/vexo-bench" first-frame --tv "http://127.0.0.1:$port/live.ts")"
  ontv+=("$(sed -E 's/.*"ms":([0-9]+).*/\1/' <<<"$line")")
  stop

  serve
  start=$(date +%s%N)
  mpv --no-config --really-quiet --ao=null --vo=null --frames=1 "http://127.0.0.1:$port/live.ts" >/dev/null 2>&1 || true
  theirs+=($(( ($(date +%s%N) - start) / 1000000 )))
  stop
done

# One line per measure, each under a name of its own: "NAME: runs ... ms, best B, median M".
best() { sort -n | head -1; }
report() {
  local name="$1" what="$2"
  shift 2
  echo "$name: $* ms, best $(printf '%s\n' "$@" | best), median $(printf '%s\n' "$@" | median) ($what)"
}
report first-frame-engine "vexo-bench first-frame, the engine alone" "${ours[@]}"
report first-frame-screen "vexo-bench first-frame --screen, the channel pick to the frame the window shows" "${onscreen[@]}"
report first-frame-tv "vexo-bench first-frame --tv, the TV player page to the frame it shows" "${ontv[@]}"
report first-frame-mpv "mpv, process start to the first frame and exit, vo=null" "${theirs[@]}"
n=0
for p in "${parts[@]}"; do
  n=$((n + 1))
  echo "first-frame-screen-run-$n: $p"
done

line="$("${screen[@]}" "$build/vexo-bench" first-frame --screen --zap --zaps "${ZAPS:-24}")"
figure() { python3 -c 'import json, sys
f = json.loads(sys.argv[1])
for k in sys.argv[2].split("."):
    f = f[k]
print("best %s, median %s" % (f["best"], f["median"]))' "$line" "$1"; }
echo "zap-screen: $(figure screen.ms) ms (vexo-bench first-frame --screen --zap, Down on the player screen to the new channel shown)"
echo "zap-engine-swap: $(figure engine.swapMs) ms (the engine alone switching the same way, to the swap)"
echo "zap-engine-picture: $(figure engine.pictureMs) ms (the engine alone, to the new picture)"
echo "zap-mpv: $(figure mpv) ms (mpv on the new channel)"
echo "zap-run: $line"
