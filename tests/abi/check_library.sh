#!/bin/sh
# Checks libvexo's dynamic interface: the defined dynamic symbols are exactly the
# exported list, and the only NEEDED entries are libc and the loader.
# Usage: check_library.sh <libvexo.so> <expected list> <nm> <readelf>
set -eu
lib=$1 expected=$2 nm=$3 readelf=$4
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT

# Version nodes show up as absolute symbols; they are not part of the interface.
"$nm" -D --defined-only --format=posix "$lib" | awk '$2 != "A" { sub(/@.*/, "", $1); print $1 }' |
  sort -u >"$actual"
if ! sort -u "$expected" | diff -u - "$actual"; then
  echo "exported symbols differ from $expected (- expected, + exported)"
  exit 1
fi

status=0
for needed in $("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case $needed in
    libc.so.*|ld-linux*.so.*) ;;
    *) echo "unexpected NEEDED entry: $needed"; status=1 ;;
  esac
done
"$readelf" -d "$lib" | grep -q '(SONAME).*\[libvexo\.so\.[0-9]*\]' || { echo "no SONAME"; status=1; }
[ $status -eq 0 ] && echo "exports: $(wc -l <"$actual") names, NEEDED: libc only"
exit $status
