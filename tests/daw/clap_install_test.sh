#!/usr/bin/env bash
# make install's CLAP plugins: all three in PREFIX/lib/clap, each exporting
# clap_entry and nothing else.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$BUILD_DIR" --prefix "$work/prefix" > "$work/install.log"
for plugin in zvktech-sidechain zvktech-mono zvktech-stereo; do
  file="$work/prefix/lib/clap/$plugin.clap"
  [[ -f $file ]] || { echo "FAIL: $file not installed"; exit 1; }
  exports=$(nm -D --defined-only "$file" | awk '{print $3}' | grep -v '^$')
  [[ $exports == clap_entry ]] || { echo "FAIL: $plugin exports: $exports"; exit 1; }
done
echo "1 passed, 0 failed"
