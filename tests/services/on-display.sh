#!/usr/bin/env bash
# Runs a window test on the virtual display of its slot: VEXO_DISPLAYS lists the displays the
# test session started (":99 :100 ..."); without it the test keeps the DISPLAY it was given.
slot="$1"
shift
if [ -n "${VEXO_DISPLAYS:-}" ]; then
  read -r -a displays <<<"$VEXO_DISPLAYS"
  export DISPLAY="${displays[$((slot % ${#displays[@]}))]}"
fi
exec "$@"
