# zvk-live in a private PipeWire and WirePlumber: a virtual microphone fed
# from a noise file and a player on zvk-live's sink; the speakers are a null
# sink whose monitor is recorded together with the microphone.
#   bash tests/live/live_pipewire_test.sh SCENARIO BUILD_DIR
# Scenarios:
#   step      noise 10 dB above the onset for 5 s: both channels lifted by
#             5 dB or more, back below 1 dB within 3 s of the noise stopping
#   silent    a silent microphone: the output is, bit for bit, what the
#             module makes of each channel against silence
#   stop      SIGTERM ends it with status 0 and takes its nodes along;
#             without PipeWire it refuses with a clear message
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
# right 6 dB lower; and what the module makes of each against silence.
"$zvk_process" -q --no-plots --demo demo > /dev/null
sox demo/demo-input.wav -e floating-point -b 32 left.wav remix 2 trim 0 12
sox left.wav right.wav vol 0.5
sox -M left.wav right.wav programme.wav
"$zvk_process" -q --float --buffer 1024 left.wav expected-left.wav
"$zvk_process" -q --float --buffer 1024 right.wav expected-right.wav

# The onset at -45 dBFS: reference-gain-db -17 - (-45) = 28.
gain=28
pink() {  # SECONDS DBFS FILE
  sox -n -r 48000 -c 1 -e floating-point -b 32 "$3" synth "$1" pinknoise
  local rms
  rms="$(sox "$3" -n stat 2>&1 | awk '/RMS +amplitude/{print $3}')"
  sox "$3" "$3.tmp.wav" vol "$(awk -v r="$rms" -v l="$2" 'BEGIN { print 10^(l/20) / r }')"
  mv "$3.tmp.wav" "$3"
}

case "$scenario" in
  step)
    live_start_session
    pink 3 -80 quiet1.wav
    pink 5 -35 loud.wav
    pink 7 -80 quiet2.wav
    sox quiet1.wav loud.wav quiet2.wav noise.wav
    live_start "$zvk_live" -q --set reference-gain-db=$gain
    live_record recorded.wav
    live_play_mic noise.wav
    sleep 0.5
    live_play programme.wav
    live_stop_record
    "${analyse[@]}" lift recorded.wav expected-left.wav expected-right.wav 5 3 \
      || fail "the lift does not follow the noise"
    ;;
  silent)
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
    live_start "$zvk_live"
    kill -TERM "$live_pid"
    status=0
    wait "$live_pid" || status=$?
    [ "$status" -eq 0 ] || fail "after SIGTERM the status is $status"
    for node in zvk-live zvk-live-output zvk-live-reference; do
      live_wait_gone "$node" || fail "$node is still there after SIGTERM"
    done
    [ ! -e "$XDG_RUNTIME_DIR/zvk-live/control" ] || fail "the control socket was left behind"
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "zvk-live $scenario: ok"
