#!/bin/sh
# Installs the build into a temporary prefix (library, headers, tiltpanctl, the module's
# DKMS source) and builds a consumer against it twice: with find_package(vexo) and with
# pkg-config. Both must run.
# Usage: check_install.sh <build dir> <source dir of the consumer> <C compiler>
set -eu
build=$1 consumer=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/vexo/vexo.h include/tiltpan/tiltpan_ioctl.h lib/pkgconfig/vexo.pc \
         lib/cmake/vexo/vexoConfig.cmake bin/tiltpanctl; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix"/lib/libvexo.so.* "$prefix"/src/tiltpan-*/dkms.conf >/dev/null

cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/pc-consumer" "$consumer/main.c" $(pkg-config --cflags --libs vexo) \
  -Wl,-rpath,"$prefix/lib"
"$work/pc-consumer"
