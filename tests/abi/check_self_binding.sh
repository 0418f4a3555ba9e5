#!/bin/sh
# Checks that libvexo's calls to its own exported functions are bound inside it: no
# dynamic relocation (JUMP_SLOT, GLOB_DAT or any other) names a function the library
# defines, so a program's function of the same name never receives them. Exported data
# is the other way, one object with the program's copy: its relocations stay, and
# abi_own_names_test checks that the program and the library share it.
# Usage: check_self_binding.sh <libvexo.so> <readelf>
set -eu
lib=$1 readelf=$2
defined=$(mktemp)
trap 'rm -f "$defined"' EXIT

# What the library defines and exports, "FUNC name" or "OBJECT name" (version nodes are ABS).
"$readelf" -W --dyn-syms "$lib" |
  awk '($4 == "FUNC" || $4 == "OBJECT") && $7 != "UND" && $7 != "ABS" {
         sub(/@.*/, "", $8); print $4, $8 }' | sort -u >"$defined"
grep -q '^FUNC ' "$defined" || { echo "no exported functions found in $lib"; exit 1; }

# Relocation lines: offset, info, type, symbol value, symbol name (with its version).
"$readelf" -rW "$lib" | awk -v list="$defined" '
  BEGIN { while ((getline line < list) > 0) { split(line, f, " "); type[f[2]] = f[1]; if (f[1] == "FUNC") functions++ } }
  $3 ~ /^R_/ && NF >= 5 {
    name = $5; sub(/@.*/, "", name)
    if (type[name] == "FUNC") { print "  " $3 " " name; bound++ }
    else if (type[name] == "OBJECT") data++
    else if ($3 ~ /JUMP_SLOT|GLOB_DAT/) others++
  }
  END {
    if (bound) { print bound " relocations send the library'"'"'s calls to itself through the dynamic linker"; exit 1 }
    printf "self-binding: no relocation against the %d exported functions; %d against exported data, %d JUMP_SLOT/GLOB_DAT against the C library\n", functions, data, others
  }'
