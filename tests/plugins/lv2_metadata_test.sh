# lilv sees the three plugins with the reference as a sidechain, and the bundle's
# Turtle is valid against the LV2 schemas Debian's lv2-dev installs. Each
# names its maintainer (a host files the plugins under the vendor), and no
# LV2 plugin shares its name with a LADSPA one (a host that lists both
# formats together could not tell them apart).
source "$(dirname "$0")/host_test_lib.sh"
need lv2info; need sord_validate; need sordi; need analyseplugin

plugins="$(lv2ls)"
grep -qx "urn:zvktech:sidechain" <<< "$plugins" || fail "lv2ls does not list urn:zvktech:sidechain"
grep -qx "urn:zvktech:mono" <<< "$plugins" || fail "lv2ls does not list urn:zvktech:mono"

lv2info urn:zvktech:sidechain > sidechain.txt
# The reference port (index 0) carries isSideChain; no other port does.
awk '/^\tPort /{port=$2} /isSideChain/{print port}' sidechain.txt > sidechain_ports.txt
[ "$(cat sidechain_ports.txt)" = "0:" ] || fail "isSideChain on ports: $(cat sidechain_ports.txt)"
grep -q "Symbol:      reference" sidechain.txt || fail "no port with the symbol reference"
grep -q "hardRTCapable" sidechain.txt || fail "hardRTCapable is not declared"
lv2info urn:zvktech:mono > mono.txt
! grep -q "isSideChain" mono.txt || fail "the mono plugin has a sidechain port"
[ "$(grep -c "Symbol:" mono.txt)" = 17 ] || fail "the mono plugin does not have 17 ports"
# The stereo plugin: a two-channel sidechain on ports 0 and 1, each of
# which a host may leave unconnected, then the main pair and the output pair.
grep -qx "urn:zvktech:stereo" <<< "$plugins" || fail "lv2ls does not list urn:zvktech:stereo"
lv2info urn:zvktech:stereo > stereo.txt
awk '/^\tPort /{port=$2} /isSideChain/{print port}' stereo.txt | tr '\n' ' ' > stereo_sidechain.txt
[ "$(cat stereo_sidechain.txt)" = "0: 1: " ] || fail "stereo isSideChain on ports: $(cat stereo_sidechain.txt)"
awk '/^\tPort /{port=$2} /connectionOptional/{print port}' stereo.txt | tr '\n' ' ' > stereo_optional.txt
[ "$(cat stereo_optional.txt)" = "0: 1: " ] || fail "stereo optional ports: $(cat stereo_optional.txt)"
[ "$(grep -c "Symbol:" stereo.txt)" = 21 ] || fail "the stereo plugin does not have 21 ports"

names=()
for uri in urn:zvktech:sidechain urn:zvktech:mono urn:zvktech:stereo; do
  name="$(lv2info "$uri" | sed -n 's/^\tName: *//p')"
  [ -n "$name" ] || fail "$uri has no name"
  names+=("$name")
  # The maintainer is a node with a foaf:name: what lilv gives as the author.
  sordi "$LV2_PATH/zvktech.lv2/zvktech.ttl" > triples.nt
  node="$(awk -v s="<$uri>" '$1 == s && $2 == "<http://usefulinc.com/ns/doap#maintainer>" {print $3}' triples.nt)"
  [ -n "$node" ] || fail "$uri names no doap:maintainer"
  awk -v s="$node" '$1 == s && $2 == "<http://xmlns.com/foaf/0.1/name>"' triples.nt | grep -q '"zvktech"' \
    || fail "$uri: the maintainer has no foaf:name \"zvktech\""
done
while IFS= read -r name; do names+=("$name"); done \
  < <(analyseplugin "$LADSPA_PATH/zvktech.so" | sed -n 's/^Plugin Name: "\(.*\)"$/\1/p')
[ "${#names[@]}" = 5 ] || fail "expected 3 LV2 and 2 LADSPA names, found: ${names[*]}"
duplicates="$(printf '%s\n' "${names[@]}" | sort | uniq -d)"
[ -z "$duplicates" ] || fail "LV2 and LADSPA plugins share a name: $duplicates"

# The schemas are the vocabularies lv2-dev installs, not every bundle
# under /usr/lib/lv2: another package's plugins are not ours to validate.
schemas="$(dpkg-query -L lv2-dev 2>/dev/null | grep '^/usr/lib/lv2/.*\.ttl$' || true)"
[ -n "$schemas" ] || fail "no LV2 schemas from lv2-dev under /usr/lib/lv2"
# shellcheck disable=SC2086
sord_validate $schemas "$LV2_PATH"/zvktech.lv2/*.ttl > validate.txt 2>&1 \
  || { cat validate.txt; fail "sord_validate failed"; }
grep -q "Found 0 errors" validate.txt || { cat validate.txt; fail "sord_validate found errors"; }
echo "lv2info: sidechain on port 0 only; sord_validate: $(tail -1 validate.txt)"
