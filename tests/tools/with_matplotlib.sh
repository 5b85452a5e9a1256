#!/usr/bin/env bash
# Runs the given command when Debian's Python has matplotlib; otherwise says
# so and exits 77, which ctest counts as skipped (SKIP_RETURN_CODE).
#   with_matplotlib.sh COMMAND [ARG]...
if ! /usr/bin/python3 -c 'import matplotlib.pyplot' 2>/dev/null; then
  echo "SKIP: /usr/bin/python3 has no matplotlib (Debian: python3-matplotlib; make test installs it)"
  exit 77
fi
exec "$@"
