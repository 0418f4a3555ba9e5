#!/bin/sh
# Counts instructions per byte, per input sample or per timer added with callgrind, which is exact on a
# noisy machine. Usage: count_instructions.sh <instruction_count binary> <compiler name>
set -eu
program=$1 compiler=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

per_unit() {
  units=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$dir/$1.out" \
          "$program" "$1" 2>"$dir/$1.log")
  total=$(sed -n 's/^totals: *//p' "$dir/$1.out")
  awk -v t="$total" -v u="$units" 'BEGIN { printf "%.2f", t / u }'
}

printf '\ninstructions per unit, callgrind (library and program built by %s)\n' "$compiler"
printf '%-40s %10s %10s\n' "what" "ours" "peer"
printf '%-40s %10s %10s\n' "checksum, 64 KiB, per byte (16-bit loop)" "$(per_unit checksum)" "$(per_unit checksum16)"
printf '%-40s %10s %10s\n' "crc16, 64 KiB, per byte (byte table)" "$(per_unit crc16)" "$(per_unit crc16table)"
printf '%-40s %10s %10s\n' "doubling, per input sample (speexdsp q0)" "$(per_unit double)" "$(per_unit speex)"
printf '%-40s %10s %10s\n' "timer add among 10,000 (uv_timer_start)" "$(per_unit timeradd)" "$(per_unit uvtimer)"
