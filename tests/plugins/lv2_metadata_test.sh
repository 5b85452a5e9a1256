# lilv sees both plugins with the reference as a sidechain, and the bundle's
# Turtle is valid against the LV2 schemas Debian's lv2-dev installs.
source "$(dirname "$0")/host_test_lib.sh"
need lv2info; need sord_validate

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

# The schemas are the vocabularies lv2-dev installs, not every bundle
# under /usr/lib/lv2: another package's plugins are not ours to validate.
schemas="$(dpkg-query -L lv2-dev 2>/dev/null | grep '^/usr/lib/lv2/.*\.ttl$' || true)"
[ -n "$schemas" ] || fail "no LV2 schemas from lv2-dev under /usr/lib/lv2"
# shellcheck disable=SC2086
sord_validate $schemas "$LV2_PATH"/zvktech.lv2/*.ttl > validate.txt 2>&1 \
  || { cat validate.txt; fail "sord_validate failed"; }
grep -q "Found 0 errors" validate.txt || { cat validate.txt; fail "sord_validate found errors"; }
echo "lv2info: sidechain on port 0 only; sord_validate: $(tail -1 validate.txt)"
