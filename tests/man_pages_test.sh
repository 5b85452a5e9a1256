#!/usr/bin/env bash
# The tools' manual pages render with man-db's `man -l` (as the README
# shows it) without a warning from groff, each with its NAME and SYNOPSIS.
#   man_pages_test.sh PAGE...
set -euo pipefail
command -v man > /dev/null || { echo "FAIL: no man (Debian: man-db; make deps installs it)"; exit 1; }
checked=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [[ -z $warnings ]] || { echo "FAIL: $page: $warnings"; exit 1; }
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^$section" <<<"$text" || { echo "FAIL: $page has no $section"; exit 1; }
  done
  checked=$((checked + 1))
done
echo "$checked passed, 0 failed"
