#!/bin/sh
# Compiles every ```c block of README.md as a C99 program against the headers and links it
# with libvexo, so the examples a reader copies keep working.
# Usage: check_readme_examples.sh <README.md> <include dir> <libvexo.so> <C compiler>
set -eu
readme=$1 include=$2 lib=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" '
  /^```c$/ { n++; file = dir "/example" n ".c"; inside = 1; next }
  /^```/ { inside = 0; next }
  inside { print > file }
' "$readme"
count=0
for example in "$work"/example*.c; do
  [ -e "$example" ] || break
  "$cc" -std=c99 -Wall -Wextra -Werror -I"$include" "$example" "$lib" -lpthread -o "${example%.c}"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no C examples found in $readme"; exit 1; }
echo "README: $count C example(s) compile and link"
