#!/bin/sh
# Installs the build into a temporary prefix (library, headers, the tools, the module's
# DKMS source) and builds a consumer against it twice: with find_package(vexo) and with
# pkg-config. Both must run. The package accepts the version it is, refuses another
# minor version while the major one is 0, and refuses components, which it has none of.
# The installed tools run from the prefix without LD_LIBRARY_PATH, wherever it lies.
# Usage: check_install.sh <build dir> <source dir of the consumer> <C compiler> <version>
set -eu
build=$1 consumer=$2 cc=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in include/vexo/vexo.h include/tiltpan/tiltpan_ioctl.h "$libdir/pkgconfig/vexo.pc" \
         "$libdir/cmake/vexo/vexoConfig.cmake" bin/tiltpanctl bin/vexo; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix/$libdir"/libvexo.so.* "$prefix"/src/tiltpan-*/dkms.conf >/dev/null

# The tools, moved with their prefix to a place the build never knew.
mv "$prefix" "$work/moved"
prefix=$work/moved
"$prefix/bin/tiltpanctl" --version | grep -qx "tiltpanctl $version" ||
  { echo "the installed tiltpanctl does not run"; exit 1; }
"$prefix/bin/vexo" crc16 "$consumer/main.c" >/dev/null ||
  { echo "the installed vexo does not run"; exit 1; }

configure() {
  cmake -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_BUILD_RPATH="$prefix/$libdir" "$@" >"$work/configure.log" 2>&1
}
for refused in "-DVEXO_WANTED=0.0" "-DVEXO_WANTED=0.2" "-DVEXO_WANTED=1.0" \
               "-DVEXO_COMPONENTS=extras"; do
  rm -rf "$work/cmake"
  if configure "$refused"; then
    echo "find_package(vexo) accepted $refused"
    exit 1
  fi
done
rm -rf "$work/cmake"
configure "-DVEXO_WANTED=$version" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cc" -std=c99 -o "$work/pc-consumer" "$consumer/main.c" $(pkg-config --cflags --libs vexo) \
  -Wl,-rpath,"$prefix/$libdir"
"$work/pc-consumer"
