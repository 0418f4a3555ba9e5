// charset/gb2312_layout.h: which columns of each GB2312 row are characters.
//
// A row is up to three runs of consecutive columns. A character's index in gUCS2Table is
// its row's first index plus its position among the row's cells in run order, so this
// layout alone turns a two-byte code into a table index and a table index back into a
// column. The static_asserts below pin the layout to the table's known row starts.
#pragma once

#include <stdint.h>

#include <array>

#include "charset/string_rules.h"

namespace vexo::charset::gb2312 {

constexpr int kSections = VEXO_GB2312_SECTIONS;  // row bytes A1 to F7
constexpr int kCells = 7445;
constexpr unsigned kFirstRow = VEXO_GB2312_FIRST_ROW;
constexpr unsigned kFirstColumn = VEXO_GB2312_FIRST_COLUMN;

struct Run {
  uint8_t first_column;
  uint8_t length;
};

struct Row {
  uint8_t run_count;  // of runs, 0 to 3
  std::array<Run, 3> runs;
};

inline constexpr std::array<Row, kSections> kRows = [] {
  std::array<Row, kSections> rows{};
  for (Row &row : rows) row = {1, {{{0xA1, 94}}}};
  rows[0xA2 - kFirstRow] = {3, {{{0xB1, 50}, {0xE5, 10}, {0xF1, 12}}}};
  rows[0xA4 - kFirstRow] = {1, {{{0xA1, 83}}}};
  rows[0xA5 - kFirstRow] = {1, {{{0xA1, 86}}}};
  rows[0xA6 - kFirstRow] = {2, {{{0xA1, 24}, {0xC1, 24}}}};
  rows[0xA7 - kFirstRow] = {2, {{{0xA1, 33}, {0xD1, 33}}}};
  rows[0xA8 - kFirstRow] = {2, {{{0xA1, 26}, {0xC5, 37}}}};
  rows[0xA9 - kFirstRow] = {1, {{{0xA4, 76}}}};
  for (unsigned row = 0xAA; row <= 0xAF; ++row) rows[row - kFirstRow] = {0, {}};
  rows[0xD7 - kFirstRow] = {1, {{{0xA1, 89}}}};
  return rows;
}();

// Index in gUCS2Table of each row's first cell: the cells of the rows before it.
inline constexpr std::array<int, kSections + 1> kFirstIndex = [] {
  std::array<int, kSections + 1> first{};
  for (int section = 0; section < kSections; ++section) {
    const Row &row = kRows[section];
    int cells = 0;
    for (int run = 0; run < row.run_count; ++run) cells += row.runs[run].length;
    first[section + 1] = first[section] + cells;
  }
  return first;
}();

constexpr int first_index(unsigned row_byte) { return kFirstIndex[row_byte - kFirstRow]; }
static_assert(first_index(0xA2) == 94 && first_index(0xA3) == 166 && first_index(0xA4) == 260);
static_assert(first_index(0xA5) == 343 && first_index(0xA6) == 429 && first_index(0xA7) == 477);
static_assert(first_index(0xA8) == 543 && first_index(0xA9) == 606 && first_index(0xB0) == 682);
static_assert(first_index(0xD7) == 4348 && first_index(0xD8) == 4437 && first_index(0xF7) == 7351);
static_assert(kFirstIndex[kSections] == kCells);

// What decoding looks up first, packed in one word per row: the index and columns of the
// row's first run (most rows are that one run alone).
struct FirstRun {
  int16_t first_index;
  uint8_t first_column;
  uint8_t length;
};

inline constexpr std::array<FirstRun, kSections> kFirstRuns = [] {
  std::array<FirstRun, kSections> first{};
  for (int section = 0; section < kSections; ++section) {
    const Row &row = kRows[section];
    first[section] = {int16_t(kFirstIndex[section]), row.runs[0].first_column,
                      row.run_count > 0 ? row.runs[0].length : uint8_t(0)};
  }
  return first;
}();

// The index in gUCS2Table of the character with these two bytes, or -1 for none.
constexpr int cell_index(unsigned row_byte, unsigned column) {
  const unsigned section = row_byte - kFirstRow;  // wraps for bytes below A1
  if (section >= kSections) return -1;
  const FirstRun first = kFirstRuns[section];
  const unsigned first_offset = column - first.first_column;  // wraps below the run
  if (first_offset < first.length) return first.first_index + int(first_offset);
  const Row &row = kRows[section];
  int position = first.length;
  for (int run = 1; run < row.run_count; ++run) {
    const unsigned offset = column - row.runs[run].first_column;
    if (offset < row.runs[run].length) return kFirstIndex[section] + position + int(offset);
    position += row.runs[run].length;
  }
  return -1;
}

// The column of the cell at `position` (counted from 0 in table order) of a row. A position
// before the row counts from its first run, one past it from its last run, and a row
// without runs counts from column A1; only the low 8 bits of the column are kept.
constexpr uint8_t column_at(int section, long long position) {
  const Row &row = kRows[section];
  if (row.run_count == 0) return static_cast<uint8_t>(kFirstColumn + position);
  long long start = 0;
  int run = 0;
  for (; run + 1 < row.run_count && position >= start + row.runs[run].length; ++run) {
    start += row.runs[run].length;
  }
  return static_cast<uint8_t>(row.runs[run].first_column + (position - start));
}

static_assert(cell_index(0xB0, 0xA1) == 682 && cell_index(0xA2, 0xE5) == 144);
static_assert(cell_index(0xA2, 0xA1) == -1 && cell_index(0xAA, 0xA1) == -1);
static_assert(cell_index(0xA9, 0xF0) == -1 && cell_index(0xF8, 0xA1) == -1);
static_assert(column_at(1, 50) == 0xE5 && column_at(1, 60) == 0xF1 && column_at(8, 0) == 0xA4);

}  // namespace vexo::charset::gb2312
