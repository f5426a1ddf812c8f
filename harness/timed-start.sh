#!/bin/bash
# Notes the wall-clock instant (seconds since the epoch, microseconds) in $QO_START_FILE, then
# becomes the program $QO_START_TARGET with the given arguments: the process keeps its id, so the
# instant is the start of that program's process as its own launcher saw it.
printf '%s\n' "$EPOCHREALTIME" >"$QO_START_FILE"
exec "$QO_START_TARGET" "$@"
