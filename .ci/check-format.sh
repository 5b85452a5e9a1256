#!/usr/bin/env bash
# Fails on any C or C++ line of the tree that differs from .clang-format.
# engine/tables/ and adapter/tables/ are written by the design scripts and
# keep their own layout (their .clang-format turns formatting off).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | grep -v -E '^(engine|adapter)/tables/')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files in the project's format"
