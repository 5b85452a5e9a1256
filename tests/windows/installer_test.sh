#!/usr/bin/env bash
# zvktech-setup.exe under Wine: a silent install puts the plugins where
# Windows hosts look; the project's claphost.exe and vst3host.exe find them
# there by the default search paths and give the same bits as the Linux
# hosts with the Linux plugins; the installer's version and uninstall entry
# are in the registry; a silent uninstall leaves Program Files and the
# registry as they were.
#   installer_test.sh WINDOWS_BUILD LINUX_BUILD VERSION
# in a Wine prefix ($WINEPREFIX) with its server running (.ci/windows.sh).
set -euo pipefail
windows_build=$1 linux_build=$2 version=$3
wine=${ZVK_WINE_LOADER:-/usr/lib/wine/wine64}
program_files="$WINEPREFIX/drive_c/Program Files"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zvktech'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (installer): $*" >&2; exit 1; }
passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
run() { "$wine" "$@" 2> /dev/null | tr -d '\r'; }

# The Linux side: the same hosts, the Linux plugins.
declare -A expected
for id in com.zvktech.leveller.sidechain com.zvktech.leveller.mono com.zvktech.leveller.stereo; do
  expected[clap:$id]=$(CLAP_PATH=$linux_build/plugins/clap \
    "$linux_build/tests/daw/search_hosts/claphost" "$id" | cut -f2)
done
mkdir -p "$work/home/.vst3"
ln -s "$linux_build/plugins/vst3/zvktech.vst3" "$work/home/.vst3/"
while IFS=$'\t' read -r _ name _; do
  expected[vst3:$name]=$(HOME=$work/home "$linux_build/tests/daw/search_hosts/vst3host" "$name" | cut -f2)
done < <(HOME=$work/home "$linux_build/tests/daw/search_hosts/vst3host" --list)

find "$program_files" | sort > "$work/before"
run "$windows_build/zvktech-setup.exe" /S > /dev/null || fail "the silent install failed"
for file in zvktech/zvktech.dll zvktech/include/zvktech.h zvktech/lib/libzvktech.dll.a \
  zvktech/LICENSE.txt zvktech/uninstall.exe "Common Files/CLAP/zvktech-sidechain.clap" \
  "Common Files/CLAP/zvktech-mono.clap" "Common Files/CLAP/zvktech-stereo.clap" \
  "Common Files/VST3/zvktech.vst3/Contents/x86_64-win/zvktech.vst3"; do
  [[ -f "$program_files/$file" ]] || fail "not installed: Program Files/$file"
done
run reg query "$key" /v DisplayVersion | grep -q "REG_SZ *$version" \
  || fail "no uninstall entry of version $version"
pass "the silent install puts the module and plugins in Program Files, version $version"

unset CLAP_PATH
hosts=$windows_build/tests/daw/search_hosts
clap_list=$(run "$hosts/claphost.exe" --list)
vst3_list=$(run "$hosts/vst3host.exe" --list)
for id in com.zvktech.leveller.sidechain com.zvktech.leveller.mono com.zvktech.leveller.stereo; do
  grep -qF "Common Files\\CLAP" <<<"$(grep -P "\t$id\t$version\t" <<<"$clap_list")" \
    || fail "claphost.exe does not find $id $version in Common Files: $clap_list"
  got=$(run "$hosts/claphost.exe" "$id" | cut -f2)
  [[ $got == "${expected[clap:$id]}" ]] || fail "$id: $got under Wine, ${expected[clap:$id]} on Linux"
done
pass "claphost.exe finds the three CLAP plugins in Common Files\\CLAP, the Linux bits"
count=0
while IFS=$'\t' read -r bundle name said; do
  [[ $bundle == *"Common Files\\VST3"* && $said == "$version" ]] || fail "vst3host.exe: $bundle $name $said"
  got=$(run "$hosts/vst3host.exe" "$name" | cut -f2)
  [[ $got == "${expected[vst3:$name]}" ]] || fail "$name: $got under Wine, ${expected[vst3:$name]} on Linux"
  count=$((count + 1))
done <<<"$vst3_list"
((count == 3)) || fail "vst3host.exe lists $count processors: $vst3_list"
pass "vst3host.exe finds the three VST3 processors in Common Files\\VST3, the Linux bits"

# The uninstaller copies itself away and returns at once; its copy removes
# the files.
run "$program_files/zvktech/uninstall.exe" /S > /dev/null || fail "the silent uninstall failed"
for _ in $(seq 120); do
  [[ -e "$program_files/zvktech" ]] || break
  sleep 0.5
done
left=$(find "$program_files" | sort | comm -13 "$work/before" -)
[[ -z $left ]] || fail "left after the silent uninstall: $left"
if run reg query "$key" > /dev/null; then fail "the uninstall entry is still there"; fi
pass "the silent uninstall leaves Program Files and the registry as they were"
echo "$passed passed, 0 failed"
