#!/usr/bin/env python3
"""Writes charset/gb2312_tables.cpp: libvexo's GB2312 tables.

The tables are read from Python's own gb2312 codec, cell by cell, and checked before
anything is written: every row must have exactly the columns of the known GB 2312-80
layout, the variant cells must carry their known values, no value may occur twice and
the smallest must be U+00A4. From the same cells come the exported gUCS2Table and
gSectionTable, and the encoder's index (the GB2312 codes in code point order, with a
bitmap of the code points that have one and the rank of each group of 8), so the three
can never disagree.

Usage: gen_gb2312_tables.py [--output FILE]   write the tables (default: the checked-in file)
       gen_gb2312_tables.py --check [FILE]    exit 1 unless FILE is exactly what would be written
"""

import argparse
import pathlib
import sys

ROWS = range(0xA1, 0xF8)  # row byte of section k is 0xA1 + k
COLUMNS = range(0xA1, 0xFF)
CELL_COUNT = 7445

# The columns of each row that hold characters, as inclusive runs in table order.
LAYOUT = {0xA1: [(0xA1, 0xFE)],
          0xA2: [(0xB1, 0xE2), (0xE5, 0xEE), (0xF1, 0xFC)],
          0xA3: [(0xA1, 0xFE)],
          0xA4: [(0xA1, 0xF3)],
          0xA5: [(0xA1, 0xF6)],
          0xA6: [(0xA1, 0xB8), (0xC1, 0xD8)],
          0xA7: [(0xA1, 0xC1), (0xD1, 0xF1)],
          0xA8: [(0xA1, 0xBA), (0xC5, 0xE9)],
          0xA9: [(0xA4, 0xEF)]}
LAYOUT.update({row: [] for row in range(0xAA, 0xB0)})
LAYOUT.update({row: [(0xA1, 0xFE)] for row in range(0xB0, 0xF8) if row != 0xD7})
LAYOUT[0xD7] = [(0xA1, 0xF9)]

# Cells where GB2312 mappings are known to differ, and a few that anchor the rows.
KNOWN_CELLS = {0xA1A1: 0x3000, 0xA1A4: 0x30FB, 0xA1AA: 0x2015, 0xA1AB: 0xFF5E,
               0xA1AD: 0x2026, 0xA1E9: 0xFFE0, 0xA1EA: 0xFFE1, 0xA3A4: 0xFFE5,
               0xA3FE: 0xFFE3, 0xA2B1: 0x2488, 0xA6A1: 0x0391, 0xA9A4: 0x2500,
               0xB0A1: 0x554A, 0xD7F9: 0x5EA7, 0xD8A1: 0x4E8D, 0xF7FE: 0x9F44}


def fail(message):
    sys.exit("gen_gb2312_tables: " + message)


def decode_cell(row, column):
    """The code point of one two-byte cell, or None when the codec refuses it."""
    try:
        text = bytes((row, column)).decode("gb2312")
    except UnicodeDecodeError:
        return None
    if len(text) != 1 or ord(text) > 0xFFFF:
        fail("cell %02X%02X decodes to %r, not one BMP character" % (row, column, text))
    return ord(text)


def read_rows():
    """{row: [(column, code point), ...]} for every row, in column order, checked."""
    rows = {}
    for row in ROWS:
        cells = [(column, decode_cell(row, column)) for column in COLUMNS]
        cells = [(column, value) for column, value in cells if value is not None]
        expected = [column for first, last in LAYOUT[row] for column in range(first, last + 1)]
        if [column for column, _ in cells] != expected:
            fail("row %02X: the codec's columns differ from the GB 2312-80 layout" % row)
        rows[row] = cells
    return rows


def check_values(rows):
    by_code = {(row << 8) | column: value for row in rows for column, value in rows[row]}
    values = list(by_code.values())
    if len(values) != CELL_COUNT:
        fail("%d cells, expected %d" % (len(values), CELL_COUNT))
    for code, value in KNOWN_CELLS.items():
        if by_code.get(code) != value:
            fail("cell %04X is %s, expected U+%04X" % (code, by_code.get(code), value))
    if len(set(values)) != len(values):
        fail("a code point occurs twice")
    if min(values) != 0x00A4:
        fail("the smallest code point is U+%04X, expected U+00A4" % min(values))
    return by_code


def hex_lines(values, width, per_line, indent="    "):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append(indent + ", ".join("0x%0*X" % (width, v) for v in chunk) + ",")
    return lines


def runs_text(runs):
    return ", ".join("%02X-%02X" % run for run in runs) or "none"


def render(rows, by_code):
    out = ["// charset/gb2312_tables.cpp: the GB2312 tables, written by",
           "// tools/gen_gb2312_tables.py from Python's gb2312 codec. Do not edit: change the",
           "// script and run it again.",
           "//",
           "// gUCS2Table holds the code point of every GB2312 character, row after row and",
           "// column after column, cells only; gSectionTable gives each row's first and last",
           "// index in it. The encoder's index holds the same cells the other way round:",
           "// kEncodeCodes lists their GB2312 codes (row byte, column byte) in code point",
           "// order, then FF FF for the units without one. kEncodePageOf picks a page by a",
           "// unit's high byte (page 0 has no code); kEncodePageRank counts the codes before",
           "// each page, and kEncodeGroups tells, for each group of 8 units of a page, how many",
           "// codes of the page come before it and which of its units have one.",
           "",
           "#include <vexo/charset.h>",
           "",
           '#include "charset/gb2312_tables.h"',
           "",
           "extern \"C\" {",
           "",
           "const uint16_t gUCS2Table[%d] = {" % CELL_COUNT]
    sections = []
    index = 0
    for row in ROWS:
        cells = rows[row]
        if cells:
            columns = runs_text(LAYOUT[row])
            out.append("    // %02X: %d cells, columns %s" % (row, len(cells), columns))
            out.extend(hex_lines([value for _, value in cells], 4, 10))
            sections.append((index, index + len(cells) - 1))
            index += len(cells)
        else:
            sections.append((-1, -1))
    out.append("};")
    out.append("")
    out.append("const int16_t gSectionTable[%d][2] = {" % len(sections))
    for k, (first, last) in enumerate(sections):
        out.append("    {%d, %d},  // %02X" % (first, last, 0xA1 + k))
    out.append("};")
    out.append("")
    out.append("}  // extern \"C\"")
    out.append("")

    pages = sorted({value >> 8 for value in by_code.values()})
    page_of = [0] * 256
    for number, high in enumerate(pages, start=1):
        page_of[high] = number
    codes = {value: code for code, value in by_code.items()}
    out.append("namespace vexo::charset {")
    out.append("")
    out.append("const uint8_t kEncodePageOf[256] = {")
    out.extend(hex_lines(page_of, 2, 16))
    out.append("};")
    out.append("")
    page_ranks = [0]
    group_lines = ["    {},  // no GB2312 character"]
    rank = 0
    for high in pages:
        page_ranks.append(rank)
        groups = []
        for group in range(32):
            first = (high << 8) | (group << 3)
            bits = sum(1 << bit for bit in range(8) if first + bit in codes)
            groups.append("{%d, 0x%02X}" % (rank - page_ranks[-1], bits))
            rank += bin(bits).count("1")
        group_lines.append("    {")
        group_lines.append("        // U+%02X00-U+%02XFF: {codes before the group on this page, "
                           "units with a code}" % (high, high))
        for start in range(0, 32, 8):
            group_lines.append("        " + ", ".join(groups[start:start + 8]) + ",")
        group_lines.append("    },")
    out.append("const uint16_t kEncodePageRank[%d] = {" % (len(pages) + 1))
    out.extend(hex_lines(page_ranks, 4, 10))
    out.append("};")
    out.append("")
    out.append("const EncodeGroup kEncodeGroups[%d][32] = {" % (len(pages) + 1))
    out.extend(group_lines)
    out.append("};")
    out.append("")
    out.append("const uint8_t kEncodeCodes[%d][2] = {" % (CELL_COUNT + 1))
    pairs = ["{0x%02X, 0x%02X}" % (codes[value] >> 8, codes[value] & 0xFF) for value in sorted(codes)]
    pairs.append("{0xFF, 0xFF}")
    for start in range(0, len(pairs), 6):
        out.append("    " + ", ".join(pairs[start:start + 6]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace vexo::charset")
    return "\n".join(out) + "\n"


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "charset" / "gb2312_tables.cpp"
    parser = argparse.ArgumentParser(description="Write libvexo's GB2312 tables.")
    parser.add_argument("--output", type=pathlib.Path, default=default)
    parser.add_argument("--check", nargs="?", type=pathlib.Path, const=default,
                        help="compare FILE with what would be written; change nothing")
    args = parser.parse_args()

    rows = read_rows()
    text = render(rows, check_values(rows))
    if args.check:
        if args.check.read_bytes() != text.encode("ascii"):
            fail("%s differs from the generated tables" % args.check)
        print("gen_gb2312_tables: %s is up to date" % args.check)
        return
    args.output.write_bytes(text.encode("ascii"))


if __name__ == "__main__":
    main()
