#!/usr/bin/env bash
# Runs a command inside a private PipeWire session with its PulseAudio
# server: a null sink as the speakers and a virtual microphone as the
# default source, whose node name is in ZVK_TEST_MIC (link a player into its
# input_MONO port to make the room heard). For browsers whose audio needs a
# sound server, as Firefox's does.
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
export ZVK_TEST_MIC=zvk-test-mic
"$@"
