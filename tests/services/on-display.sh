#!/usr/bin/env bash
# Runs a window test on a virtual display of its own: VEXO_DISPLAYS lists the displays the test
# session started (":99 :100 ..."); without it the test keeps the DISPLAY it was given.
# ctest hands each window test a display no other test holds (the "displays" resources of the
# session's resource file, in CTEST_RESOURCE_GROUP_0_DISPLAYS as "id:N,slots:1"). Run without that
# file, the test takes the display of its slot (the first argument) and waits for its turn there.
slot="$1"
shift
given="${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}"
if [[ "$given" =~ ^id:([0-9]+), ]]; then
  slot="${BASH_REMATCH[1]}"
fi
if [ -n "${VEXO_DISPLAYS:-}" ]; then
  read -r -a displays <<<"$VEXO_DISPLAYS"
  index=$((slot % ${#displays[@]}))
  export DISPLAY="${displays[$index]}"
  # The session bus and keyring of that display (none listed: this session's).
  if [ -n "${VEXO_SLOT_ENVS:-}" ] && [ -f "$VEXO_SLOT_ENVS" ]; then
    line="$(sed -n "$((index + 1))p" "$VEXO_SLOT_ENVS")"
    for assignment in $line; do export "${assignment?}"; done
  fi
fi
if [ -z "$given" ]; then
  # A display without a window manager has one active window: its tests take turns.
  exec 9>"${VEXO_TEST_WORK:-${TMPDIR:-/tmp}}/vexo-display${DISPLAY//[^0-9]/-}.lock"
  flock 9
fi
"$@"
status=$?
# The next window test on this display shares its keyring and must start without accounts: a
# test that leaves its saved accounts there is named, and they are cleared.
left="$(timeout 10 secret-tool lookup user profiles_v1 2>/dev/null)"
if [ -n "$left" ] && [ "$left" != "[]" ]; then
  note="$(basename "$1") left saved accounts in its display's keyring; cleared"
  echo "on-display: $note" >&2
  # ctest shows a passing test's output to no one: the session lists these at its end.
  echo "$note" >>"${VEXO_TEST_WORK:-${TMPDIR:-/tmp}}/left-accounts.txt"
  timeout 10 secret-tool clear user profiles_v1 >/dev/null 2>&1
fi
exit "$status"
