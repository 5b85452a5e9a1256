# zvk-live in a private PipeWire and WirePlumber: a virtual microphone fed
# from a noise file and a player on zvk-live's sink; the speakers are a null
# sink whose monitor is recorded together with the microphone.
#   bash tests/live/live_pipewire_test.sh SCENARIO BUILD_DIR
# control, calibrate and stop run in ctest. The others measure the sound as
# it comes out of the graph and need the graph to keep time: without
# real-time scheduling on a loaded machine (CI builds its other stages
# meanwhile) a stalled cycle drops or shifts audio, and they fail for that
# reason alone. They run under make smoke-live, on a quiet machine.
# Scenarios:
#   step      (smoke) noise 10 dB above the onset for 5 s: both channels lifted by
#             5 dB or more, back below 1 dB within 3 s of the noise stopping
#   silent    (smoke) a silent microphone: the output is, bit for bit, what the
#             module makes of each channel against silence
#   coupling  (smoke) the microphone also hears the speakers, 20 dB down: the lift
#             stays within the module's 12 dB and falls back as in step
#   replug    (smoke) the microphone goes away mid-run and comes back: the lift
#             falls back meanwhile and returns with it
#   control   zvk-live --set on the running instance changes its controls and
#             --status shows them; the socket is owner-only; a second
#             instance is refused
#   retune    (smoke) --set reference-gain-db=-96 on the running instance
#             ends the lift
#   calibrate pink noise at -50 dBFS heard for 2 s: reference-gain-db is
#             chosen and saved so that the lift begins 10 dB above it
#   echo      (smoke) --echo-cancel: the microphone through PipeWire's
#             canceller, the output through its reference sink to the
#             speakers; sound gets through; SIGTERM removes the canceller's
#             nodes too
#   output    (smoke) the output device goes away and comes back:
#             zvk-live goes on, and plays into it again once it is back
#   stop      SIGTERM ends it with status 0 and takes its nodes along, at
#             once also while a client dribbles its request; of two started
#             together one runs; --status answers beside idle clients;
#             without PipeWire it refuses with a clear message, and when
#             PipeWire goes away it ends with status 1
set -euo pipefail
scenario="$1"
build="$(cd "$2" && pwd)"
source "$(dirname "$0")/live_session.sh"
live_reexec "$0" "$scenario" "$build"

zvk_live="$build/tools/live/zvk-live"
zvk_process="$build/tools/process/zvk-process"
analyse=(/usr/bin/python3 "$live_root/tests/live/live_analyse.py")
/usr/bin/python3 -c "import numpy, scipy" 2> /dev/null || skip "python3-scipy is not installed"

cd "$work"
# The programme: 12 s of the demo's speech-like primary, left as it is,
# right 6 dB lower; and what the module makes of it against silence, as a
# stereo programme (zvk-process's reading of a two-channel file), a
# channel a file.
expected_pair() {  # STEREO.wav: expected-left.wav and expected-right.wav
  "$zvk_process" -q --float --buffer 1024 "$1" expected.wav
  # Split as they are: sox would carry the floats through 32-bit integers.
  /usr/bin/python3 -c 'import sys; from scipy.io import wavfile
rate, x = wavfile.read(sys.argv[1])
for c, name in enumerate(["expected-left.wav", "expected-right.wav"]):
    wavfile.write(name, rate, x[:, c].copy())' expected.wav
}
make_programme() {
  "$zvk_process" -q --no-plots --demo demo > /dev/null
  sox demo/demo-input.wav -e floating-point -b 32 left.wav remix 2 trim 0 12
  sox left.wav right.wav vol 0.5
  sox -M left.wav right.wav programme.wav
  expected_pair programme.wav
}

# The onset at -45 dBFS: reference-gain-db -17 - (-45) = 28.
gain=28
pink() {  # SECONDS DBFS FILE
  sox -n -r 48000 -c 1 -e floating-point -b 32 "$3" synth "$1" pinknoise
  local rms
  rms="$(sox "$3" -n stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
  sox "$3" "$3.tmp.wav" vol "$(awk -v r="$rms" -v l="$2" 'BEGIN { print 10^(l/20) / r }')"
  mv "$3.tmp.wav" "$3"
}

# The step and coupling scenarios' start: the programme, a session,
# noise.wav (3 s quiet, 5 s at -35 dBFS: 10 dB above the onset, 7 s quiet)
# and zvk-live running.
step_session() {
  make_programme
  live_start_session
  pink 3 -80 quiet1.wav
  pink 5 -35 loud.wav
  pink 7 -80 quiet2.wav
  sox quiet1.wav loud.wav quiet2.wav noise.wav
  live_start "$zvk_live" -q --set reference-gain-db=$gain
}

case "$scenario" in
  step)
    step_session
    live_record recorded.wav
    live_play_mic noise.wav
    sleep 0.5
    live_play programme.wav
    live_stop_record
    "${analyse[@]}" lift recorded.wav expected-left.wav expected-right.wav 5 3 \
      || fail "the lift does not follow the noise"
    ;;
  coupling)
    step_session
    # The speakers' sound back into the microphone through a loopback whose
    # stream volume is the coupling.
    pw-loopback -c 1 -m '[ MONO ]' \
      --capture-props='{ node.name = zvk-test-couple-in node.autoconnect = false }' \
      --playback-props='{ node.name = zvk-test-couple-out node.autoconnect = false }' &
    pids+=($!)
    live_wait_node zvk-test-couple-out || fail "the coupling loopback did not appear"
    couple="$(pw-cli ls Node | awk '/^\tid /{id=$2} /node.name = "zvk-test-couple-out"/{print id}' | tr -d ,)"
    pw-cli s "$couple" Props '{ channelVolumes = [ 0.1 ] }' > /dev/null
    pw-link zvk-test-out:monitor_FL zvk-test-couple-in:input_MONO \
      && pw-link zvk-test-out:monitor_FR zvk-test-couple-in:input_MONO \
      && pw-link zvk-test-couple-out:output_MONO zvk-test-mic:input_MONO \
      || fail "cannot link the coupling"
    # The noise alone is recorded, to tell when it was loud.
    live_play_mic noise.wav
    live_record recorded.wav zvk-test-mic-player:output_MONO
    sleep 0.5
    live_play programme.wav
    live_stop_record
    "${analyse[@]}" lift recorded.wav expected-left.wav expected-right.wav 5 3 13 \
      || fail "with the speakers coupled into the microphone the lift runs away"
    ;;
  replug)
    make_programme
    live_start_session
    # The microphone is a source node of a player's own: killing the player
    # removes it, a new player brings it back under the same name.
    pink 30 -35 noise.wav
    plug() {
      pw-play --target 0 -P '{ media.class = Audio/Source node.name = "zvk-test-plug" }' noise.wav &
      plugged=$!
      pids+=("$plugged")
      live_wait_node zvk-test-plug || fail "the pluggable microphone did not appear"
    }
    plug
    live_mic=zvk-test-plug live_start "$zvk_live" -q --mic zvk-test-plug --set reference-gain-db=$gain
    # 20 s of programme: microphone in for 6 s, away for 6 s, back.
    sox demo/demo-input.wav -e floating-point -b 32 long-left.wav remix 2
    sox long-left.wav long-right.wav vol 0.5
    sox -M long-left.wav long-right.wav long.wav
    expected_pair long.wav
    live_record recorded.wav
    pw-play --target zvk-live long.wav &
    player=$!
    pids+=("$player")
    sleep 6
    kill "$plugged"
    live_wait_gone zvk-test-plug || fail "the microphone did not go away"
    sleep 6
    plug
    wait "$player"
    live_stop_record
    kill -0 "$live_pid" || fail "zvk-live did not survive the microphone going away"
    "${analyse[@]}" phases recorded.wav expected-left.wav expected-right.wav \
      3:5.5:5:13 9.5:11.5:-0.5:0.5 15.5:19:5:13 \
      || fail "the lift does not follow the microphone away and back"
    ;;
  control)
    live_start_session
    live_start "$zvk_live" -q --set reference-gain-db=$gain
    socket="$XDG_RUNTIME_DIR/zvk-live/control"
    [ "$(stat -c %a "$socket")" = 600 ] && [ "$(stat -c %a "$(dirname "$socket")")" = 700 ] \
      || fail "the control socket is not owner-only: $(stat -c %a "$socket")"
    # The reply and the status give what the module holds: it clamps 500 %.
    "$zvk_live" --set reference-gain-db=-96 --set sensitivity=500 > reply.txt
    grep -qx "ok reference-gain-db=-96 sensitivity-percent=100" reply.txt \
      || fail "the running instance replied: $(cat reply.txt)"
    "$zvk_live" --set sensitivity=70 > reply.txt
    grep -qx "ok sensitivity-percent=70" reply.txt || fail "the second --set replied: $(cat reply.txt)"
    status=0
    "$zvk_live" --set loudness=3 > /dev/null 2> bad.txt || status=$?
    [ "$status" -eq 2 ] || fail "an unknown control gave status $status"
    grep -q -- "--list-params" bad.txt || fail "the unknown control's message: $(cat bad.txt)"
    "$zvk_live" --list-params > params.txt
    grep -q "^8 *sensitivity-percent" params.txt && ! grep -q "independent-channels" params.txt \
      || fail "--list-params lists: $(cat params.txt)"
    status=0
    "$zvk_live" -q > second.txt 2>&1 || status=$?
    [ "$status" -eq 1 ] && grep -q "already running" second.txt \
      || fail "a second instance was not refused: $(cat second.txt)"
    "$zvk_live" --status > status.txt
    cat status.txt
    grep -qx "reference-gain-db=-96" status.txt && grep -qx "sensitivity-percent=70" status.txt \
      && grep -q "^mic .* dBFS  lift" status.txt || fail "--status does not show the controls"
    # A preset sets every control of a running instance.
    "$zvk_live" --preset car > reply.txt
    grep -q "^ok .*extra-band-enable=1 .*sensitivity-percent=78 .*reference-gain-db=9 " reply.txt \
      || fail "--preset car replied: $(cat reply.txt)"
    ;;
  retune)
    make_programme
    live_start_session
    pink 30 -35 noise.wav
    live_start "$zvk_live" -q --set reference-gain-db=$gain
    live_play_mic noise.wav
    live_record recorded.wav
    pw-play --target zvk-live programme.wav &
    player=$!
    pids+=("$player")
    sleep 5
    "$zvk_live" --set reference-gain-db=-96 > /dev/null || fail "--set did not reach the instance"
    wait "$player"
    live_stop_record
    "${analyse[@]}" phases recorded.wav expected-left.wav expected-right.wav \
      2:4.5:5:13 8:11.5:-0.5:0.5 || fail "the control did not reach the running instance"
    ;;
  calibrate)
    live_start_session
    pink 30 -50 noise.wav
    live_play_mic noise.wav
    "$zvk_live" --calibrate --seconds 2 > calibrated.txt
    cat calibrated.txt
    # The room near -50 dBFS (a 2 s measure of pink noise varies a little),
    # the onset 10 dB above it: reference-gain-db = round(-17 - (room + 10)),
    # from the room level as printed (to 0.1 dB, hence either neighbour at
    # a rounding edge).
    room="$(awk '/^room:/{print $2}' calibrated.txt)"
    awk -v r="$room" 'BEGIN { exit !(r > -51 && r < -49) }' \
      || fail "calibration measured the room at $room dBFS, not -50"
    chosen="$(sed -n 's/^reference-gain-db=//p' "$XDG_CONFIG_HOME/zvk-live/settings.conf")"
    awk -v r="$room" -v c="$chosen" 'BEGIN { g = -17 - (r + 10)
        exit !(c == int(g - 0.05 + 0.5) || c == int(g + 0.05 + 0.5)) }' \
      || fail "calibration saved reference-gain-db=$chosen for a room at $room dBFS"
    "$zvk_live" --calibrate --seconds 1 --onset -30 --no-save > named.txt
    grep -qx "reference-gain-db=13" named.txt || fail "a named onset gave: $(cat named.txt)"
    grep -qx "reference-gain-db=$chosen" "$XDG_CONFIG_HOME/zvk-live/settings.conf" \
      || fail "--no-save changed the settings file"
    # The saved gain is used at the next start.
    live_start "$zvk_live" -q
    "$zvk_live" --status | grep -qx "reference-gain-db=$chosen" || fail "the saved gain was not loaded"
    ;;
  echo)
    make_programme
    live_start_session
    "$zvk_live" -q --echo-cancel > "$work/live.log" 2>&1 &
    live_pid=$!
    pids+=("$live_pid")
    for node in zvk-live zvk-live-output zvk-live-reference zvk-live-ec-sink zvk-live-ec-source; do
      live_wait_node "$node" || fail "$node did not appear"
    done
    ok=""
    for _ in $(seq 100); do
      pw-link -l > links.txt
      if grep -A1 "zvk-live-output:output_FL" links.txt | grep -q "zvk-live-ec-sink:playback_FL" \
          && grep -A1 "zvk-live-ec-source:capture_FL" links.txt | grep -q "zvk-live-reference" \
          && grep -A1 "zvk-test-mic:capture_MONO" links.txt | grep -q "zvk-live-ec-capture" \
          && grep -A1 "zvk-live-ec-playback:output_FL" links.txt | grep -q "zvk-test-out"; then
        ok=1
        break
      fi
      sleep 0.1
    done
    [ -n "$ok" ] || { cat links.txt; fail "the echo canceller is not wired in"; }
    pw-record --target zvk-test-out -P '{ stream.capture.sink = true }' --channels 2 \
      --format f32 recorded.wav &
    recorder=$!
    pids+=("$recorder")
    sleep 0.5
    live_play programme.wav
    live_stop_record
    peak="$(sox recorded.wav -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "nothing reaches the speakers"
    kill -TERM "$live_pid"
    wait "$live_pid" || fail "zvk-live --echo-cancel did not stop cleanly"
    for node in zvk-live zvk-live-ec-sink zvk-live-ec-source zvk-live-ec-capture; do
      live_wait_gone "$node" || fail "$node is still there after SIGTERM"
    done
    ;;
  output)
    make_programme
    live_start_session
    out_device() {  # a sink that lives as long as its pw-cli
      (echo "create-node adapter { factory.name = support.null-audio-sink node.name = zvk-test-out2 media.class = Audio/Sink audio.position = [ FL FR ] }"
        exec sleep 600) | pw-cli > /dev/null 2>&1 &
      device=$!
      pids+=("$device")
      live_wait_node zvk-test-out2 || fail "the output device did not appear"
    }
    out_linked() {
      local i
      for i in $(seq 100); do
        pw-link -l > links.txt 2> /dev/null || true
        grep -A1 "zvk-live-output:output_FL" links.txt | grep -q "$1:playback_FL" && return 0
        sleep 0.1
      done
      return 1
    }
    out_device
    "$zvk_live" -q --output zvk-test-out2 > "$work/live.log" 2>&1 &
    live_pid=$!
    pids+=("$live_pid")
    out_linked zvk-test-out2 || fail "zvk-live's output did not reach its device"
    pw-play --target zvk-live programme.wav &
    player=$!
    pids+=("$player")
    sleep 2
    pkill -P "$device" || true
    kill "$device" 2> /dev/null || true
    live_wait_gone zvk-test-out2 || fail "the output device did not go away"
    sleep 2
    kill -0 "$live_pid" || fail "zvk-live did not survive its output going away"
    out_device
    out_linked zvk-test-out2 || fail "zvk-live did not return to its output device"
    pw-record --target zvk-test-out2 -P '{ stream.capture.sink = true }' --channels 2 \
      --format f32 back.wav &
    back=$!
    pids+=("$back")
    sleep 2
    kill -INT "$back"
    wait "$back" || true
    peak="$(sox back.wav -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || fail "nothing reaches the device once it is back"
    ;;
  silent)
    make_programme
    live_start_session
    live_start "$zvk_live" -q --set reference-gain-db=$gain
    live_record recorded.wav
    live_play programme.wav
    live_stop_record
    "${analyse[@]}" same recorded.wav expected-left.wav expected-right.wav \
      || fail "against a silent microphone the output is not the module's mono result"
    ;;
  stop)
    unset PIPEWIRE_REMOTE
    export XDG_RUNTIME_DIR="$work/nothing"
    mkdir -p "$XDG_RUNTIME_DIR"
    status=0
    "$zvk_live" -q > refused.txt 2>&1 || status=$?
    cat refused.txt
    [ "$status" -eq 1 ] || fail "without PipeWire the status is $status, not 1"
    grep -q "no PipeWire running" refused.txt || fail "the refusal does not say why"
    live_start_session
    # Two started at once: one runs and keeps its socket, the other stops
    # before it makes a node.
    "$zvk_live" -q > twin1.log 2>&1 &
    twin1=$!
    "$zvk_live" -q > twin2.log 2>&1 &
    twin2=$!
    pids+=("$twin1" "$twin2")
    live_wait_node zvk-live || fail "neither of two started together made its sink"
    sleep 1
    running=0
    for twin in "$twin1" "$twin2"; do kill -0 "$twin" 2> /dev/null && running=$((running + 1)); done
    [ "$running" -eq 1 ] || fail "$running of two instances started together are running"
    grep -q "already running" twin1.log twin2.log || fail "the second of two gave no reason"
    "$zvk_live" --status > status.txt || fail "--status found no instance beside the survivor"
    kill -TERM "$twin1" "$twin2" 2> /dev/null || true
    wait "$twin1" "$twin2" 2> /dev/null || true
    live_wait_gone zvk-live || fail "the survivor's sink is still there"

    live_start "$zvk_live"
    # A client that sends a byte every 0.8 s and a dozen idle ones hold
    # neither --status nor SIGTERM back.
    /usr/bin/python3 - "$XDG_RUNTIME_DIR/zvk-live/control" <<'PY' &
import socket, sys, time
path = sys.argv[1]
slow = socket.socket(socket.AF_UNIX)
slow.connect(path)
idle = []
for _ in range(12):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    idle.append(s)
for _ in range(10):
    try:
        slow.send(b"s")
    except OSError:
        break
    time.sleep(0.8)
PY
    clients=$!
    pids+=("$clients")
    sleep 0.3
    start=$(date +%s%N)
    "$zvk_live" --status > status.txt 2>&1 || fail "--status beside idle clients: $(cat status.txt)"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -lt 2000 ] || fail "--status took $took ms beside a slow client"
    grep -q "^mic " status.txt || fail "--status printed: $(cat status.txt)"
    start=$(date +%s%N)
    kill -TERM "$live_pid"
    status=0
    wait "$live_pid" || status=$?
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 0 ] || fail "after SIGTERM the status is $status"
    [ "$took" -lt 3000 ] || fail "SIGTERM took $took ms to end it beside a slow client"
    kill "$clients" 2> /dev/null || true
    for node in zvk-live zvk-live-output zvk-live-reference; do
      live_wait_gone "$node" || fail "$node is still there after SIGTERM"
    done
    [ ! -e "$XDG_RUNTIME_DIR/zvk-live/control" ] || fail "the control socket was left behind"
    # PipeWire itself going away is a failure, for a service manager to
    # restart it.
    live_start "$zvk_live" -q
    kill "$pipewire_pid"
    status=0
    wait "$live_pid" || status=$?
    [ "$status" -eq 1 ] || fail "after PipeWire went away the status is $status, not 1"
    grep -q "PipeWire went away" "$work/live.log" || fail "it does not say that PipeWire went away"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "zvk-live $scenario: ok"
