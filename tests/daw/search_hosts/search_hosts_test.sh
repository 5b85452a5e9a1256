#!/usr/bin/env bash
# claphost and vst3host find the plugins in ~/.clap and ~/.vst3 with no
# path variable, read the release's version from each, and the CLAP and
# VST3 builds of each plugin give the same bits.
#   search_hosts_test.sh CLAPHOST VST3HOST CLAP_DIR VST3_BUNDLE VERSION
set -euo pipefail
claphost=$1 vst3host=$2 clap_dir=$3 bundle=$4 version=$5
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$home/.clap" "$home/.vst3"
ln -s "$clap_dir"/*.clap "$home/.clap/"
ln -s "$bundle" "$home/.vst3/"
export HOME=$home
unset CLAP_PATH

# Nothing outside the home directory may answer for the build (an installed
# copy in /usr/lib would): every line found must be one of ours from $home.
clap_list=$("$claphost" --list | grep -F "$home/") || fail "claphost finds nothing in ~/.clap"
vst3_list=$("$vst3host" --list | grep -F "$home/") || fail "vst3host finds nothing in ~/.vst3"
for id in com.zvktech.leveller.sidechain com.zvktech.leveller.mono com.zvktech.leveller.stereo; do
  grep -qP "\t$id\t$version\t" <<<"$clap_list" || fail "claphost: no $id $version in: $clap_list"
done
[[ $(grep -c -P "\t$version\$" <<<"$vst3_list") == 3 ]] || fail "vst3host: not three processors of $version: $vst3_list"

# Each VST3 processor against the CLAP plugin of the same variant.
checked=0
while IFS=$'\t' read -r _ name _; do
  case $name in
    *sidechain*) id=com.zvktech.leveller.sidechain ;;
    *mono*) id=com.zvktech.leveller.mono ;;
    *stereo*) id=com.zvktech.leveller.stereo ;;
    *) fail "vst3host lists an unknown processor '$name'" ;;
  esac
  clap=$("$claphost" "$id" | cut -f2)
  vst3=$("$vst3host" "$name" | cut -f2)
  [[ $clap == "$vst3" ]] || fail "$name: CLAP gives $clap, VST3 $vst3"
  checked=$((checked + 1))
done <<<"$vst3_list"
# A plugin that is not there is an error, not an empty result.
if "$claphost" com.example.absent 2>/dev/null; then fail "claphost runs an absent plugin"; fi
if "$vst3host" absent 2>/dev/null; then fail "vst3host runs an absent processor"; fi
echo "$checked passed, 0 failed"
