#!/bin/sh
# Counts the futex calls of the ring hand-over and of the copying queue at 64-byte units
# with four readers (ringbuffer_bench), per unit handed over: all threads together, and the
# writer thread's own, told apart by the threads' names. perf records every entry to the
# futex system call (the syscalls:sys_enter_futex tracepoint).
# Usage: ring_futex_count.sh <ringbuffer_bench binary> [counts file]
# With a counts file, every figure also goes there as a line "<name> <calls per unit>".
set -eu
program=$1 counts=${2:-/dev/null}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: >"$counts"
if ! command -v perf >/dev/null ||
   ! perf stat -e syscalls:sys_enter_futex -x, true >/dev/null 2>&1; then
  echo "ring_futex_count: perf cannot count syscalls:sys_enter_futex here (package linux-perf, root)"
  exit 0
fi

# count DESIGN WRITER: runs DESIGN/64B/readers:4 under perf and records its figures.
count() {
  perf record -q -e syscalls:sys_enter_futex -o "$dir/$1.data" -- "$program" \
    --benchmark_filter="^$1/64B/readers:4/" --benchmark_out="$dir/$1.json" \
    --benchmark_out_format=json >/dev/null 2>&1
  perf script -i "$dir/$1.data" -F comm 2>/dev/null | sort | uniq -c >"$dir/$1.threads"
  python3 - "$dir/$1.json" "$dir/$1.threads" "$1" "$2" >>"$counts" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
units = sum(r["units"] for r in runs if r.get("run_type") == "iteration")
calls = {}
for line in open(sys.argv[2]):
    n, comm = line.split(None, 1)
    calls[comm.strip()] = int(n)
design, writer = sys.argv[3], sys.argv[4]
print("%s64x4-futex %.4f" % (design, sum(calls.values()) / units))
print("%s64x4-writer-futex %.4f" % (design, calls.get(writer, 0) / units))
PY
}

count ring ring-writer
count queue queue-writer
printf '\nfutex calls per unit, 64-byte units, four readers (perf, syscalls:sys_enter_futex)\n'
sed 's/^/  /' "$counts"
