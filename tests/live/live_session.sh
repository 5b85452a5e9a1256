# Shared by the zvk-live tests: a private PipeWire and WirePlumber under
# their own D-Bus session, with a null sink as the speakers ("zvk-test-out",
# the default sink) and a virtual microphone ("zvk-test-mic", the default
# source) that plays whatever is linked into its input. Source this from a
# script that has re-executed itself under dbus-run-session (live_reexec).
set -euo pipefail
live_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
pids=()
live_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap live_cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/live.log" ] && { echo "--- zvk-live:" >&2; tail -20 "$work/live.log" >&2; }
  exit 1
}
skip() { echo "SKIP: $*"; exit 77; }

# Re-runs the calling script under its own D-Bus session.
live_reexec() {  # "$0" ARGS...
  if [ -z "${ZVK_LIVE_IN_SESSION:-}" ]; then
    command -v dbus-run-session > /dev/null || skip "dbus-run-session is not installed"
    export ZVK_LIVE_IN_SESSION=1
    exec dbus-run-session -- bash "$@"
  fi
}

live_start_session() {
  local tool
  for tool in pipewire wireplumber pw-cli pw-play pw-record pw-link wpctl sox; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (make test installs it)"
  done
  export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
  export PIPEWIRE_LOG_SYSTEMD=false DISPLAY=
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_STATE_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/zvk-live-test.conf" <<CONF
context.properties = { default.clock.quantum = ${LIVE_QUANTUM:-1024}
  default.clock.min-quantum = ${LIVE_QUANTUM:-1024} default.clock.max-quantum = ${LIVE_QUANTUM:-1024} }
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "zvk-test-out"
             media.class = Audio/Sink audio.position = [ FL FR ] object.linger = true
             priority.driver = 2000 priority.session = 2000 } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "zvk-test-mic"
             media.class = Audio/Source/Virtual audio.position = [ MONO ] object.linger = true
             priority.driver = 1000 priority.session = 2000 } }
]
CONF
  pipewire > "$work/pipewire.log" 2>&1 &
  pipewire_pid=$!
  pids+=("$pipewire_pid")
  sleep 0.5
  wireplumber > "$work/wireplumber.log" 2>&1 &
  pids+=($!)
  live_wait_node zvk-test-out || fail "the test sink did not appear"
  live_wait_node zvk-test-mic || fail "the test microphone did not appear"
}

# The node list goes to a file first: grep -q on a pipe may stop reading
# early, and pw-cli's failed write would then fail the pipeline.
live_has_node() { pw-cli ls Node > "$work/nodes.txt" 2> /dev/null && grep -q "node.name = \"$1\"" "$work/nodes.txt"; }
live_wait_node() {  # NAME [TENTHS]
  local i
  for i in $(seq "${2:-100}"); do
    live_has_node "$1" && return 0
    sleep 0.1
  done
  return 1
}
live_wait_gone() {  # NAME
  local i
  for i in $(seq 100); do
    live_has_node "$1" || return 0
    sleep 0.1
  done
  return 1
}

live_start() {  # ZVK_LIVE ARGS...
  "$@" > "$work/live.log" 2>&1 &
  live_pid=$!
  pids+=("$live_pid")
  live_wait_node zvk-live || fail "zvk-live's sink did not appear"
  live_wait_node zvk-live-output || fail "zvk-live's output did not appear"
  live_wait_node zvk-live-reference || fail "zvk-live's microphone stream did not appear"
  live_wait_links
}

# Waits until the session manager has linked zvk-live's output to the test
# sink and its microphone stream to the test microphone (or $live_mic).
live_wait_links() {
  local i
  for i in $(seq 100); do
    pw-link -l > "$work/links.txt" 2> /dev/null || true
    if grep -q "zvk-live-output:output_FL" "$work/links.txt" \
        && grep -A1 "${live_mic:-zvk-test-mic}:capture_MONO" "$work/links.txt" | grep -q "zvk-live-reference"; then
      return 0
    fi
    sleep 0.1
  done
  cat "$work/links.txt" >&2
  fail "zvk-live's streams were not linked"
}

# Plays FILE (mono) into the virtual microphone, not auto-linked.
live_play_mic() {  # FILE
  pw-play --target 0 -P '{ node.autoconnect = false node.name = "zvk-test-mic-player" }' "$1" &
  mic_player=$!
  pids+=("$mic_player")
  live_wait_node zvk-test-mic-player || fail "the microphone's player did not appear"
  pw-link zvk-test-mic-player:output_MONO zvk-test-mic:input_MONO 2> /dev/null \
    || pw-link zvk-test-mic-player:output_FL zvk-test-mic:input_MONO \
    || fail "cannot link the microphone's player"
}

# Records three channels in one stream, so that they share one clock: what
# reaches the test sink (FL, FR) and what the microphone hears (FC), or
# another port given as PORT.
live_record() {  # FILE [PORT]
  pw-record --target 0 -P '{ node.autoconnect = false node.name = "zvk-test-recorder" }' \
    --channels 3 --channel-map FL,FR,FC --rate 48000 --format f32 "$1" &
  recorder=$!
  pids+=("$recorder")
  live_wait_node zvk-test-recorder || fail "the recorder did not appear"
  pw-link zvk-test-out:monitor_FL zvk-test-recorder:input_FL \
    && pw-link zvk-test-out:monitor_FR zvk-test-recorder:input_FR \
    && pw-link "${2:-zvk-test-mic:capture_MONO}" zvk-test-recorder:input_FC \
    || fail "cannot link the recorder"
  sleep 0.3
}
live_stop_record() {
  kill -INT "$recorder"
  wait "$recorder" || true
}

# Plays FILE (stereo) into zvk-live's sink.
live_play() {  # FILE
  pw-play --target zvk-live "$1"
}
