# make install's rules into a DESTDIR, then the installed tree as another
# project sees it: the C host program built with pkg-config and with CMake's
# find_package, the plugins found by lilv and by sox through their paths.
# It installs what ctest runs from with cmake --install, which neither
# configures nor builds: the build tree must come out untouched.
source "$(dirname "$0")/host_test_lib.sh"
need pkg-config; need lv2ls; need sox

dest="$work/dest"
prefix=/usr/local
before=$(stat -c '%n %Y' "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/build.ninja")
DESTDIR="$dest" cmake --install "$BUILD_DIR" --prefix "$prefix" > install.log 2>&1 \
  || { cat install.log; fail "installing failed"; }
[ "$(stat -c '%n %Y' "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/build.ninja")" == "$before" ] \
  || fail "installing reconfigured the build tree ctest runs from"
root="$dest$prefix"
for file in include/zvktech.h lib/lv2/zvktech.lv2/manifest.ttl lib/lv2/zvktech.lv2/zvktech.ttl \
  lib/lv2/zvktech.lv2/zvktech.so lib/ladspa/zvktech.so; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
# The VST3 bundle, where the build has one (dpf-source installed).
if [ -d "$BUILD_DIR/plugins/vst3/zvktech.vst3" ]; then
  [ -f "$root/lib/vst3/zvktech.vst3/Contents/x86_64-linux/zvktech.so" ] || fail "zvktech.vst3 is not installed"
fi
pcdir="$(dirname "$(find "$root" -name zvktech.pc)")"
[ -n "$pcdir" ] || fail "zvktech.pc is not installed"

export PKG_CONFIG_PATH="$pcdir"
libdir="$(pkg-config --variable=libdir zvktech)"
[ -f "$libdir/libzvktech.so" ] || fail "pkg-config's libdir $libdir holds no libzvktech.so"
# shellcheck disable=SC2046
cc -std=c99 -Wall -o host_pkgconfig "$SOURCE_DIR/tests/plugins/install/host_program.c" \
  $(pkg-config --cflags --libs zvktech) -lm -Wl,-rpath,"$libdir"
./host_pkgconfig

cmake -S "$SOURCE_DIR/tests/plugins/install" -B consumer -G Ninja \
  -DCMAKE_PREFIX_PATH="$root" -DZVK_WANT_VERSION="$(pkg-config --modversion zvktech)" > cmake.log 2>&1 || { cat cmake.log; fail "find_package(zvktech) failed"; }
cmake --build consumer > build.log 2>&1 || { cat build.log; fail "the consumer project did not build"; }
./consumer/host_program

LV2_PATH="$root/lib/lv2" lv2ls > plugins.txt
grep -qx "urn:zvktech:sidechain" plugins.txt || fail "lilv does not find the installed bundle"
"$ZVK_PROCESS" -q --no-plots --demo demo > /dev/null
sox demo/demo-input.wav mono.wav remix 2 trim 6 0.1
LADSPA_PATH="$root/lib/ladspa" sox mono.wav -b 32 -e floating-point out.wav ladspa zvktech zvktech_mono
"$AUDIO_CHECK" sane out.wav 4800
