#!/bin/bash
# Runs a command on a virtual X server of its own. Xvfb chooses a free
# display number itself (-displayfd), so that tests and builds running side
# by side never race for one, as xvfb-run -a can. -noreset: without it the
# server resets when its last client leaves, and a test that connects then
# finds no server.
set -uo pipefail
dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  grep -q '^[0-9]' "$dir/display" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
display="$(head -n 1 "$dir/display" 2>/dev/null)"
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
