#!/bin/sh
# vexo iconv against iconv(1) on 100 MB of Chinese prose that every encoding holds, for
# each pair of encodings: the speed ratio (iconv's CPU time over vexo's, user and system,
# the best of five runs each, output to /dev/null) and the peak resident memory of both
# (GNU time). Every output is compared with cmp against iconv(1)'s and, given a second
# vexo (an earlier build), against that one's, whose time is shown too.
# Usage: bench/vexo_iconv.sh [VEXO [REFERENCE_VEXO]]
#   VEXO defaults to build/bench/tools/vexo/vexo; the input goes to build/vexo-iconv-bench.
# Goals: utf-8/gb2312 to and from ucs-2 at least 1.5x iconv(1), utf-8 to and from gb2312
# at least 1.0x.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
vexo=${1:-$root/build/bench/tools/vexo/vexo}
reference=${2:-}
dir=$root/build/vexo-iconv-bench
mkdir -p "$dir"
[ -x "$vexo" ] || { echo "vexo_iconv: no vexo at $vexo (cmake --build --preset bench)"; exit 1; }
command -v iconv >/dev/null || { echo "vexo_iconv: iconv(1) is missing (libc-bin)"; exit 1; }
[ -x /usr/bin/time ] || { echo "vexo_iconv: GNU time is missing (package time)"; exit 1; }

exec python3 - "$vexo" "$reference" "$dir" <<'PYTHON'
import os, random, resource, subprocess, sys

vexo, reference, work = sys.argv[1], sys.argv[2], sys.argv[3]
SIZE = 100 * 1000 * 1000

def make_input(path):
    # Chinese prose: hanzi of both GB2312 levels with full-width punctuation, now and then a
    # number or a Latin word, lines of 20-80 characters; characters on which the library
    # and glibc agree.
    hanzi = [bytes([row, col]).decode("gb2312") for row in range(0xB0, 0xF8)
             for col in range(0xA1, 0xFF) if not (row == 0xD7 and col > 0xF9)]
    punctuation = list("，。、；：？！“”")
    ascii_words = ["2026", "100", "CPU", "GB2312", "UTF-8", "vexo", "3.5"]
    rng = random.Random(2026)
    with open(path, "w", encoding="utf-8") as out:
        written = 0
        while written < SIZE:
            line = rng.choices(hanzi, k=rng.randint(20, 80))
            for i in rng.sample(range(len(line)), len(line) // 8):
                line[i] = rng.choice(punctuation)
            if rng.random() < 0.3:
                line[rng.randrange(len(line))] = rng.choice(ascii_words)
            text = "".join(line) + "\n"
            out.write(text)
            written += len(text.encode("utf-8"))

inputs = {"utf-8": os.path.join(work, "input.utf8"), "gb2312": os.path.join(work, "input.gb2312"),
          "ucs-2": os.path.join(work, "input.ucs2")}
glibc = {"utf-8": "UTF-8", "gb2312": "GB2312", "ucs-2": "UCS-2LE"}
if not all(os.path.exists(p) for p in inputs.values()):
    make_input(inputs["utf-8"])
    for name in ("gb2312", "ucs-2"):
        with open(inputs[name], "wb") as out:
            subprocess.run(["iconv", "-f", "UTF-8", "-t", glibc[name], inputs["utf-8"]],
                           stdout=out, check=True)

def run(command, output):
    # CPU time (user and system, seconds: the rusage of the waited-for children) and peak
    # resident memory (KiB, from GNU time, which runs the command) of one run.
    report = os.path.join(work, "time.out")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(output, "wb") as out:
        subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + command, stdout=out,
                       check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(report) as peak:
        rss = int(peak.read().split()[-1])
    os.remove(report)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), rss

def measure(command):
    runs = [run(command, os.devnull) for _ in range(5)]
    return min(t for t, _ in runs), max(r for _, r in runs)

def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0

pairs = [("utf-8", "ucs-2", 1.5), ("ucs-2", "utf-8", 1.5), ("gb2312", "ucs-2", 1.5),
         ("ucs-2", "gb2312", 1.5), ("utf-8", "gb2312", 1.0), ("gb2312", "utf-8", 1.0)]
print("vexo iconv against iconv(1), %d MB of Chinese prose, CPU seconds, best of 5" % (SIZE // 10**6))
print("%-16s %8s %8s %7s %5s %11s %11s %9s %9s %9s" % ("pair", "vexo s", "iconv s", "ratio",
      "goal", "vexo KiB", "iconv KiB", "=iconv", "=before", "before s"))
failed = False
for source, target, goal in pairs:
    ours = [vexo, "iconv", "-f", source, "-t", target, inputs[source]]
    theirs = ["iconv", "-f", glibc[source], "-t", glibc[target], inputs[source]]
    out_ours, out_theirs = os.path.join(work, "out.vexo"), os.path.join(work, "out.iconv")
    run(ours, out_ours)
    run(theirs, out_theirs)
    matches = same(out_ours, out_theirs)
    before, t_before = "-", "-"
    if reference:
        old = [reference, "iconv", "--from", source, "--to", target, inputs[source]]
        out_before = os.path.join(work, "out.before")
        run(old, out_before)
        before = "yes" if same(out_ours, out_before) else "NO"
        failed |= before == "NO"
        t_before = "%.3f" % measure(old)[0]
    (t_ours, rss_ours), (t_theirs, rss_theirs) = measure(ours), measure(theirs)
    ratio = t_theirs / t_ours
    failed |= ratio < goal or not matches
    print("%-16s %8.3f %8.3f %6.2fx %4.1fx %11d %11d %9s %9s %9s" % (
        source + ">" + target, t_ours, t_theirs, ratio, goal, rss_ours, rss_theirs,
        "yes" if matches else "NO", before, t_before))
for name in ("out.vexo", "out.iconv", "out.before"):
    if os.path.exists(os.path.join(work, name)):
        os.remove(os.path.join(work, name))
sys.exit(1 if failed else 0)
PYTHON
