#!/usr/bin/env bash
# Runs a window test on the virtual display of its slot: VEXO_DISPLAYS lists the displays the
# test session started (":99 :100 ..."); without it the test keeps the DISPLAY it was given.
slot="$1"
shift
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
exec "$@"
