#!/usr/bin/env bash
# A frame's cost in WebAssembly under node against the native scalar kernel,
# in one run: zvk_frame_cost built natively without the vector kernel and
# for node, and the page's path through zvktech.wasm and its JavaScript,
# in three interleaved rounds; the table gives each round's medians and
# the ratios to the native program of the same round.
#   bash bench/wasm_cost.sh NATIVE_SCALAR_BUILD WASM_BUILD   (make bench-wasm)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$1/bench/zvk_frame_cost
wasm=$2/bench/zvk_frame_cost.js
module=$2/wasm/zvktech.wasm
signal=$(mktemp "${TMPDIR:-/tmp}/zvk-signal.XXXXXX")
trap 'rm -f "$signal"' EXIT
"$native" 1 --signal "$signal" >/dev/null
ns() { sed -E 's/^([0-9.]+) ns.*/\1/'; }
printf '%-6s %14s %14s %8s %14s %8s\n' round native wasm ratio "wasm via JS" ratio
for round in 1 2 3; do
  a=$("$native" | ns)
  b=$(node --no-experimental-fetch "$wasm" | ns)
  c=$(node "$root/bench/wasm_frame_cost.mjs" "$module" "$signal" | ns)
  awk -v r="$round" -v a="$a" -v b="$b" -v c="$c" \
    'BEGIN { printf "%-6s %11.1f ns %11.1f ns %8.2f %11.1f ns %8.2f\n", r, a, b, b / a, c, c / a }'
done
