# zvk-live's cost while it runs, not a test: a private PipeWire and
# WirePlumber at quantum 256 and then 1024, the virtual microphone fed pink
# noise, the demo's 20 s programme played into "Noise-adaptive output".
# Reports the client's CPU time (all its threads, from /proc) per second of
# audio against the leveller's own cost in one thread (zvk_live_cost), and
# the delay between the player's output and what reaches the speakers.
#   bash bench/live_cpu.sh [BUILD_DIR]     (make bench-live)
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
source "$(dirname "$0")/../tests/live/live_session.sh"
live_reexec "$0" "$build"
cd "$work"
"$build/tools/process/zvk-process" -q --no-plots --demo demo > /dev/null
# A second of silence first: the recorder is linked to the player meanwhile.
sox demo/demo-input.wav -e floating-point -b 32 programme.wav remix 2 2 pad 1 0
sox -n -r 48000 -c 1 -e floating-point -b 32 noise.wav synth 30 pinknoise vol 0.03
# Nanoseconds on a CPU, summed over the process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ t += $1 } END { printf "%d", t }'; }

for quantum in 256 1024; do
  LIVE_QUANTUM=$quantum live_start_session
  live_start "$build/tools/live/zvk-live" -q --set reference-gain-db=28
  live_play_mic noise.wav
  live_record recorded.wav
  pw-play --target zvk-live -P '{ node.name = "zvk-bench-player" }' programme.wav &
  player=$!
  live_wait_node zvk-bench-player || fail "the player did not appear"
  pw-link zvk-bench-player:output_FL zvk-test-recorder:input_FC 2> /dev/null || true
  before="$(cpu_ns "$live_pid")"
  wait "$player"
  after="$(cpu_ns "$live_pid")"
  live_stop_record
  seconds="$(soxi -D programme.wav)"
  awk -v q="$quantum" -v t="$((after - before))" -v s="$seconds" \
    'BEGIN { printf "quantum %4d: zvk-live %.2f ms CPU per s of audio (over %.1f s)\n", q, t / 1e6 / s, s }'
  /usr/bin/python3 - recorded.wav "$quantum" <<'PY'
import sys, warnings
import numpy as np
import scipy.io.wavfile as wavfile
warnings.simplefilter("ignore")
x = wavfile.read(sys.argv[1])[1].astype(np.float64)
q = int(sys.argv[2])
# The lag at which the speakers' signal best matches the player's, within
# half a second: the module itself adds none, so this is the client's.
nz = np.flatnonzero(np.abs(x[:, 2]) > 0)
if len(nz) == 0:
    print("  added latency: not measured (the player's channel is silent)")
    sys.exit(0)
start = int(nz[0])
a = x[start:start + 4 * 48000, 2]
b = x[start:start + 4 * 48000 + 24000, 0]
lags = range(0, 24000)
n = len(a)
spectrum = np.fft.rfft(b, 2 * len(b))
corr = np.fft.irfft(spectrum * np.conj(np.fft.rfft(a, 2 * len(b))))[:24000]
lag = int(np.argmax(corr))
print(f"  added latency: {lag} frames ({lag / 48:.2f} ms, {lag / q:.2f} quanta)")
PY
  kill -TERM "$live_pid"; wait "$live_pid" || true
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  pids=()
  rm -rf "$XDG_RUNTIME_DIR"
done
"$build/tools/live/zvk_live_cost" 256 1024
