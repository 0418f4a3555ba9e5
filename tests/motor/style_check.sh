#!/bin/sh
# Runs the kernel's checkpatch.pl --strict over every source of the module. The only
# findings let through are the ones its fixed names, messages and targets force:
# messages at the default level stay printk(KERN_DEFAULT ...) or, where a caller's input
# triggers them, printk_ratelimited(KERN_DEFAULT ...) (PREFER_PR_LEVEL), the
# text "motor_action unknown type" names a function (EMBEDDED_FUNCTION_NAME), the move
# work and the dump poll every millisecond (MSLEEP), one source serves kernels 4.19 to
# 6.12 (LINUX_VERSION_CODE, and CONSTANT_COMPARISON, which takes the version code for a
# constant), and the parameters of an axis are declared by one macro, AXIS_PARAMS in
# module.c, whose declarations at file scope cannot sit in a do - while loop and which
# names the axis in each of them (MULTISTATEMENT_MACRO_USE_DO_WHILE and MACRO_ARG_REUSE
# on its first line only). The ioctl header is left out: it is the programs' public
# header too and follows the project's conventions for those. The script comes from
# Debian's linux-source-6.1 package.
# Usage: style_check.sh <motor source dir> <work dir>
set -eu
src=$1
work=$2
tarball=/usr/src/linux-source-6.1.tar.xz
if [ ! -f "$tarball" ]; then
  if [ "${CI:-}" = true ]; then
    echo "style: linux-source-6.1 is not installed" >&2
    exit 1
  fi
  echo "style: skipped, linux-source-6.1 is not installed"
  exit 0
fi
script=$work/linux-source-6.1/scripts/checkpatch.pl
if [ ! -f "$script" ]; then
  mkdir -p "$work"
  tar -xJf "$tarball" -C "$work" linux-source-6.1/scripts/checkpatch.pl \
    linux-source-6.1/scripts/spelling.txt linux-source-6.1/scripts/const_structs.checkpatch
fi
axis_params=$(grep -n '^#define AXIS_PARAMS(' "$src/module.c" | cut -d: -f1)
status=0
for file in "$src"/*.c "$src"/*.h; do
  perl "$script" --no-tree --strict --terse --show-types --quiet \
    --ignore MSLEEP,LINUX_VERSION_CODE,CONSTANT_COMPARISON -f "$file" >"$work/found" 2>&1 || true
  if grep -v -e '^total:' -e 'PREFER_PR_LEVEL:.*pr_default\(_ratelimited\)\?(' \
      -e "EMBEDDED_FUNCTION_NAME:.* to using 'motor_action'" \
      -e "/module\.c:$axis_params: ERROR:MULTISTATEMENT_MACRO_USE_DO_WHILE:" \
      -e "/module\.c:$axis_params: CHECK:MACRO_ARG_REUSE:" "$work/found"; then
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "style: checkpatch --strict is clean"
exit "$status"
