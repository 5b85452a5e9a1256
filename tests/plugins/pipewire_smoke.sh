# PipeWire smoke test: a private PipeWire and WirePlumber under their own
# D-Bus session, with a null sink and a filter-chain sink that runs the LV2
# sidechain plugin (channel FL the reference, FR the primary, one output
# channel). pw-play plays the demo through the filter-chain; pw-record
# records the null sink's monitor. The recording must be neither silent
# nor the unprocessed primary.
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

cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/zvk-smoke.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "zvk-smoke-sink"
      media.class      = Audio/Sink
      audio.position   = [ MONO ]
      object.linger    = true
      priority.driver  = 2000
      priority.session = 2000
    }
  }
]
context.modules = [
  { name = libpipewire-module-filter-chain
    args = {
      node.description = "zvktech leveller"
      filter.graph = {
        nodes = [
          { type = lv2 name = zvk plugin = "urn:zvktech:sidechain"
            control = { sensitivity_percent = 78 } }
        ]
        inputs  = [ "zvk:reference" "zvk:primary" ]
        outputs = [ "zvk:output" ]
      }
      capture.props = {
        node.name      = "zvk-leveller"
        media.class    = Audio/Sink
        audio.channels = 2
        audio.position = [ FL FR ]
      }
      playback.props = {
        node.name      = "zvk-leveller-out"
        node.passive   = true
        audio.channels = 1
        audio.position = [ MONO ]
        target.object  = "zvk-smoke-sink"
      }
    }
  }
]
CONF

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

pw-record --target zvk-smoke-sink -P '{ stream.capture.sink = true }' --channels 1 --rate 48000 \
  --format f32 recorded.wav &
recorder=$!
pids+=("$recorder")
sleep 1
pw-play --target zvk-leveller input.wav &
player=$!
sleep 1
pw-link -l > links.txt
wait "$player"
sleep 1
kill -INT "$recorder"
wait "$recorder" || true

# The player feeds the filter-chain and the filter-chain the null sink.
grep -q "zvk-leveller:playback_FR" links.txt && grep -q "zvk-smoke-sink:playback_MONO" links.txt \
  || { cat links.txt; fail "the streams are not linked through the filter-chain"; }
frames="$(soxi -s recorded.wav)"
echo "recorded $frames frames"
[ "$frames" -gt 96000 ] || fail "the recording holds only $frames frames"
peak="$(sox recorded.wav -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
echo "recording peak $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "the recording is silent"
# Unchanged would be the primary itself: its level differs from the
# recording's once the leveller works.
primary_rms="$(sox primary.wav -n stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
recorded_rms="$(sox recorded.wav -n stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
echo "primary RMS $primary_rms, recording RMS $recorded_rms"
awk -v a="$primary_rms" -v b="$recorded_rms" 'BEGIN { r = b / a; exit !(r > 1.05 || r < 0.95) }' \
  || fail "the recording is the unprocessed primary"
echo "pipewire smoke: ok"
