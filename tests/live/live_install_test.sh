# The user unit as make install writes it: under the prefix given at install
# time (not the one configured), DESTDIR honoured, starting the installed
# zvk-live quietly.
#   bash tests/live/live_install_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for prefix in /usr /opt/zvk; do
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" > /dev/null
  unit="$stage$prefix/lib/systemd/user/zvk-live.service"
  [ -f "$unit" ] || fail "no unit at $unit"
  [ -x "$stage$prefix/bin/zvk-live" ] || fail "no zvk-live in $prefix/bin"
  grep -qx "ExecStart=$prefix/bin/zvk-live -q" "$unit" \
    || fail "the unit for $prefix starts: $(grep ExecStart "$unit")"
done
echo "zvk-live install: ok"
