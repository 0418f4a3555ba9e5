#!/bin/sh
# Builds tiltpan.ko with Kbuild against the installed Debian kernel headers and fails on
# any compiler or modpost warning. The kernel version comes from the headers' folder,
# never from the running kernel; the module's version is given as DKMS gives it.
# Usage: kbuild_check.sh <motor source dir> <work dir> <version>
set -eu
src=$1
work=$2
version=$3
headers=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | head -n 1 || true)
# Without installed headers, those tools/vm-kernels unpacks under build/vm.
if [ -z "$headers" ] && unpacked=$("$src/../tools/vm-kernels" 6.1-amd64 2>/dev/null); then
  headers=$(echo "$unpacked" | awk '{ print $2 "/usr/src/linux-headers-" $3 "-amd64" }')
fi
if [ -z "$headers" ]; then
  if [ "${CI:-}" = true ]; then
    echo "kbuild: linux-headers-amd64 is not installed" >&2
    exit 1
  fi
  echo "kbuild: skipped, linux-headers-amd64 is not installed"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/uapi"
cp "$src"/Kbuild "$src"/*.c "$src"/*.h "$work"/
cp "$src"/uapi/*.h "$work/uapi/"
log=$work/build.log
if ! make -C "$headers" M="$work" TILTPAN_VERSION="$version" modules >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
if grep -Ei 'warning|error' "$log"; then
  echo "kbuild: the build printed warnings" >&2
  exit 1
fi
test -f "$work/tiltpan.ko"
info=$(modinfo "$work/tiltpan.ko")
echo "$info" | grep -qx 'license: *GPL v2'
echo "$info" | grep -qx 'description: *STEPMOTOR driver'
echo "$info" | grep -qx 'author: *vexo developers'
echo "$info" | grep -qx "version: *$version"
# every parameter with its description: "parm: NAME:meaning (default ...) (type)"
test "$(echo "$info" | grep -c '^parm: *CONFIG_[XY]_MOTOR_[A-Z_]*:.* ([a-z0-9 ]*) ([a-z]*)$')" -eq 38
echo "kbuild: tiltpan.ko built without warnings against $(basename "$headers")"
