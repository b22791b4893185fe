#!/usr/bin/env bash
# Runs inside the test D-Bus session: starts every test peer, runs ctest, stops the peers.
set -euo pipefail
root="$VEXO_ROOT"
work="$(mktemp -d /tmp/vexo-test.XXXXXX)"
export VEXO_TEST_WORK="$work"
pids=()
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  for f in "$root"/tests/services/*.stop; do [ -e "$f" ] && source "$f" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Secret service: a fresh keyring, unlocked with an empty password.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets)"
eval "$(gnome-keyring-daemon --start --components=secrets)"
export GNOME_KEYRING_CONTROL

# Virtual displays for the window and video tests (the build spreads them over
# VEXO_TEST_DISPLAYS of them, see tests/CMakeLists.txt); the first is this session's DISPLAY.
count="$(sed -n 's/^VEXO_TEST_DISPLAYS:STRING=//p' "$VEXO_BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)"
count="${count:-1}"
displays=()
disp=99
for ((i = 0; i < count; ++i)); do
  while [ -e "/tmp/.X11-unix/X$disp" ] || [ -e "/tmp/.X$disp-lock" ]; do disp=$((disp + 1)); done
  Xvfb ":$disp" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb-$disp.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
  displays+=(":$disp")
  disp=$((disp + 1))
done
export DISPLAY="${displays[0]}"
export VEXO_DISPLAYS="${displays[*]}"

# Further peers (web servers, file servers): each *.start file is sourced here.
for f in "$root"/tests/services/*.start; do
  [ -e "$f" ] && source "$f"
done

cd "$VEXO_BUILD_DIR"
status=0
# The timeout only ends a hung test: a busy machine may slow the longest ones down severalfold.
ctest --output-on-failure --parallel "${VEXO_JOBS:-$(nproc)}" --timeout 600 "$@" || status=$?
if [ -n "${VEXO_SANITIZE_DIR:-}" ]; then
  (cd "$VEXO_SANITIZE_DIR" && ctest --output-on-failure --parallel "${VEXO_JOBS:-$(nproc)}" --timeout 600 "$@") || status=$?
fi
exit "$status"
