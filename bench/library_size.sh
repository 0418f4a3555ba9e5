#!/bin/sh
# The camera's library, as the product-armhf preset builds it: the bytes of its text (code
# and read-only data, as size(1) counts them), written as "library-text N" to the counts
# file for bench/comparison_table.py. The library is only measured, never run here.
# Usage: library_size.sh <product-armhf build directory> <counts file>
set -eu
build=$1 counts=$2
library=$build/libvexo.so
if [ ! -e "$library" ]; then
  echo "library_size.sh: $library is missing (./dev bench builds it)" >&2
  exit 0
fi
text=$(arm-linux-gnueabihf-size "$library" | awk 'NR == 2 { print $1 }')
echo "library-text $text" >"$counts"
echo "libvexo for the camera (product-armhf): $text bytes of text"
