#!/usr/bin/env bash
# The project installed on this machine as a user installs it, then removed:
#
#   deb      make deb, apt install of the packages, every host finds its
#            plugin with no path variable (lv2ls, sox's ladspa effect, the
#            project's claphost and vst3host), `import zvktech` from any
#            directory, a C host built with pkg-config and with CMake runs;
#            apt purge leaves nothing of what the packages brought.
#   install  make install into /usr/local as root: the C host runs without
#            an rpath (ldconfig), `import zvktech` without PYTHONPATH, LV2
#            and VST3 hosts find the plugins there, CLAP hosts and sox only
#            with the variables the install names; then every installed file
#            removed again.
#
# The plugins' outputs are compared bit for bit with the same plugins of
# this tree's own build ($build), loaded by path.
#   bash .ci/install-check.sh deb|install     (as root: it changes /usr)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
what=$1
build=$root/build-ci-$what
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($what): $*" >&2; exit 1; }
((EUID == 0)) || fail "installs into /usr: run as root (CI does)"
version=$(dpkg-parsechangelog -S Version)
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# --- this tree's build: the reference outputs and the search hosts --------
cmake -S "$root" -B "$build" -G Ninja -DZVK_WERROR=ON > "$work/configure.log" \
  || { cat "$work/configure.log"; fail "configure"; }
if [[ $what == install ]]; then
  cmake --build "$build" > "$work/build.log" || { cat "$work/build.log"; fail "build"; }
else
  cmake --build "$build" --target claphost vst3host zvk_ladspa zvk-process > "$work/build.log" \
    || { cat "$work/build.log"; fail "build"; }
fi
claphost=$build/tests/daw/search_hosts/claphost
vst3host=$build/tests/daw/search_hosts/vst3host

# A clean home and no path variable: only the system's directories answer.
export HOME=$work/home
mkdir -p "$HOME"
unset LV2_PATH LADSPA_PATH CLAP_PATH VST3_PATH PYTHONPATH LD_LIBRARY_PATH PKG_CONFIG_PATH

"$build/tools/process/zvk-process" -q --no-plots --demo "$work/demo" > /dev/null
sox "$work/demo/demo-input.wav" "$work/mono.wav" remix 2 trim 6 1
sox_ladspa() {  # OUT [ENV...]: the mono plugin through sox's ladspa effect
  local out=$1
  shift
  env "$@" sox "$work/mono.wav" -b 32 -e floating-point "$out" ladspa zvktech zvktech_mono
}
sox_ladspa "$work/ladspa-build.wav" LADSPA_PATH="$build/plugins/ladspa"
fingerprint() {  # HOST ID: the fingerprint of the plugin the host finds
  "$1" "$2" | cut -f2
}
declare -A clap_reference vst3_reference
for id in com.zvktech.leveller.sidechain com.zvktech.leveller.mono com.zvktech.leveller.stereo; do
  clap_reference[$id]=$(CLAP_PATH=$build/plugins/clap fingerprint "$claphost" "$id")
done
mkdir -p "$work/vst3-build/.vst3"
ln -s "$build/plugins/vst3/zvktech.vst3" "$work/vst3-build/.vst3/"
while IFS=$'\t' read -r _ name _; do
  vst3_reference[$name]=$(HOME=$work/vst3-build fingerprint "$vst3host" "$name")
done < <(HOME=$work/vst3-build "$vst3host" --list)
((${#vst3_reference[@]} == 3)) || fail "the build's VST3 bundle lists ${#vst3_reference[@]} processors"

# --- checks of an installed tree --------------------------------------------
check_lv2() {
  local found
  found=$(lv2ls)
  grep -qx urn:zvktech:sidechain <<<"$found" && grep -qx urn:zvktech:mono <<<"$found" \
    || fail "lv2ls does not list both plugins: $found"
  pass "lv2ls lists both plugins"
}
check_clap() {  # [ENV...]
  local id listed
  for id in "${!clap_reference[@]}"; do
    listed=$(env "$@" "$claphost" --list | grep -P "\t$id\t") || fail "claphost does not find $id"
    [[ $(cut -f3 <<<"$listed") == "$version" ]] || fail "$id says version $(cut -f3 <<<"$listed")"
    [[ $(env "$@" "$claphost" "$id" | cut -f2) == "${clap_reference[$id]}" ]] \
      || fail "the installed $id gives other bits than the build's"
  done
  pass "claphost finds both CLAP plugins ${*:-by default}, version $version, the build's bits"
}
check_vst3() {
  local name
  for name in "${!vst3_reference[@]}"; do
    [[ $(fingerprint "$vst3host" "$name") == "${vst3_reference[$name]}" ]] \
      || fail "the installed VST3 '$name' gives other bits than the build's"
  done
  "$vst3host" --list | cut -f3 | grep -qvx "$version" && fail "a VST3 processor is not $version"
  pass "vst3host finds both VST3 processors, version $version, the build's bits"
}
check_ladspa() {  # [ENV...]
  sox_ladspa "$work/ladspa-installed.wav" "$@" || fail "sox does not find the LADSPA plugin"
  cmp -s "$work/ladspa-installed.wav" "$work/ladspa-build.wav" \
    || fail "the installed LADSPA plugin gives other bits than the build's"
  pass "sox's ladspa effect finds the plugin ${*:-by default}, the build's bits"
}
check_python() {  # SITE: where zvktech must come from
  local script="import numpy as np, zvktech
out = zvktech.Processor(48000).process(np.zeros(4800, np.float32), flush=True)
print(zvktech.__file__, zvktech.__version__, len(out))"
  for dir in / "$work"; do
    read -r file said frames < <(cd "$dir" && /usr/bin/python3 -c "$script") \
      || fail "import zvktech fails in $dir"
    [[ $file == "$1"/zvktech/* && $said == "$version" && $frames == 4800 ]] \
      || fail "import zvktech in $dir: $file $said $frames"
  done
  pass "import zvktech from / and $work: $1, version $said"
}
check_c_host() {
  # shellcheck disable=SC2046
  cc -std=c99 -o "$work/host" "$root/tests/plugins/install/host_program.c" \
    $(pkg-config --cflags --libs zvktech) -lm || fail "the C host does not build with pkg-config"
  "$work/host" > /dev/null || fail "the C host built with pkg-config does not run"
  rm -rf "$work/consumer"
  cmake -S "$root/tests/plugins/install" -B "$work/consumer" -G Ninja \
    -DZVK_WANT_VERSION="$version" > "$work/consumer.log" || { cat "$work/consumer.log"; fail "find_package"; }
  cmake --build "$work/consumer" > "$work/consumer.log" || { cat "$work/consumer.log"; fail "consumer"; }
  "$work/consumer/host_program" > /dev/null || fail "the CMake consumer does not run"
  pass "a C host built with pkg-config and one with find_package(zvktech $version) run"
}
check_tools() {
  [[ $(zvk-process --version | cut -d' ' -f1-2) == "zvk-process $version" ]] || fail "zvk-process --version"
  [[ $(zvk-live --version) == "zvk-live $version" ]] || fail "zvk-live --version"
  man -w zvk-process > /dev/null && man -w zvk-live > /dev/null || fail "man does not find the pages"
  pass "zvk-process and zvk-live $version on the PATH, with their manual pages"
}

if [[ $what == deb ]]; then
  packages=(libzvktech0 libzvktech-dev zvktech-tools zvktech-plugins python3-zvktech)
  make --no-print-directory deb DEB_DIR="$build/deb" > "$work/deb.log" 2>&1 \
    || { cat "$work/deb.log"; fail "make deb"; }
  grep -A20 "^N: \|^[WE]: " "$work/deb.log" || true
  debs=()
  for package in "${packages[@]}"; do debs+=("$build/deb/${package}_${version}_amd64.deb"); done
  # What the packages bring that the machine does not already have must go again.
  for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '{print substr($6, 2)}'; done \
    | sed 's|/$||; s|^$|/|' | sort -u > "$work/paths"
  while read -r path; do [[ -e $path || -L $path ]] || echo "$path"; done < "$work/paths" > "$work/new"
  # apt waits for dpkg's lock while another install on the machine holds it.
  apt-get -o DPkg::Lock::Timeout=600 purge -y -q "${packages[@]}" > /dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${debs[@]}" > "$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt install"; }
  pass "apt install of ${packages[*]}"
  check_lv2
  check_clap
  check_vst3
  check_ladspa
  check_python /usr/lib/python3/dist-packages
  check_c_host
  check_tools
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -q "${packages[@]}" > "$work/apt.log" 2>&1 \
    || { cat "$work/apt.log"; fail "apt purge"; }
  left=$(while read -r path; do [[ -e $path || -L $path ]] && echo "$path"; done < "$work/new" || true)
  [[ -z $left ]] || fail "left after apt purge: $left"
  if /usr/bin/python3 -c 'import zvktech' 2>/dev/null; then fail "zvktech still imports"; fi
  pass "apt purge leaves none of the $(wc -l < "$work/new") paths the packages brought"
else
  find /usr/local | sort > "$work/before"
  make --no-print-directory install BUILD_DIR="$build" PREFIX=/usr/local > "$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "make install"; }
  manifest=$build/install_manifest.txt
  remove_installed() {
    xargs -d '\n' rm -f < "$manifest"
    # The directories the install made, deepest first, while empty.
    sed 's|/[^/]*$||' "$manifest" | sort -ru | while read -r dir; do
      while [[ $dir == /usr/local/* ]] && rmdir "$dir" 2> /dev/null; do dir=${dir%/*}; done
    done
    ldconfig
  }
  trap 'remove_installed; rm -rf "$work"' EXIT
  check_c_host
  check_python "/usr/local/lib/python$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')/dist-packages"
  check_lv2
  check_vst3
  check_tools
  # The two that do not search /usr/local: the install names the variable,
  # and with it they find the plugins.
  for told in "CLAP_PATH=/usr/local/lib/clap" "LADSPA_PATH=/usr/local/lib/ladspa"; do
    grep -q "$told" "$work/install.log" || fail "make install does not name $told"
  done
  if "$claphost" --list | grep -q /usr/local/; then fail "a CLAP host searches /usr/local"; fi
  check_clap CLAP_PATH=/usr/local/lib/clap
  if sox_ladspa "$work/nothing.wav" 2> /dev/null; then fail "sox finds LADSPA in /usr/local"; fi
  check_ladspa LADSPA_PATH=/usr/local/lib/ladspa
  remove_installed
  trap 'rm -rf "$work"' EXIT
  left=$(find /usr/local | sort | comm -13 "$work/before" -)
  [[ -z $left ]] || fail "left in /usr/local after removing what install_manifest.txt lists: $left"
  pass "removing what install_manifest.txt lists leaves /usr/local as it was"
fi
echo "$passed passed, 0 failed"
