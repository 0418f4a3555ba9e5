#!/bin/sh
# Counts instructions per byte, per input sample, per timer added or per unit handed over
# with callgrind, which is exact on a noisy machine, and prints them beside the peer's.
# Usage: count_instructions.sh <instruction_count binary> <compiler name> [counts file]
# With a counts file, every count also goes there as a line "<case> <instructions per
# unit>" (the file is written anew), for bench/comparison_table.py.
set -eu
program=$1 compiler=$2 counts=${3:-/dev/null}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: >"$counts"

per_unit() {
  units=$(valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$dir/$1.out" \
          "$program" "$1" 2>"$dir/$1.log")
  total=$(sed -n 's/^totals: *//p' "$dir/$1.out")
  figure=$(awk -v t="$total" -v u="$units" 'BEGIN { printf "%.2f", t / u }')
  echo "$1 $figure" >>"$counts"
  echo "$figure"
}

row() {
  printf '%-44s %10s %10s\n' "$1" "$2" "$3"
}

printf '\ninstructions per unit, callgrind (library and program built by %s)\n' "$compiler"
row "what" "ours" "peer"
row "checksum, 64 KiB, per byte (16-bit loop)" "$(per_unit checksum)" "$(per_unit checksum16)"
row "crc16, 64 KiB, per byte (byte table)" "$(per_unit crc16)" "$(per_unit crc16table)"
row "doubling, per input sample (speexdsp q0)" "$(per_unit double)" "$(per_unit speex)"
row "timer add among 10,000 (uv_timer_start)" "$(per_unit timeradd)" "$(per_unit uvtimer)"
for key in utf8-ucs2 ucs2-utf8 gb2312-ucs2 ucs2-gb2312; do
  row "$key, Chinese text, per byte (iconv)" "$(per_unit "$key")" "$(per_unit "$key-iconv")"
  row "$key, ASCII text, per byte (iconv)" "$(per_unit "$key-ascii")" "$(per_unit "$key-ascii-iconv")"
done

# The ring hand-over per unit: one writer and four cursors in one thread, 64-byte units; the
# peer is the copying queue doing the same hand-over. Reservations are counted on their own.
row "ring hand-over, 64 slots (copying queue)" "$(per_unit ring64)" "$(per_unit queue64)"
row "ring hand-over, 1024 slots" "$(per_unit ring1024)" "-"
row "ring reservation, 64 slots" "$(per_unit ringreserve64)" "-"
row "ring reservation, 1024 slots" "$(per_unit ringreserve1024)" "-"
