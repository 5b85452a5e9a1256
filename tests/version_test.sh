#!/usr/bin/env bash
# The release's version, as dpkg reads it from debian/changelog, is what the
# built tree says everywhere: the tools' --version, the library's file name,
# pkg-config, the CMake package, the LV2 bundle and the Python package (the
# CLAP and VST3 plugins' own metadata: tests/daw/search_hosts). And the MIT
# licence is what LICENSE and the plugins' metadata name (CLAP and VST3
# descriptions have no licence field).
#   version_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || fail "changelog version '$version' is not X.Y.Z"
minor=${BASH_REMATCH[2]} micro=${BASH_REMATCH[3]}
checked=0
expect() {  # WHAT ACTUAL EXPECTED
  [[ $2 == "$3" ]] || fail "$1 says '$2', not '$3'"
  checked=$((checked + 1))
}

for tool in tools/process/zvk-process tools/live/zvk-live tools/bank/zvk-bank; do
  [[ -x $build/$tool ]] || continue
  name=$(basename "$tool")
  expect "$name --version" "$("$build/$tool" --version | head -1 | cut -d' ' -f1-2)" "$name $version"
done
[[ -f $build/libzvktech.so.$version ]] || fail "no libzvktech.so.$version"
expect "the library's SONAME" \
  "$(readelf -d "$build/libzvktech.so.$version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" "libzvktech.so.0"
expect zvktech.pc "$(sed -n 's/^Version: //p' "$build/zvktech.pc")" "$version"
expect zvktechConfigVersion.cmake \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$build/zvktechConfigVersion.cmake")" "$version"
ttl=$build/plugins/lv2/zvktech.lv2/zvktech.ttl
if [[ -f $ttl ]]; then
  # One of each per plugin in the bundle.
  plugins=$(grep -c "a lv2:Plugin ," "$ttl")
  expect "the LV2 plugins" "$plugins" 3
  expect "the LV2 minor versions" "$(grep -c "lv2:minorVersion $minor ;" "$ttl")" "$plugins"
  expect "the LV2 micro versions" "$(grep -c "lv2:microVersion $micro ;" "$ttl")" "$plugins"
fi
expect LICENSE "$(head -1 "$source_dir/LICENSE")" "MIT License"
if [[ -f $ttl ]]; then
  expect "the LV2 licences" "$(grep -c "doap:license <https://spdx.org/licenses/MIT> ;" "$ttl")" 3
fi
# A host not built with the sanitizers cannot load a sanitized plugin.
if [[ -d $build/plugins/ladspa && ${ZVK_SANITIZED:-0} == 0 ]] && command -v analyseplugin > /dev/null; then
  expect "the LADSPA copyright fields" \
    "$(LADSPA_PATH=$build/plugins/ladspa analyseplugin zvktech | grep -c '^Copyright: "MIT"$')" 2
fi
if [[ -d $build/python/zvktech ]]; then
  expect zvktech.__version__ \
    "$(PYTHONPATH=$build/python /usr/bin/python3 -c 'import zvktech; print(zvktech.__version__)')" \
    "$version"
fi
echo "$checked passed, 0 failed"
