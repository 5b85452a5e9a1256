#!/usr/bin/env bash
# Runs a command inside a private PipeWire session with its PulseAudio
# server, whose default sink is a null sink: for a browser whose audio
# needs a sound server to run at all, as Firefox's does.
#   bash tests/web/sound_session.sh COMMAND ARGS...
source "$(dirname "${BASH_SOURCE[0]}")/../live/live_session.sh"
live_reexec "$0" "$@"
live_start_session
command -v pipewire-pulse > /dev/null || skip "pipewire-pulse is not installed"
pipewire-pulse > "$work/pipewire-pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/pulse/native" ] || fail "pipewire-pulse did not start"
"$@"
