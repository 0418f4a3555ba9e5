// The converters against glibc's iconv: the checked-in tables cell by cell in both
// directions, every unit of the Basic Multilingual Plane, and random text.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include <vexo/charset.h>

#include "bytes.h"
#include "iconv_peer.h"

namespace {

using namespace vexo::test;

// These tests hand iconv a whole batch of text at once instead of one run per character, then take
// its output apart, at newlines or in fixed two-byte steps, and hold the library's conversion of
// each piece against it. A newline works as the separator because the generated pieces never
// contain one. The fixtures add only a suite name to IconvReference, whose SetUp runs before each
// test. Sizes returned by the string conversions count the terminator, which is why the expected
// values are one byte (GB2312, UTF-8) or two bytes (UCS-2) above the text's length.
class Gb2312VsIconv : public IconvReference {};
class Utf8VsIconv : public IconvReference {};

constexpr int kRows = 87;
constexpr int kColumns = 94;

// Each separator opens a new piece, so "a\nb\n" gives "a", "b" and an empty tail, and the tail is
// dropped. Text after the last separator would be lost with it. Two separators in a row give an
// empty piece, which the callers rely on to keep pieces and inputs in step.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces(1);
  for (char ch : text) {
    if (ch == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += ch;
    }
  }
  pieces.pop_back();  // every piece ends with a separator
  return pieces;
}

// The index counts units, not bytes, and both bytes of the unit must exist. The casts to unsigned
// char keep bytes from 0x80 up from being sign-extended into the other half: 2D 4E gives 0x4E2D.
uint16_t unit_at(std::string_view bytes, size_t i) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
}

// Entry i of the table lands at byte 2 * i, so iconv's output for this text can be matched to the
// table by position.
std::string table_as_ucs2() {
  std::string out;
  for (uint16_t value : gUCS2Table) out += units({value});
  return out;
}

// Every one of the 87 x 94 cells, each followed by a newline: with -c, iconv leaves the
// cells that are no characters empty, so what lies between two newlines is one cell.
TEST_F(Gb2312VsIconv, TablesHoldEveryCellIconvDecodes) {
  // The cells run from A1 A1 to F7 FE (0xA1 + 86, 0xA1 + 93), 8178 in all.
  std::string cells;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      cells += {char(0xA1 + row), char(0xA1 + column), '\n'};
    }
  }
  const auto decoded = run_iconv("GB2312", "UCS-2LE", cells, true);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size() % 2, 0u);

  // An empty optional stands for a cell that is no character. The vector starts with one open cell
  // and each newline opens the next, so one too many is left at the end and popped.
  std::vector<std::optional<uint16_t>> cell_values(1);
  for (size_t i = 0; i < decoded->size() / 2; ++i) {
    const uint16_t unit = unit_at(*decoded, i);
    if (unit == '\n') {
      cell_values.emplace_back();
    } else {
      ASSERT_FALSE(cell_values.back()) << "one cell gave two units";
      cell_values.back() = unit;
    }
  }
  cell_values.pop_back();
  ASSERT_EQ(cell_values.size(), size_t(kRows * kColumns));

  // Counts characters, not cells: a cell without a character takes no table entry, so the index
  // falls behind section * 94 + column as soon as one is passed.
  int index = 0;
  for (int section = 0; section < kRows; ++section) {
    int first = -1, last = -1;
    for (int column = 0; column < kColumns; ++column) {
      const auto value = cell_values[size_t(section * kColumns + column)];
      const char cell[2] = {char(0xA1 + section), char(0xA1 + column)};
      SCOPED_TRACE(hex({cell, 2}));
      Output<8> out;
      const int written = charsetGB2312ToUCS2String(out.data(), 8, cell, 2);
      if (!value) {
        ASSERT_EQ(written, 2);  // both bytes skipped, just the terminator
        continue;
      }
      ASSERT_LT(index, 7445);
      ASSERT_EQ(gUCS2Table[index], *value);
      ASSERT_EQ(written, 4);
      ASSERT_EQ(out.head(4), units({*value, 0}));
      // The way back from a table index to the second byte of the cell. It has to be checked
      // before the index moves on below.
      ASSERT_EQ(getGB2312SpecialSymbolLocation(unsigned(section), index), 0xA1 + column);
      if (first < 0) first = index;
      last = index++;
    }
    // Both bounds are inclusive table indexes. A section without characters must hold -1 in both,
    // the values first and last start with.
    EXPECT_EQ(gSectionTable[section][0], first) << "section " << section;
    EXPECT_EQ(gSectionTable[section][1], last) << "section " << section;
  }
  EXPECT_EQ(index, 7445);
}

TEST_F(Gb2312VsIconv, EncodesEveryCharacterAsIconvDoes) {
  const std::string table = table_as_ucs2();
  // Run without -c, so a table entry that GB2312 lacks fails the run instead of silently shifting
  // the bytes of those after it.
  const auto gb = run_iconv("UCS-2LE", "GB2312", table);
  ASSERT_TRUE(gb);
  ASSERT_EQ(gb->size(), 2u * 7445);
  for (size_t i = 0; i < 7445; ++i) {
    SCOPED_TRACE(gUCS2Table[i]);
    const Exact in(units({gUCS2Table[i], 0}));
    // The size passed is 3, just enough for two bytes and the NUL; the fourth byte of the buffer
    // is not offered.
    Output<4> out;
    ASSERT_EQ(charsetUCS2ToGB2312String(out.chars(), 3, in.bytes()), 3);
    ASSERT_EQ(hex(out.head(2)), hex(gb->substr(2 * i, 2)));
  }

  // The whole table as one text, both ways.
  const Exact units_in(table + units({0}));
  std::vector<char> text(gb->size() + 1);
  EXPECT_EQ(charsetUCS2ToGB2312String(text.data(), int(text.size()), units_in.bytes()),
            int(text.size()));
  EXPECT_EQ(std::string(text.data(), gb->size()), *gb);
  std::vector<unsigned char> back(table.size() + 2);
  EXPECT_EQ(charsetGB2312ToUCS2String(back.data(), int(back.size()), gb->data(), int(gb->size())),
            int(back.size()));
  EXPECT_EQ(std::string(back.begin(), back.end() - 2), table);
}

TEST_F(Gb2312VsIconv, UnitsOutsideGb2312BecomeFFFF) {
  std::string text;
  std::vector<uint16_t> asked;
  // Starting above ASCII makes each piece either two bytes or empty, and keeps the newline itself
  // out of the units asked about.
  for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // iconv refuses lone surrogates
    text += units({uint16_t(unit), '\n'});
    asked.push_back(uint16_t(unit));
  }
  const auto gb = run_iconv("UCS-2LE", "GB2312", text, true);
  ASSERT_TRUE(gb);
  const auto pieces = split(*gb, '\n');
  ASSERT_EQ(pieces.size(), asked.size());
  int characters = 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(asked[i]);
    const Exact in(units({asked[i], 0}));
    Output<4> out;
    ASSERT_EQ(charsetUCS2ToGB2312String(out.chars(), 3, in.bytes()), 3);
    // An empty piece means that iconv left the unit out; the library must then write FF FF in its
    // place.
    ASSERT_EQ(hex(out.head(2)), hex(pieces[i].empty() ? "\xFF\xFF"s : pieces[i]));
    characters += !pieces[i].empty();
  }
  // Without this count, an iconv that dropped too much would agree with a library that answers FF
  // FF too often.
  EXPECT_EQ(characters, 7445);
  for (unsigned unit = 0xD800; unit <= 0xDFFF; ++unit) {
    const Exact in(units({uint16_t(unit), 0}));
    Output<4> out;
    ASSERT_EQ(charsetUCS2ToGB2312String(out.chars(), 3, in.bytes()), 3);
    ASSERT_EQ(out.head(2), "\xFF\xFF");
  }
}

// Random units of all three UTF-8 lengths, never a surrogate, a zero or a newline.
uint16_t random_unit(std::mt19937 &rng) {
  // The length is drawn first so that all three are equally frequent; a uniform draw over the
  // plane would give three-byte units nearly always.
  switch (rng() % 3) {
    case 0: {
      const auto unit = uint16_t(1 + rng() % 0x7F);
      return unit == '\n' ? uint16_t('x') : unit;
    }
    case 1:
      return uint16_t(0x80 + rng() % (0x800 - 0x80));
    default: {
      // Draws from 0x800 to 0xF7FF, a range shortened by the 0x800 surrogates; what reaches 0xD800
      // is then moved past them, so 0xD800 becomes 0xE000 and 0xF7FF becomes 0xFFFF.
      const auto unit = uint16_t(0x800 + rng() % (0x10000 - 0x800 - 0x800));
      return unit >= 0xD800 ? uint16_t(unit + 0x800) : unit;
    }
  }
}

TEST_F(Utf8VsIconv, RandomBmpTextConvertsBothWaysAsIconvDoes) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing text comes back on
  // the next run.
  std::mt19937 rng(20240611);
  std::vector<std::string> texts;  // UCS-2, without terminator
  std::string joined;
  for (int t = 0; t < 200; ++t) {
    std::string text;
    const int length = 1 + int(rng() % 300);
    for (int i = 0; i < length; ++i) text += units({random_unit(rng)});
    joined += text + units({'\n'});
    texts.push_back(text);
  }
  const auto utf8 = run_iconv("UCS-2LE", "UTF-8", joined);
  ASSERT_TRUE(utf8);
  const auto pieces = split(*utf8, '\n');
  ASSERT_EQ(pieces.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(t);
    const Exact ucs2(texts[t] + units({0}));
    // The buffer has room for exactly the expected text and its NUL, so a conversion that stops
    // early when the fit is tight shows up here.
    std::vector<char> out(pieces[t].size() + 1, char(kUnwritten));
    ASSERT_EQ(charsetUCS2ToUTF8String(out.data(), int(out.size()), ucs2.bytes(),
                                      int(texts[t].size()) + 2),
              int(out.size()));
    ASSERT_EQ(std::string(out.data(), pieces[t].size()), pieces[t]);

    const Exact text(pieces[t] + '\0');
    std::vector<unsigned char> back(texts[t].size() + 2, kUnwritten);
    ASSERT_EQ(
        charsetUTF8ToUCS2String(back.data(), int(back.size()), text.chars(), int(pieces[t].size())),
        int(back.size()));
    ASSERT_EQ(std::string(back.begin(), back.end()), texts[t] + units({0}));
    ASSERT_EQ(charsetUTF8StringLen(text.chars()), int(texts[t].size() / 2));
  }
}

TEST_F(Gb2312VsIconv, RandomTextConvertsThroughUtf8AsIconvDoes) {
  // Taking the characters from iconv's own output ensures that each two-byte draw below is valid
  // GB2312.
  const auto cells = run_iconv("UCS-2LE", "GB2312", table_as_ucs2());
  ASSERT_TRUE(cells);
  std::mt19937 rng(20240612);
  std::vector<std::string> texts;
  std::string joined;
  for (int t = 0; t < 200; ++t) {
    std::string text;
    // At most 127 characters of up to three UTF-8 bytes make 381 bytes, 382 with the NUL, which
    // fits the 400-byte outputs below.
    const int characters = 1 + int(rng() % 127);  // what the conversion carries
    for (int i = 0; i < characters; ++i) {
      if (rng() % 4 == 0) {
        const char ascii = char(1 + rng() % 0x7F);
        text += ascii == '\n' ? 'x' : ascii;
      } else {
        text += cells->substr(2 * (rng() % 7445), 2);
      }
    }
    joined += text + '\n';
    texts.push_back(text);
  }
  const auto utf8 = run_iconv("GB2312", "UTF-8", joined);
  ASSERT_TRUE(utf8);
  const auto pieces = split(*utf8, '\n');
  ASSERT_EQ(pieces.size(), texts.size());
  for (size_t t = 0; t < texts.size(); ++t) {
    SCOPED_TRACE(hex(texts[t]));
    // No NUL is added here, so the length argument alone ends the input.
    const Exact gb(texts[t]);
    Output<400> out;
    ASSERT_EQ(charsetGB2312ToUTF8String(out.chars(), 400, gb.chars(), int(texts[t].size())),
              int(pieces[t].size()) + 1);
    ASSERT_EQ(out.head(int(pieces[t].size()) + 1), pieces[t] + '\0');

    const Exact text(pieces[t] + '\0');
    // The way back gets the exact size in a larger buffer, so that the last check can see a write
    // beyond it.
    const int size = int(texts[t].size()) + 1;
    Output<400> back;
    ASSERT_EQ(charsetUTF8ToGB2312String(back.chars(), size, text.chars(), int(pieces[t].size())),
              size);
    ASSERT_EQ(back.head(size), texts[t] + '\0');
    ASSERT_TRUE(back.untouched_from(size));
  }
}

}  // namespace
