#!/usr/bin/env bash
# Runs the command when PROGRAM is installed; otherwise says which Debian
# package brings it and exits 77, which ctest counts as skipped
# (SKIP_RETURN_CODE), so that a test is registered whatever the machine had
# when the build was configured.
#   with_program.sh PROGRAM PACKAGE COMMAND [ARG]...
program=$1 package=$2
shift 2
if [[ ! -x $program ]]; then
  echo "SKIP: $program is not installed (Debian: $package; make test installs it)"
  exit 77
fi
exec "$@"
