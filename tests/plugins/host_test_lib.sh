# Shared by the host tests: a scratch directory, the test signals and the
# failure report. The environment comes from tests/plugins/CMakeLists.txt.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" > /dev/null || fail "$1 is not installed (make test installs it)"; }

# Four seconds of zvk-process's demo at 48 kHz, where its rumble rises and
# steers the speech-like primary: st.wav (channel 0 reference, 1 primary),
# mono.wav (the primary), and as 16-bit PCM st16.wav, its halves ref16.wav
# and prim16.wav, and a silent reference quietref16.wav.
FRAMES=192000
make_signals() {
  "$ZVK_PROCESS" -q --no-plots --demo demo > /dev/null
  sox demo/demo-input.wav st.wav trim 6 4
  sox st.wav mono.wav remix 2
  sox st.wav -b 16 st16.wav
  sox st16.wav ref16.wav remix 1
  sox st16.wav prim16.wav remix 2
  sox -n -r 48000 -b 16 -c 1 quietref16.wav trim 0 4
}

# zvk-process on IN with a buffer size and settings, 32-bit float output.
# The plugins set every control (0 to 14) on activation, each at its
# default unless the host gave another value, so the run sets every default
# from zvk-process's own table before the settings given.
reference_output() {  # IN OUT BUFFER [--set NAME=V]...
  local in="$1" out="$2" buffer="$3"
  shift 3
  local defaults
  defaults=$("$ZVK_PROCESS" --list-params |
    awk '$1 ~ /^[0-9]+$/ && $1 <= 14 { printf "--set %s=%s ", $2, $4 }')
  # shellcheck disable=SC2086 # one word per option
  "$ZVK_PROCESS" -q --float --layout linked --buffer "$buffer" $defaults "$@" "$in" "$out" > /dev/null
}
