#!/usr/bin/env bash
# Each manual page renders with man's warnings on and gives none: groff's complaints about a
# page go to standard error while the page itself still renders.
# Usage: manual_pages_test.sh <man> <page>...
set -euo pipefail
man=$1
shift
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -l "$page" 2>&1 >/dev/null) ||
    { echo "FAIL: man could not render $page" >&2; status=1; }
  if [ -n "$warnings" ]; then
    echo "FAIL: $page renders with warnings:" >&2
    echo "$warnings" >&2
    status=1
  fi
done
exit "$status"
