#!/bin/sh
# Instructions per step of the tiltpan step routine: callgrind counts everything run
# inside the timer's expiry handler (step_timer_expired, which runs motor_step) over one
# 10,000-step move on the test kernel, and the figure is split into the module's own
# code and the test kernel's stand-ins it calls (GPIO log, timer forward).
# Usage: bench/tiltpan/step_cost.sh [build dir, default build/release] [counts file]
# With a counts file, the figures also go there as lines "step <all it runs>" and
# "step-module <the module itself>" (the file is written anew); where the tool is not
# built, the file is left out and the table says so.
set -eu
build=${1:-build/release}
counts=${2:-}
tool=$build/bench/tiltpan/tiltpan_step_cost
if ! test -x "$tool"; then
  echo "build $tool first (cmake --preset release && cmake --build --preset release --target tiltpan_step_cost)" >&2
  [ -n "$counts" ] && exit 0
  exit 1
fi
[ -n "$counts" ] || counts=/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --toggle-collect=step_timer_expired --callgrind-out-file="$out/cg" \
  "$tool" >"$out/run.log" 2>&1
callgrind_annotate --threshold=100 "$out/cg" >"$out/annotate.txt"
awk -v steps=10000 -v counts="$counts" '
  /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
  /tiltpan_sim\.so\]/ { gsub(",", "", $1); module += $1 }
  END {
    printf "one timer expiry, all it runs: %.1f instructions per step\n", total / steps
    printf "  of which the module itself: %.1f instructions per step\n", module / steps
    printf "  the test kernel stand-ins:  %.1f instructions per step\n", (total - module) / steps
    printf "step %.1f\nstep-module %.1f\n", total / steps, module / steps > counts
  }' "$out/annotate.txt"
