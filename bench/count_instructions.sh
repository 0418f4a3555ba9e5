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

# count NAME CASE [valgrind option...]: the instructions per unit of one run on CASE,
# recorded as NAME; the profile stays in $dir/NAME.out for shares().
count() {
  name=$1 what=$2
  shift 2
  units=$(valgrind --tool=callgrind --instr-atstart=no "$@" \
          --callgrind-out-file="$dir/$name.out" "$program" "$what" 2>"$dir/$name.log")
  echo "$units" >"$dir/$name.units"
  total=$(sed -n 's/^totals: *//p' "$dir/$name.out")
  figure=$(awk -v t="$total" -v u="$units" 'BEGIN { printf "%.2f", t / u }')
  echo "$name $figure" >>"$counts"
  echo "$figure"
}

per_unit() {
  count "$1" "$1"
}

# share NAME OBJECT SHARE: the instructions per unit that profile NAME spent in the object
# files whose path matches OBJECT, recorded as SHARE.
share() {
  figure=$(callgrind_annotate --inclusive=no --threshold=100 "$dir/$1.out" 2>/dev/null |
           awk -v object="$2" -v u="$(cat "$dir/$1.units")" '
             /^ *[0-9,]+ / && $NF ~ object { gsub(",", "", $1); sum += $1 }
             END { printf "%.2f", sum / u }')
  echo "$3 $figure" >>"$counts"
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
# peer is the copying queue doing the same hand-over. The shares split the totals into the
# C library (the mutex calls, time()) and libvexo; the rest is the driving program. The
# reservation is counted on its own, inside ringbuffer_get_empty_buffer and what it calls.
row "ring hand-over, 64 slots (copying queue)" "$(per_unit ring64)" "$(per_unit queue64)"
row "  of it in the C library" "$(share ring64 'libc[.]so' ring64-libc)" \
    "$(share queue64 'libc[.]so' queue64-libc)"
row "  of it in libvexo" "$(share ring64 'libvexo[.]so' ring64-vexo)" "-"
row "ring hand-over, 1024 slots" "$(per_unit ring1024)" "-"
row "ring reservation, 64 slots" \
    "$(count ringreserve64 ring64 --toggle-collect=ringbuffer_get_empty_buffer)" "-"
row "ring reservation, 1024 slots" \
    "$(count ringreserve1024 ring1024 --toggle-collect=ringbuffer_get_empty_buffer)" "-"
