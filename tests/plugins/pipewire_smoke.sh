# PipeWire smoke test: a private PipeWire and WirePlumber under their own
# D-Bus session, with a null sink, a virtual microphone and the filter-chain
# recipe of docs/hosts.md, taken from that page as it is written: a stereo
# sink whose LFE channel is the reference, two LV2 sidechain plugins, a
# stereo output. pw-play plays the demo's speech through it, auto-linked;
# the microphone plays the demo's rumble and is linked into playback_LFE as
# the page says; pw-record records the null sink's monitor. The links must
# be as the page says, and the recording neither silent nor the
# unprocessed programme.
#   bash tests/plugins/pipewire_smoke.sh [BUILD_DIR]    (make smoke-pipewire)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -z "${ZVK_SMOKE_IN_SESSION:-}" ]; then
  export ZVK_SMOKE_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$build"
fi

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export LV2_PATH="$build/plugins/lv2" PIPEWIRE_LOG_SYSTEMD=false DISPLAY=
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

# The null sink and the virtual microphone are the test's; the recipe is
# the page's block that starts with "context.modules", its indent removed.
cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/zvk-smoke.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "zvk-smoke-sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
      object.linger    = true
      priority.driver  = 2000
      priority.session = 2000
    }
  }
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "zvk-smoke-mic"
      media.class      = Audio/Source/Virtual
      audio.position   = [ MONO ]
      object.linger    = true
    }
  }
]
CONF
awk '/^\*\*PipeWire filter-chain\.\*\*/ { found = 1 }
     found && /^    context\.modules = \[/ { copy = 1 }
     copy { print substr($0, 5) }
     copy && /^    \]$/ { exit }' "$root/docs/hosts.md" \
  > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/zvk-recipe.conf"
grep -q "libpipewire-module-filter-chain" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/zvk-recipe.conf" \
  || fail "no filter-chain recipe found in docs/hosts.md"

pipewire > "$work/pipewire.log" 2>&1 &
pids+=($!)
sleep 1
wireplumber > "$work/wireplumber.log" 2>&1 &
pids+=($!)
# The node list goes to a file first: grep -q on a pipe may stop reading
# early, and pw-cli's failed write would then fail the pipeline.
appeared=""
for _ in $(seq 50); do
  pw-cli ls Node > "$work/nodes.txt" 2> /dev/null || true
  if grep -q '"zvk-leveller"' "$work/nodes.txt"; then appeared=1; break; fi
  sleep 0.2
done
[ -n "$appeared" ] || { cat "$work/pipewire.log"; fail "the filter-chain sink did not appear"; }

cd "$work"
"$build/tools/process/zvk-process" -q --no-plots --demo demo > /dev/null
sox demo/demo-input.wav input.wav trim 6 4
sox input.wav primary.wav remix 2
sox input.wav rumble.wav remix 1
sox input.wav programme.wav remix 2 2

pw-record --target zvk-smoke-sink -P '{ stream.capture.sink = true }' --channels 2 --rate 48000 \
  --format f32 recorded.wav &
recorder=$!
pids+=("$recorder")
# The microphone: a player linked into the virtual source, which is linked
# into the reference as the page says.
pw-play --target 0 -P '{ node.autoconnect = false node.name = "zvk-smoke-mic-player" }' \
  rumble.wav &
pids+=($!)
linked=""
for _ in $(seq 50); do
  if pw-link zvk-smoke-mic-player:output_MONO zvk-smoke-mic:input_MONO 2> /dev/null \
      || pw-link zvk-smoke-mic-player:output_FL zvk-smoke-mic:input_MONO 2> /dev/null; then
    linked=1
    break
  fi
  sleep 0.1
done
[ -n "$linked" ] || fail "cannot link the microphone's player"
pw-link zvk-smoke-mic:capture_MONO zvk-leveller:playback_LFE || fail "cannot link the microphone"
sleep 1
pw-play --target zvk-leveller programme.wav &
player=$!
pids+=("$player")
sleep 1
pw-link -l > links.txt
wait "$player"
sleep 1
kill -INT "$recorder"
wait "$recorder" || true

# The player feeds FL and FR (and an LFE that PipeWire's upmixing leaves
# silent), the microphone the reference, and the filter-chain the null sink
# in stereo.
grep -A1 "zvk-leveller:playback_FL" links.txt | grep -q "pw-play" \
  && grep -A1 "zvk-leveller:playback_FR" links.txt | grep -q "pw-play" \
  && grep -A2 "zvk-leveller:playback_LFE" links.txt | grep -q "zvk-smoke-mic:capture_MONO" \
  && grep -q "zvk-smoke-sink:playback_FL" links.txt && grep -q "zvk-smoke-sink:playback_FR" links.txt \
  || { cat links.txt; fail "the streams are not linked as the recipe says"; }
frames="$(soxi -s recorded.wav)"
echo "recorded $frames frames"
[ "$frames" -gt 96000 ] || fail "the recording holds only $frames frames"
peak="$(sox recorded.wav -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
echo "recording peak $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "the recording is silent"
# Unchanged would be the primary itself: its level differs from the
# recording's once the leveller works.
primary_rms="$(sox primary.wav -n stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
recorded_rms="$(sox recorded.wav -n remix 1 stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
echo "primary RMS $primary_rms, recording RMS $recorded_rms"
awk -v a="$primary_rms" -v b="$recorded_rms" 'BEGIN { r = b / a; exit !(r > 1.05 || r < 0.95) }' \
  || fail "the recording is the unprocessed primary"
echo "pipewire smoke: ok"
