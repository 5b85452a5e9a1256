# zvk-live in a private PipeWire session under the real-time counter: the
# counter and the probe (live_probe.c) preloaded into zvk-live count what its
# own stream callbacks do on PipeWire's data thread. While a programme plays
# and the microphone hears noise, the graph's quantum is forced steady, then
# through varying sizes and past the longest stretch the callbacks process
# at once, and back; every control is set and the status read through the
# socket at each step, and the microphone goes away and comes back. After the
# warm-up no callback may make a heap call, wait on a lock or condition or
# make a system call of its own, and the main loop may lock none of the
# mutexes the callbacks lock (the module instances').
#   bash tests/realtime/live_realtime_test.sh BUILD_DIR COUNTER PROBE
set -euo pipefail
build="$(cd "$1" && pwd)"
counter="$(realpath "$2")"
probe="$(realpath "$3")"
source "$(dirname "$0")/../live/live_session.sh"
live_reexec "$0" "$@"

zvk_live="$build/tools/live/zvk-live"
# Callbacks before counting starts: the streams' first cycles, while the
# graph settles.
warm_up=200
# The forced quanta, in frames: steady, varying, past 8192 (the longest
# stretch processed at once) and back.
steady=256
varying="64 100 128 333 480 512 1000 1024 2048 3000 4096 97"
oversize="8192 16384"
largest=16384

cd "$work"
# The graph may run any quantum up to the largest; the clients' buffers
# (zvk-live's, the players') must hold it too.
for conf in pipewire client client-rt; do
  mkdir -p "$work/config/pipewire/$conf.conf.d"
  cat > "$work/config/pipewire/$conf.conf.d/zz-realtime.conf" <<CONF
context.properties = { default.clock.min-quantum = 32 default.clock.max-quantum = $largest
  default.clock.quantum-limit = $largest clock.power-of-two-quantum = false }
CONF
done
LIVE_QUANTUM=$steady live_start_session
sox -n -r 48000 -c 1 -e floating-point -b 32 noise.wav synth 60 pinknoise vol 0.05
sox -n -r 48000 -c 2 -e floating-point -b 32 programme.wav synth 60 sine 440 sine 660 vol 0.2

live_start env LD_PRELOAD="$counter $probe" ZVK_RT_REPORT="$work/report.txt" \
  ZVK_RT_WARM_UP=$warm_up "$zvk_live" -q
live_play_mic noise.wav
pw-play --target zvk-live programme.wav &
pids+=($!)

force() { pw-metadata -n settings 0 clock.force-quantum "$1" > /dev/null; }
# Every control, walking its range, and the status.
step=0
controls() {
  local request=()
  local id min max
  while read -r id name min max; do
    request+=(--set "$name=$((min + (step * 7 + id * 3) % (max - min + 1)))")
  done < ranges.txt
  "$zvk_live" "${request[@]}" > reply.txt || fail "--set failed: $(cat reply.txt)"
  grep -q "^ok " reply.txt || fail "--set replied: $(cat reply.txt)"
  "$zvk_live" --status > status.txt || fail "--status failed"
  step=$((step + 1))
}
# The controls' ids and names from --list-params, a range for each by its unit.
"$zvk_live" --list-params > params.txt
awk '$1 ~ /^[0-9]+$/ { r = $3 == "switch" ? "0 1" : $3 == "dB" ? "-96 0" : $3 == "%" ? "0 100" \
  : $3 == "divisor" ? "1 100" : ""; if (r != "") print $1, $2, r }' params.txt > ranges.txt
[ "$(wc -l < ranges.txt)" -eq 15 ] || fail "--list-params gave $(wc -l < ranges.txt) controls: $(cat params.txt)"

force $steady
for i in $(seq 10); do controls; sleep 0.1; done
for q in $varying; do force "$q"; controls; sleep 0.5; done
# The microphone away and back: the reference runs dry and starts again.
kill "$mic_player"
for i in $(seq 3); do controls; sleep 0.1; done
live_play_mic noise.wav
for q in $oversize; do force "$q"; controls; sleep 1.5; done
force 1024
for i in $(seq 5); do controls; sleep 0.1; done
force 0

kill -TERM "$live_pid"
status=0
wait "$live_pid" || status=$?
[ "$status" -eq 0 ] || fail "zvk-live ended with status $status"
[ -f report.txt ] || fail "the probe wrote no report"
cat report.txt
value() { awk -v k="$1" '{ key = $1; for (i = 2; i < NF; ++i) key = key " " $i }
  key == k { print $NF }' report.txt; }
[ "$(value wrapped)" -eq 3 ] && [ "$(value unwrapped)" -eq 0 ] \
  || fail "the probe did not wrap the three streams' callbacks"
[ "$(value callbacks)" -gt $((warm_up + 500)) ] || fail "too few callbacks ran"
[ "$(value 'measured locks')" -gt 0 ] || fail "the counter saw none of the module's locks"
for kind in heap lock-waits cond-waits syscalls; do
  [ "$(value "measured $kind")" -eq 0 ] \
    || fail "the data thread's callbacks made $kind calls, the first $(value 'measured first')"
done
# The main loop kept away from the instances the callbacks run.
[ "$(value 'main-loop runs')" -eq 1 ] && [ "$(value 'locks-overflowed')" -eq 0 ] \
  && [ "$(value 'callback distinct-locks')" -gt 0 ] || fail "the locks were not all seen"
[ "$(value 'shared-locks')" -eq 0 ] || fail "the main loop locked a mutex the callbacks lock"
for q in $steady $varying $oversize; do
  grep -q "^quanta.* $q\( \|$\)" report.txt || fail "the output was never asked for $q frames"
done
echo "zvk-live's callbacks stayed real-time safe"
