#!/bin/sh
# Builds the API reference as the `docs` target does and fails on any warning: an
# exported function, record or field without its comment, or a malformed comment.
# Usage: check_reference.sh <Doxyfile> <output dir>
set -u
. "$(dirname "$0")/../../tests/support/prerequisite.sh"
doxyfile=$1 out=$2
command -v doxygen >/dev/null || missing_prerequisite "doxygen not found: install doxygen"
rm -rf "$out"
warnings=$(doxygen "$doxyfile" 2>&1)
status=$?
[ -n "$warnings" ] && printf '%s\n' "$warnings"
[ $status -eq 0 ] && [ -z "$warnings" ] && [ -f "$out/html/index.html" ] || exit 1
echo "API reference: $out/html/index.html"
