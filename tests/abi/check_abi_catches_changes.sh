#!/bin/sh
# The ABI check must fail on a changed record field and on a changed parameter type:
# a baseline is made from the fixture library as it is, with the options
# tools/abi-baseline uses, and the check is run against the two changed builds.
# Usage: check_abi_catches_changes.sh <check_abi.sh> <fixture headers dir> <base.so>
#        <field-changed.so> <param-changed.so>
set -u
. "$(dirname "$0")/../support/prerequisite.sh"
check=$1 headers=$2 base=$3 field=$4 param=$5
command -v abidw >/dev/null || missing_prerequisite "abidw not found: install abigail-tools"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
abidw --headers-dir "$headers" --no-corpus-path --no-show-locs "$base" >"$dir/base.abi" || exit 1

status=0
sh "$check" "$dir/base.abi" "$base" >"$dir/same.txt" ||
  { cat "$dir/same.txt"; echo "the unchanged library was refused"; status=1; }
for case in "field:$field:len" "parameter:$param:parameter 2"; do
  what=${case%%:*} rest=${case#*:}
  lib=${rest%%:*} name=${rest#*:}
  if sh "$check" "$dir/base.abi" "$lib" >"$dir/out.txt"; then
    echo "a changed $what passed the check"; status=1
  elif ! grep -q "$name" "$dir/out.txt"; then
    cat "$dir/out.txt"; echo "the report on a changed $what does not name '$name'"; status=1
  else
    echo "changed $what: refused, report names '$name'"
  fi
done
exit $status
