#!/bin/sh
# Compares a built libvexo with the ABI baseline kept in the tree: every exported
# function, the types of its parameters and results, and the layout of every record they
# reach. Any difference fails, added functions included, until the baseline is made
# again on purpose (tools/abi-baseline) in the same commit as the change.
# Usage: check_abi.sh <baseline.abi> <libvexo.so>
set -u
. "$(dirname "$0")/../support/prerequisite.sh"
baseline=$1 lib=$2
command -v abidiff >/dev/null || missing_prerequisite "abidiff not found: install abigail-tools"
report=$(abidiff "$baseline" "$lib" 2>&1)
status=$?
if [ $status -ne 0 ]; then
  printf '%s\n' "$report"
  echo "the ABI of $lib differs from $baseline (abidiff exit $status);"
  echo "if the change is meant, run tools/abi-baseline and commit the new baseline with it"
  exit 1
fi
echo "ABI: $lib matches $baseline"
