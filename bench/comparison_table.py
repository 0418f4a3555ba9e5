#!/usr/bin/env python3
"""bench/comparison_table.py: the one table of every comparison the benchmarks make.

It reads what the benchmarks left in one results directory (run_benchmarks writes it anew
on every run): each Google Benchmark program's JSON (<program>.json), the callgrind counts
of count_instructions.sh (instructions.txt) and of tiltpan/step_cost.sh (step.txt), the
futex calls per unit of ring_futex_count.sh (futex.txt), the operations of the ring's
model run (ring_model.txt), the library's size from library_size.sh (size.txt), and
prints one row per comparison: our cost per unit and the peer's, the speed ratio (the
peer's time over ours: above 1, ours is faster), and, where the work runs in one thread,
instructions per unit from callgrind for both, which hold on any machine. Wall-clock
ratio and instruction count are separate columns and never mixed. A row whose benchmark
was skipped (a multi-threaded case without the cores it needs) or not run says why.

Usage: comparison_table.py <results directory>
"""

import json
import os
import re
import sys

# Path parts Google Benchmark adds to a benchmark's name for its options.
OPTION = re.compile(r"^(repeats|iterations|min_time|threads):|^(manual_time|real_time)$")
TIME_UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def base_name(run_name):
    return "/".join(p for p in run_name.split("/") if not OPTION.match(p))


class Results:
    """Figures of one program's JSON, by benchmark name without its option parts."""

    def __init__(self, path):
        self.missing = not os.path.exists(path)
        self.program = os.path.basename(path)[: -len(".json")]
        self.context = {}
        self.runs = {}
        if self.missing:
            return
        with open(path) as f:
            data = json.load(f)
        self.context = data.get("context", {})
        for b in data.get("benchmarks", []):
            self.runs.setdefault(base_name(b.get("run_name", b["name"])), []).append(b)

    def why_not(self, name):
        """Why a benchmark gives no figure, or None when it does."""
        if self.missing:
            return "not run (no %s.json)" % self.program
        runs = self.runs.get(name)
        if not runs:
            return "not run (%s has no %s)" % (self.program, name)
        for run in runs:
            if run.get("error_occurred"):
                return "skipped: " + run.get("error_message", "an error")
        return None

    def figure(self, name, field):
        """The median of field over the repetitions (the one run without repetitions)."""
        runs = self.runs[name]
        medians = [r for r in runs if r.get("aggregate_name") == "median"]
        chosen = medians or [r for r in runs if r.get("run_type") != "aggregate"]
        values = sorted(self.value(r, field) for r in chosen)
        return values[len(values) // 2]

    @staticmethod
    def value(run, field):
        if field == "ns":  # time per iteration
            return run["real_time"] * TIME_UNIT_NS[run["time_unit"]]
        return run[field]


def read_counts(path):
    counts = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    counts[parts[0]] = float(parts[1])
    return counts


class Row:
    def __init__(self, what, peer, unit="", ours=None, theirs=None, why=None,
                 instr_ours=None, instr_peer=None, goal=None):
        self.what, self.peer, self.unit = what, peer, unit
        self.ours, self.theirs, self.why = ours, theirs, why
        self.instr_ours, self.instr_peer = instr_ours, instr_peer
        # ("speed", at least), ("instr", at most), ("bytes", at most) or ("most", ours at most);
        # a list of them for a row with several goals
        self.goal = goal
        self.note = None
        self.no_speed = False  # figures whose ratio says nothing (counts, not times)

    def speed(self):
        if self.no_speed or self.ours is None or self.theirs is None or self.ours <= 0:
            return None
        return self.theirs / self.ours

    def verdict(self):
        if self.goal is None:
            return ""
        if isinstance(self.goal, list):
            return "; ".join(self.one_verdict(goal) for goal in self.goal)
        return self.one_verdict(self.goal)

    def one_verdict(self, goal):
        kind, limit = goal
        if kind == "most":
            figure, text, met = self.ours, "<= %g" % limit, lambda v: v <= limit
        elif kind == "speed":
            figure, text, met = self.speed(), ">= %.1fx" % limit, lambda v: v >= limit
        elif kind == "bytes":
            figure, text, met = self.instr_ours, "<= %d bytes" % limit, lambda v: v <= limit
        else:
            figure, text, met = self.instr_ours, "<= %g instr" % limit, lambda v: v <= limit
        if figure is None:
            return text
        return text + (" met" if met(figure) else " MISSED")


class Table:
    def __init__(self, results_dir):
        self.dir = results_dir
        self.programs = {}
        self.counts = read_counts(os.path.join(results_dir, "instructions.txt"))
        for name in ("step.txt", "size.txt", "futex.txt", "ring_model.txt"):
            self.counts.update(read_counts(os.path.join(results_dir, name)))
        self.sections = []

    def program(self, name):
        if name not in self.programs:
            self.programs[name] = Results(os.path.join(self.dir, name + ".json"))
        return self.programs[name]

    def section(self, title):
        self.sections.append((title, []))

    def add(self, row):
        self.sections[-1][1].append(row)

    def count(self, key):
        return self.counts.get(key) if key else None

    def timed(self, what, peer, program, ours, theirs, unit, to_unit, counts=(None, None),
              goal=None, note=None):
        """A row of two benchmarks of one program; to_unit turns a run into a cost."""
        results = self.program(program)
        why = results.why_not(ours) or results.why_not(theirs)
        row = Row(what, peer, unit, why=why, instr_ours=self.count(counts[0]),
                  instr_peer=self.count(counts[1]), goal=goal)
        row.note = note
        if why is None:
            row.ours, row.theirs = to_unit(results, ours), to_unit(results, theirs)
        self.add(row)

    def measured(self, what, program, name, field, unit, goal=None):
        """A row of one figure of one benchmark, with no peer."""
        results = self.program(program)
        row = Row(what, "-", unit, why=results.why_not(name), goal=goal)
        if row.why is None:
            row.ours = results.figure(name, field)
        self.add(row)

    def counted(self, what, peer, ours, theirs, goal=None, peer_figure=None):
        """A row of callgrind counts only."""
        row = Row(what, peer, instr_ours=self.count(ours),
                  instr_peer=peer_figure if peer_figure is not None else self.count(theirs),
                  goal=goal)
        if row.instr_ours is None:
            row.why = "not counted (no %s in the counts)" % ours
        self.add(row)

    def tallied(self, what, peer, unit, ours, theirs, goal=None):
        """A row of two counts that are not times (calls per unit, operations)."""
        row = Row(what, peer, unit, ours=self.count(ours), theirs=self.count(theirs), goal=goal)
        row.no_speed = True
        if row.ours is None:
            row.why = "not counted (no %s in the results)" % ours
        self.add(row)

    def print(self):
        context = {}
        for results in self.programs.values():
            context.update(results.context)
        print("\nEvery comparison: library and benchmarks built by %s; %d cores usable (of %s); %s"
              % (context.get("compiler", "an unnamed compiler"), len(os.sched_getaffinity(0)),
                 context.get("num_cpus", "?"), context.get("date", "no benchmark ran")))
        print("speed: the peer's time over ours (above 1, ours is faster); instr: instructions")
        print("per unit from callgrind, for work that runs in one thread; goal: the figure "
              "each must reach.")
        header = ("what", "peer", "unit", "ours", "peer", "speed", "instr", "instr", "goal")
        line = "%-46s %-26s %-9s %9s %9s %7s %9s %9s  %s"
        for title, rows in self.sections:
            print("\n" + title)
            print(line % header)
            print(line % ("", "", "", "", "", "", "ours", "peer", ""))
            for row in rows:
                cells = [row.what, row.peer, row.unit]
                cells += [fmt(row.ours), fmt(row.theirs),
                          "%.2fx" % row.speed() if row.speed() is not None else "-"]
                cells += [fmt(row.instr_ours), fmt(row.instr_peer), row.verdict()]
                if row.why and row.ours is None and row.instr_ours is None:
                    print("%-46s %-26s %s" % (row.what, row.peer, row.why))
                    continue
                print(line % tuple(cells))
                for remark in (row.why, row.note):
                    if remark:
                        print("%-46s %s" % ("", remark))


def fmt(value):
    if value is None:
        return "-"
    if value >= 1000:
        return "%.0f" % value
    if value >= 10:
        return "%.1f" % value
    if 0 < value < 0.01:
        return "%.4f" % value
    return "%.2f" % value


def per_iteration_ns(results, name):
    return results.figure(name, "ns")


def per_byte_ns(results, name):
    return 1e9 / results.figure(name, "bytes_per_second")


def per_item_ns(results, name):
    return 1e9 / results.figure(name, "items_per_second")


def per_unit_ns(results, name):
    return 1e9 / results.figure(name, "units/s/reader")


def percentile(field):
    return lambda results, name: results.figure(name, field)


def build(table):
    table.section("One thread: cost per unit")
    table.counted("ring hand-over, 1 thread, 64 slots, 4 cursors", "copying queue",
                  "ring64", "queue64", goal=("instr", 650))
    table.counted("  of it in the C library (mutex, time)", "the queue's", "ring64-libc",
                  "queue64-libc")
    table.counted("  of it in libvexo (the rest: the driver)", "-", "ring64-vexo", None)
    table.counted("ring hand-over, the same at 1024 slots", "copying queue, 64 places", "ring1024",
                  "queue64", goal=("instr", 770))
    table.counted("ring reservation, 64 slots", "-", "ringreserve64", None, goal=("instr", 200))
    table.counted("ring reservation, 1024 slots", "-", "ringreserve1024", None,
                  goal=("instr", 220))
    table.timed("served start (held addresses)", "one sysinfo call", "dns_bench",
                "BM_VexoServedStart", "BM_Sysinfo", "ns", per_iteration_ns, goal=("speed", 2.0),
                note="no instructions: the peer is a system call, whose work callgrind "
                     "does not see")
    table.timed("timer add among 10,000 timers", "uv_timer_init+start", "loop_bench",
                "BM_TimerAddVexo", "BM_TimerAddLibuv", "ns", per_iteration_ns,
                ("timeradd", "uvtimer"), goal=[("speed", 0.1), ("instr", 500)])
    directions = (("UTF-8 -> UCS-2LE", "utf8-ucs2"), ("UCS-2LE -> UTF-8", "ucs2-utf8"),
                  ("GB2312 -> UCS-2LE", "gb2312-ucs2"), ("UCS-2LE -> GB2312", "ucs2-gb2312"))
    # Chinese text at most what it cost before ASCII went a block at a time (the encoder
    # 10% more, for a table of 22 KB instead of 50 KB); ASCII at 2 instructions a byte.
    chinese_before = {"utf8-ucs2": 11.98, "ucs2-utf8": 15.49, "gb2312-ucs2": 11.47,
                      "ucs2-gb2312": 14.03 * 1.1}
    for text, suffix in (("chinese", ""), ("ascii", "-ascii")):
        for direction, key in directions:
            base = "%s %s " % (direction, text)
            limit = chinese_before[key] if suffix == "" else 2.0
            table.timed("%s, 64 KiB %s" % (direction, "Chinese" if suffix == "" else "ASCII"),
                        "glibc iconv", "charset_bench", base + "vexo", base + "iconv",
                        "ns/byte", per_byte_ns, (key + suffix, key + suffix + "-iconv"),
                        goal=("instr", round(limit, 2)))
    table.timed("UCS-2LE -> GB2312, 64 KiB Chinese", "linear table search", "charset_bench",
                "UCS-2LE -> GB2312 chinese vexo", "UCS-2LE -> GB2312 chinese linear search",
                "ns/byte", per_byte_ns)
    for size, name in ((1500, "1500 B"), (65536, "64 KiB")):
        counts = ("crc16", "crc16table") if size == 65536 else (None, None)
        table.timed("crc16, %s" % name, "byte-table CRC", "bytes_bench",
                    "Crc16Vexo/%d" % size, "Crc16ByteTable/%d" % size, "ns/byte", per_byte_ns,
                    counts)
    for size, name in ((1500, "1500 B"), (65536, "64 KiB")):
        counts = ("checksum", "checksum16") if size == 65536 else (None, None)
        table.timed("checksum, %s" % name, "16-bit loop", "bytes_bench",
                    "ChecksumVexo/%d" % size, "Checksum16Bit/%d" % size, "ns/byte",
                    per_byte_ns, counts)
        table.timed("checksum, %s" % name, "read-only vector sum (the limit)", "bytes_bench",
                    "ChecksumVexo/%d" % size, "VectorSum/%d" % size, "ns/byte", per_byte_ns,
                    goal=("speed", 0.6) if size == 65536 else None)
    table.timed("crc16, 64 KiB", "memcpy between pages", "bytes_bench", "Crc16Vexo/65536",
                "Memcpy/65536", "ns/byte", per_byte_ns)
    table.timed("PCM doubling 8 -> 16 kHz, per input sample", "speexdsp quality 0",
                "audio_bench", "DoubleVexo", "DoubleSpeex", "ns/sample", per_item_ns,
                ("double", "speex"))
    table.counted("step routine, the module's own code", "budget", "step-module", None,
                  goal=("instr", 150), peer_figure=150)
    table.counted("step routine with the test kernel's stand-ins", "-", "step", None)
    size = Row("libvexo text for the camera (product-armhf)", "-", "bytes",
               instr_ours=table.count("library-text"), goal=("bytes", 90000))
    if size.instr_ours is None:
        size.why = "not measured (no size.txt: ./dev bench builds product-armhf)"
    table.add(size)

    table.section("Several threads (each case says the cores it needs): cost per unit or "
                  "latency")
    for size, name in ((64, "64B"), (4096, "4KiB"), (65536, "64KiB")):
        for readers in (1, 2, 4):
            goal = None
            if size == 64 and readers == 4:
                goal = ("speed", 2.0)
            elif size == 65536 and readers == 4:
                goal = ("speed", 3.0)
            tail = "%s/readers:%d" % (name, readers)
            what = "ring hand-over, %s, %d reader%s (%d cores)" % (
                name, readers, "s" if readers > 1 else "", readers + 1)
            table.timed(what, "copying queue", "ringbuffer_bench", "ring/" + tail,
                        "queue/" + tail, "ns/unit", per_unit_ns, goal=goal)
            table.timed(what, "bare lock-free hand-over", "ringbuffer_bench", "ring/" + tail,
                        "bare/" + tail, "ns/unit", per_unit_ns,
                        goal=("speed", 0.4) if size == 64 and readers == 4 else None)
    table.tallied("futex calls per unit, 64B, 4 readers", "copying queue", "calls",
                  "ring64x4-futex", "queue64x4-futex", goal=("most", 0.05))
    table.tallied("  of them the writer thread's", "the queue's writer", "calls",
                  "ring64x4-writer-futex", "queue64x4-writer-futex", goal=("most", 0.01))
    for field in ("p50_us", "p99_us"):
        table.timed("ring writer, reserve to pushed, 64B, %s" % field[:3], "no reader attached",
                    "ringbuffer_bench", "writer/64B/readers:4", "writer/64B/readers:0", "us",
                    percentile(field), note="ours: with 4 readers following (5 cores)"
                    if field == "p50_us" else None)
    table.tallied("ring against its plain model, operations", "-", "agreed",
                  "ring-model-operations", None)
    for field in ("p50_us", "p99_us"):
        q = field[:3]
        table.timed("DNS start to first answer, %s" % q, "c-ares ares_gethostbyname",
                    "dns_bench", "BM_VexoFirstAnswer", "BM_CaresFirstAnswer", "us",
                    percentile(field), goal=("speed", 1.0) if q == "p50" else None)
    for field in ("p50_us", "p99_us"):
        q = field[:3]
        table.timed("UDP datagram to its callback, %s" % q, "libuv uv_poll", "loop_bench",
                    "BM_DispatchVexo", "BM_DispatchLibuv", "us", percentile(field))
        table.timed("UDP datagram to its callback, %s" % q, "raw select (the floor)",
                    "loop_bench", "BM_DispatchVexo", "BM_DispatchRawSelect", "us",
                    percentile(field))
    # Every wake-up makes the loop walk all its timers under its lock: an add must not
    # wait for that walk, nor send a wake-up of its own while one is on its way.
    table.timed("timer add among 10,000, loop running (2 cores)", "the add, loop stopped",
                "loop_bench", "BM_TimerAddVexoLoopRunning", "BM_TimerAddVexo", "ns",
                per_iteration_ns, goal=("speed", 0.5))
    table.measured("wake-up datagrams per add, burst of 10,000", "loop_bench",
                   "BM_TimerAddVexoLoopRunning", "datagrams_per_add", "per add",
                   goal=("most", 0.01))
    for field in ("p50_us", "p99_us"):
        table.timed("timer lateness, 1-50 ms one-shots, %s" % field[:3], "libuv uv_timer",
                    "loop_bench", "BM_TimerLatenessVexo", "BM_TimerLatenessLibuv", "us",
                    percentile(field))


def main():
    if len(sys.argv) != 2:
        print("usage: comparison_table.py <results directory>", file=sys.stderr)
        return 2
    table = Table(sys.argv[1])
    build(table)
    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
