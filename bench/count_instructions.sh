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

# The ring hand-over: one writer and four cursors in one thread, 64-byte units; the peer is
# the copying queue doing the same hand-over. Reservations are counted on their own.
ring_rows() {
  printf '%-40s %10s %10s\n' "ring hand-over, 64 slots, per unit (queue)" "$(per_unit ring64)" "$(per_unit queue64)"
  printf '%-40s %10s %10s\n' "ring hand-over, 1024 slots, per unit" "$(per_unit ring1024)" "-"
  printf '%-40s %10s %10s\n' "ring reservation, 64 slots" "$(per_unit ringreserve64)" "-"
  printf '%-40s %10s %10s\n' "ring reservation, 1024 slots" "$(per_unit ringreserve1024)" "-"
}
ring_rows
