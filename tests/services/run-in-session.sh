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

# ctest's slots are quarters of a core: a test takes as many as it keeps busy (its PROCESSORS, see
# tests/CMakeLists.txt), so the tests that mostly wait on servers and timers fill the cores the
# busy ones leave.
jobs="${VEXO_JOBS:-$(nproc)}"
slots=$((4 * jobs))
# Virtual displays for the window and video tests, one window test on each at a time (at most
# eight: a window test may hold several hundred megabytes); the first is this session's DISPLAY.
count=$((2 * jobs + 1 < 8 ? 2 * jobs + 1 : 8))
count="${VEXO_TEST_DISPLAYS:-$count}"
# Each server takes a free display number itself and says which once it is ready: two sessions
# starting at the same moment never share a display.
displays=()
for ((i = 0; i < count; ++i)); do
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/xvfb-$i.display" >"$work/xvfb-$i.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$work/xvfb-$i.display" ] && break; sleep 0.1; done
  disp="$(head -n 1 "$work/xvfb-$i.display")"
  if [ -z "$disp" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb-$i.log" >&2
    exit 1
  fi
  displays+=(":$disp")
done
export DISPLAY="${displays[0]}"
export VEXO_DISPLAYS="${displays[*]}"

# Window tests on different displays run at the same time and keep what the app saves in the
# secure store: each display gets a session bus and keyring of its own, so they never see each
# other's accounts, nor those of the tests without a window (they share this session's).
slot_envs=()
for ((i = 0; i < count; ++i)); do
  slot_home="$work/slot$i/home"
  slot_run="$work/slot$i/run"
  mkdir -p "$slot_home/.local/share/keyrings" "$slot_run"; chmod 700 "$slot_run"
  slot_bus="$(HOME="$slot_home" XDG_RUNTIME_DIR="$slot_run" dbus-daemon --session --fork \
    --print-address=1 --print-pid=3 3>"$work/slot$i/bus.pid")"
  pids+=("$(cat "$work/slot$i/bus.pid")")
  (
    export HOME="$slot_home" XDG_DATA_HOME="$slot_home/.local/share" XDG_RUNTIME_DIR="$slot_run"
    export DBUS_SESSION_BUS_ADDRESS="$slot_bus"
    eval "$(printf 'vexo-test' | gnome-keyring-daemon --unlock --components=secrets)"
    gnome-keyring-daemon --start --components=secrets >/dev/null
    for _ in $(seq 300); do
      gdbus call --session -d org.freedesktop.secrets -o /org/freedesktop/secrets \
        -m org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q "collection/" && break
      sleep 0.1
    done
  )
  slot_envs+=("HOME=$slot_home XDG_DATA_HOME=$slot_home/.local/share XDG_RUNTIME_DIR=$slot_run DBUS_SESSION_BUS_ADDRESS=$slot_bus")
done
# One line per display: the environment its window tests run with (see on-display.sh).
printf '%s\n' "${slot_envs[@]}" > "$work/slot-envs"
export VEXO_SLOT_ENVS="$work/slot-envs"
# ctest gives each window test a free display of these (on-display.sh reads which).
{
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": ['
  for ((i = 0; i < count; ++i)); do printf '%s{"id": "%d", "slots": 1}' "$([ "$i" = 0 ] || echo ', ')" "$i"; done
  printf ']}]}\n'
} > "$work/resources.json"

# Further peers (web servers, file servers): each *.start file is sourced here.
for f in "$root"/tests/services/*.start; do
  [ -e "$f" ] && source "$f"
done

cd "$VEXO_BUILD_DIR"
status=0
# The timeout only ends a hung test: a busy machine may slow the longest ones down severalfold.
ctest --output-on-failure --parallel "$slots" --resource-spec-file "$work/resources.json" --timeout 600 "$@" ||
  status=$?
if [ -s "$work/left-accounts.txt" ]; then
  echo "Window tests that left saved accounts behind (cleared after each):"
  sed 's/^/  /' "$work/left-accounts.txt"
fi
if [ -n "${VEXO_SANITIZE_DIR:-}" ]; then
  (cd "$VEXO_SANITIZE_DIR" && ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@") || status=$?
fi
exit "$status"
