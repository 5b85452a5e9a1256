#!/usr/bin/env bash
# Cross-builds zvktech.dll and the whole test suite for 64-bit Windows with
# mingw-w64 and runs the tests under Wine, in a throw-away Wine prefix.
#
# Then the same generated signals go through the Linux library and through
# the DLL, and the streams must come out bit-identical; last, zvktech-setup.exe
# installs, the project's CLAP and VST3 hosts find the installed plugins and
# match the Linux plugins' bits, and it uninstalls without a trace
# (tests/windows/installer_test.sh).
#
#   bash .ci/windows.sh    # build dirs: build-windows/ and build/
#                          # (override: ZVK_WINDOWS_BUILD, ZVK_LINUX_BUILD)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZVK_WINDOWS_BUILD:-$root/build-windows}
linux_build=${ZVK_LINUX_BUILD:-$root/build}
wine_loader=/usr/lib/wine/wine64
wine_server=/usr/lib/wine/wineserver64

# --- tools -------------------------------------------------------------
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v x86_64-w64-mingw32-objdump >/dev/null || missing+=(binutils-mingw-w64-x86-64)
[[ -x $wine_loader && -x $wine_server ]] || missing+=(wine64 wine)
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
[[ -f /usr/share/dpf/distrho/src/clap/entry.h ]] || missing+=(dpf-source)
command -v makensis >/dev/null || missing+=(nsis)
if ((${#missing[@]})); then
  echo "windows: installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- build -------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZVK_BUILD_TOOLS=OFF -DZVK_WERROR=ON
cmake --build "$build"

# The Linux side of the comparison, in the Linux build (.ci/run's make test
# has usually built it already).
[[ -f $linux_build/CMakeCache.txt ]] || cmake -S "$root" -B "$linux_build" -G Ninja
cmake --build "$linux_build" --target zvk_parity zvktech claphost vst3host

# --- a fresh Wine prefix, always removed -------------------------------
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zvk-wine.XXXXXX")
parity=$(mktemp -d "${TMPDIR:-/tmp}/zvk-parity.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
cleanup() {
  # The server outlives its clients unless told to go; a prefix is ~700 MB.
  "$wine_server" -k 2>/dev/null || true
  "$wine_server" -w 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$parity"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A persistent server first, so that the tests share it and ctest does not
# wait for one that the first test started.
"$wine_server" -p || [[ $? == 2 ]]  # 2: a server already runs for this prefix
"$wine_loader" wineboot -i 2>/dev/null

# --- tests -------------------------------------------------------------
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"

# --- Linux library and DLL on the same signals ---------------------------
cp "$build/zvktech.dll" "$build/tests/parity/zvk_parity.exe" "$parity/"
"$linux_build/tests/parity/zvk_parity" render "$linux_build/libzvktech.so" "$parity/linux.bin"
(cd "$parity" && "$wine_loader" zvk_parity.exe render zvktech.dll windows.bin)
"$linux_build/tests/parity/zvk_parity" compare "$parity/linux.bin" "$parity/windows.bin"

# --- the installer: install, the plugins from the installed places, uninstall
bash "$root/tests/windows/installer_test.sh" "$build" "$linux_build" \
  "$(cd "$root" && dpkg-parsechangelog -S Version)"
