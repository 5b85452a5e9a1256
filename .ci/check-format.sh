#!/usr/bin/env bash
# Fails on any C or C++ line of the tree that differs from .clang-format.
# engine/tables/ is written by the bank's design script and keeps its own
# layout (its .clang-format turns formatting off).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | grep -v '^engine/tables/')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files in the project's format"
