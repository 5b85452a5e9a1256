#!/usr/bin/env bash
# The Python package as a wheel, offline, in fresh virtual environments of
# Debian's Python (with its numpy, pytest and friends as system packages):
#   1. pip install . , then the package's whole test suite against it;
#   2. python3 -m build --wheel --no-isolation, the wheel's contents, and that
#      wheel installed into a second environment and used.
# Nothing may come from an index: pip gets none.
#   bash .ci/wheel-check.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (wheel): $*" >&2; exit 1; }
version=$(dpkg-parsechangelog -S Version)
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
unset PIP_FIND_LINKS PYTHONPATH

# The tools the tests compare with, from a build of this tree.
build=$root/build-ci-wheel
cmake -S "$root" -B "$build" -G Ninja -DZVK_WERROR=ON > "$work/configure.log" \
  || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$build" --target zvk-process zvk-test-signal zvk_batch_corpus > "$work/build.log" \
  || { cat "$work/build.log"; fail "build"; }

rm -rf build-python
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install . > "$work/pip.log" 2>&1 || { cat "$work/pip.log"; fail "pip install ."; }
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
read -r said < <(cd / && "$work/venv/bin/python" -c 'import zvktech; print(zvktech.__version__)')
[[ $said == "$version" ]] || fail "the installed package says version $said"
echo "ok: pip install . into a fresh environment: $site/zvktech, version $said"

(cd "$work" && ZVK_EXPECT_PACKAGE_IN="$site" ZVK_PROCESS="$build/tools/process/zvk-process" \
  ZVK_TEST_SIGNAL="$build/tests/support/zvk-test-signal" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python") \
  || fail "the tests against the installed package"
echo "ok: the Python tests pass against the package pip installed"

rm -rf build-python
/usr/bin/python3 -m venv --system-site-packages "$work/build-venv"
"$work/build-venv/bin/python" -m build --wheel --no-isolation --outdir "$work/dist" \
  > "$work/build-wheel.log" 2>&1 || { cat "$work/build-wheel.log"; fail "python3 -m build"; }
wheels=("$work"/dist/zvktech-"$version"-cp3*-linux_x86_64.whl)
[[ -f ${wheels[0]} ]] || fail "no zvktech-$version wheel in: $(ls "$work/dist")"
contents=$(/usr/bin/python3 -m zipfile -l "${wheels[0]}")
for file in zvktech/__init__.py zvktech/__init__.pyi zvktech/py.typed zvktech/batch.py \
  "zvktech/_zvktech.cpython-" "zvktech-$version.dist-info/LICENSE"; do
  grep -qF "$file" <<<"$contents" || fail "the wheel has no $file"
done
/usr/bin/python3 -m zipfile -e "${wheels[0]}" "$work/unpacked"
grep -qx "License: MIT" "$work/unpacked/zvktech-$version.dist-info/METADATA" \
  || fail "the wheel's metadata names no MIT licence"
/usr/bin/python3 -m venv --system-site-packages "$work/use-venv"
"$work/use-venv/bin/pip" install "${wheels[0]}" > "$work/pip2.log" 2>&1 \
  || { cat "$work/pip2.log"; fail "pip install of the built wheel"; }
(cd / && "$work/use-venv/bin/python" -c '
import numpy as np, zvktech
out = zvktech.Processor(48000).process(np.zeros(4800, np.float32), flush=True)
assert len(out) == 4800 and zvktech.__file__.startswith(__import__("sys").prefix), zvktech.__file__
') || fail "the built wheel, installed, does not work"
echo "ok: python3 -m build --wheel --no-isolation: $(basename "${wheels[0]}"), installed and used"
rm -rf build-python
echo "3 passed, 0 failed"
