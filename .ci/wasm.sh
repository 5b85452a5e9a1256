#!/usr/bin/env bash
# The module in WebAssembly (emscripten, scalar kernel), run under node:
# the engine's suite (its golden hashes among them), then the same
# generated signals through the Linux library and through the WebAssembly
# build, whose streams must come out bit-identical, then the page in
# headless Chromium and in headless Firefox (tests/web; Firefox inside a
# private PipeWire session with its PulseAudio server).
#
#   bash .ci/wasm.sh    # build dirs: build-wasm/ and build/
#                       # (override: ZVK_WASM_BUILD, ZVK_LINUX_BUILD)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVK_WASM_BUILD:-$root/build-wasm}
linux_build=${ZVK_LINUX_BUILD:-$root/build}

# --- tools -------------------------------------------------------------
missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v node >/dev/null || missing+=(nodejs)
command -v chromium >/dev/null || missing+=(chromium)
command -v firefox-esr >/dev/null || missing+=(firefox-esr)
for tool in pipewire pipewire-pulse wireplumber; do command -v $tool >/dev/null || missing+=($tool); done
command -v pw-link >/dev/null || missing+=(pipewire-bin)
command -v dbus-run-session >/dev/null || missing+=(dbus-daemon)
command -v sox >/dev/null || missing+=(sox)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
if ((${#missing[@]})); then
  echo "wasm: installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- WebAssembly build and its tests under node ------------------------
make -C "$root" --no-print-directory wasm WASM_DIR="$build" CMAKE_FLAGS=-DZVK_WERROR=ON
ctest --test-dir "$build" --output-on-failure --timeout 300

# The Linux side, with zvk-process for the page's comparison.
[[ -f $linux_build/CMakeCache.txt ]] ||
  cmake -S "$root" -B "$linux_build" -G Ninja -DZVK_WERROR=ON -DZVK_BUILD_PLUGINS=OFF
cmake --build "$linux_build" --target zvk_parity zvktech zvk-process

# --- Linux library and WebAssembly on the same signals ---------------------
parity=$(mktemp -d "${TMPDIR:-/tmp}/zvk-wasm-parity.XXXXXX")
trap 'rm -rf "$parity"' EXIT
"$linux_build/tests/parity/zvk_parity" render "$linux_build/libzvktech.so" "$parity/linux.bin"
node --no-experimental-fetch "$build/tests/parity/zvk_parity.js" render zvktech.wasm "$parity/wasm.bin"
"$linux_build/tests/parity/zvk_parity" compare "$parity/linux.bin" "$parity/wasm.bin"

# --- the page in headless Chromium ---------------------------------------
node "$root/tests/web/page_test.mjs" "$build/web" "$linux_build/tools/process/zvk-process" \
  "$build/page-test"

# --- the same in headless Firefox ----------------------------------------
# Node 20 has its WebSocket client, which WebDriver BiDi needs, behind a flag.
node_flags=()
node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' || node_flags=(--experimental-websocket)
bash "$root/tests/web/sound_session.sh" node "${node_flags[@]}" "$root/tests/web/page_test.mjs" --firefox \
  "$build/web" "$linux_build/tools/process/zvk-process" "$build/page-test-firefox"
