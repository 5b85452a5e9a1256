#!/usr/bin/env bash
# The layers' include rule: calls go one way (host, interface, adapter,
# engine) and every front end stands on the host layer, never on another
# front end. A front end's files may be included by the front end itself,
# its own tests and the benchmarks; the host layer includes no front end,
# and the module (engine, adapter, interface, platform) nothing above it.
#   tests/check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# front end folder -> the folders whose files may include it
declare -A allowed=(
  [tools/process]="tools/process tests/tools bench"
  [tools/live]="tools/live tests/live tests/realtime bench"
  [python]="python tests/python bench"
  [plugins]="plugins tests/plugins tests/daw tests/realtime bench"
  [wasm]="wasm tests/web bench"
)
module="engine adapter interface platform include"

# The tracked sources, or every source below the folder outside a checkout.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard '*.c' '*.cc' '*.h' '*.cpp'
  else
    find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||'
  fi
}

violations=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
  for front in "${!allowed[@]}"; do
    [[ $target == "$front/"* ]] || continue
    ok=0
    for dir in ${allowed[$front]}; do [[ $file == "$dir/"* ]] && ok=1; done
    if ((!ok)); then echo "$file includes $target (front end $front)"; violations=1; fi
  done
  for dir in $module host; do
    [[ $file == "$dir/"* ]] || continue
    case $target in
      tools/* | python/* | plugins/* | tests/*)
        echo "$file includes $target (the $dir layer includes no front end)"; violations=1 ;;
      host/*)
        [[ $dir == host ]] || { echo "$file includes $target (the module is below the host layer)"; violations=1; } ;;
    esac
  done
done < <(sources | xargs grep -H '^#include "' || true)

((violations == 0)) && echo "layers: every include goes one way"
exit "$violations"
