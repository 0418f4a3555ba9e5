#!/bin/sh
# Renders each manual page as man(1) would and fails on anything it says on standard
# error: man --warnings exits 0 even when it warns.
# Usage: check_pages.sh <page>...
set -u
. "$(dirname "$0")/../../tests/support/prerequisite.sh"
if [ $# -eq 0 ] || ! command -v man >/dev/null; then
  missing_prerequisite "no pages were made, or man is missing: install scdoc and man-db"
fi
status=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ] || [ ! -s "$page" ]; then
    echo "$page:"; printf '%s\n' "$warnings"; status=1
  else
    echo "$page: renders cleanly"
  fi
done
exit $status
