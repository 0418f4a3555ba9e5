// GB2312: decoding, encoding, column bytes, the byte tests and the conversions by way of
// UTF-8, at their edges.

#include <gtest/gtest.h>

#include <limits.h>

#include <vector>

#include <vexo/charset.h>

#include "bytes.h"

namespace {

using namespace vexo::test;

static_assert(sizeof gUCS2Table == 7445 * 2);
static_assert(sizeof gSectionTable == 87 * 2 * 2);

struct DecodeCase {
  std::string_view in;  // exactly `len` bytes unless noted
  int len;
  int out_size;
  std::string_view out;
  int result;
};

const DecodeCase kDecodeCases[] = {
    {"\xB0\xA1"sv, 2, 256, "\x4A\x55\0\0"sv, 4},
    {"\xA2\xB1"sv, 2, 256, "\x88\x24\0\0"sv, 4},  // rows with gaps: first run
    {"\xA2\xE5"sv, 2, 256, "\x20\x32\0\0"sv, 4},  // ... second run
    {"\xA6\xC1"sv, 2, 256, "\xB1\x03\0\0"sv, 4},
    {"\xA9\xA4"sv, 2, 256, "\x00\x25\0\0"sv, 4},
    {"\xF7\xFE"sv, 2, 256, "\x44\x9F\0\0"sv, 4},          // the last cell
    {"\xA2\xA1\xB0\xA1"sv, 4, 256, "\x1C\x20\0\0"sv, 4},  // a gap skips one byte: A1 B0 follows
    {"\xA2\xE3"
     "a"sv,
     3, 256, "a\0\0\0"sv, 4},
    {"\xA9\xA1"
     "a"sv,
     3, 256, "a\0\0\0"sv, 4},
    {"\xAA\xA1"sv, 2, 256, "\0\0"sv, 2},  // an empty row
    {"\xF8\xA1"
     "a"sv,
     3, 256, "a\0\0\0"sv, 4},  // past the last row
    {"\xB0\xA0"
     "a"sv,
     3, 256, "a\0\0\0"sv, 4},  // not a column
    {"\x80\xFF"
     "a"sv,
     3, 256, "a\0\0\0"sv, 4},
    {"a\xB0"sv, 2, 256, "a\0\0\0"sv, 4},                   // a lone row byte at the end
    {"a\xB0\xA1"sv.substr(0, 2), 2, 256, "a\0\0\0"sv, 4},  // the length ends the input
    {"a\0b"sv, 3, 256, "a\0\0\0"sv, 4},                    // ... and so does a NUL
    {"abc"sv, 3, 6, "a\0b\0\0\0"sv, 6},                    // two units and the terminator
    {"abc"sv, 3, 5, "a\0\0\0"sv, 4},                       // an odd size acts as the even one below
    {"abc"sv, 3, 2, "\0\0"sv, 2},
    {"abc"sv, 3, 1, ""sv, 0},
    {"abc"sv, 0, 256, ""sv, 0},  // no input at all
    {"abc"sv, -1, 256, ""sv, 0},
};

TEST(Gb2312Decode, SkipsBytesThatStartNoCharacterOneAtATime) {
  for (const auto &c : kDecodeCases) {
    SCOPED_TRACE(hex(c.in) + " len " + std::to_string(c.len) + " size " +
                 std::to_string(c.out_size));
    const Exact in(c.in);
    Output<300> out;
    EXPECT_EQ(charsetGB2312ToUCS2String(out.data(), c.out_size, in.chars(), c.len), c.result);
    EXPECT_EQ(hex(out.head(c.result)), hex(c.out));
    EXPECT_TRUE(out.untouched_from(c.result));
  }
}

TEST(Gb2312Decode, NullPointersWriteNothing) {
  Output<8> out;
  EXPECT_EQ(charsetGB2312ToUCS2String(out.data(), 8, nullptr, 2), 0);
  EXPECT_EQ(charsetGB2312ToUCS2String(nullptr, 8, "\xB0\xA1", 2), 0);
  EXPECT_TRUE(out.untouched_from(0));
}

struct EncodeCase {
  std::string_view in;  // UCS-2, ending with its zero unit
  int out_size;
  std::string_view out;
  int result;
};

const EncodeCase kEncodeCases[] = {
    {"\x4A\x55\0\0"sv, 3, "\xB0\xA1\0"sv, 3},
    {"\x88\x24\0\0"sv, 3, "\xA2\xB1\0"sv, 3},
    {"\xB1\x03\0\0"sv, 3, "\xA6\xC1\0"sv, 3},
    {"\xA4\x00\0\0"sv, 3, "\xA1\xE8\0"sv, 3},  // the smallest value in the table
    {"\x44\x9F\0\0"sv, 3, "\xF7\xFE\0"sv, 3},
    {"\xC0\x00\0\0"sv, 3, "\xFF\xFF\0"sv, 3},  // not in GB2312
    {"\x80\x00\0\0"sv, 3, "\xFF\xFF\0"sv, 3},
    {"\x00\xD8\0\0"sv, 3, "\xFF\xFF\0"sv, 3},
    {"\x7F\x00\0\0"sv, 2, "\x7F\0"sv, 2},  // one byte below 0x80
    {"a\0\x2D\x4E\0\0"sv, 4, "a\xD6\xD0\0"sv, 4},
    {"a\0\x2D\x4E\0\0"sv, 3, "a\0"sv, 2},  // no room for both bytes and the NUL
    {"\x2D\x4E\0\0"sv, 2, "\0"sv, 1},
    {"a\0b\0\0\0"sv, 8, "ab\0\0\0\0\0\0"sv, 8},  // the rest of the output is cleared
    {"\0\0"sv, 5, "\0\0\0\0\0"sv, 5},
    {"a\0b\0c\0\0\0"sv, 3, "ab\0"sv, 3},
    {"a\0b\0"sv, 1, ""sv, 0},
    {"a\0b\0"sv, 0, ""sv, 0},
};

TEST(Gb2312Encode, WritesTwoBytesPerCharacterAndClearsTheRest) {
  for (const auto &c : kEncodeCases) {
    SCOPED_TRACE(hex(c.in) + " size " + std::to_string(c.out_size));
    const Exact in(c.in);
    Output<300> out;
    EXPECT_EQ(charsetUCS2ToGB2312String(out.chars(), c.out_size, in.bytes()), c.result);
    EXPECT_EQ(hex(out.head(c.result)), hex(c.out));
    EXPECT_TRUE(out.untouched_from(c.result));
  }
}

TEST(Gb2312Encode, NullPointersWriteNothing) {
  Output<8> out;
  EXPECT_EQ(charsetUCS2ToGB2312String(out.chars(), 8, nullptr), 0);
  EXPECT_EQ(charsetUCS2ToGB2312String(nullptr, 8, out.data()), 0);
  EXPECT_TRUE(out.untouched_from(0));
}

// Output positions are signed 16-bit counts: past 32767 bytes they would turn negative.
TEST(Gb2312Sizes, OutputSizesAbove32767ActAs32767) {
  const std::string ascii(40000, 'a');
  const std::string units_of_ascii = [&] {
    std::string u;
    for (char ch : ascii) u += {ch, '\0'};
    return u + std::string(2, '\0');
  }();
  for (int size : {32767, 32768, 40000, INT_MAX}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> out(40002, kUnwritten);
    EXPECT_EQ(charsetGB2312ToUCS2String(out.data(), size, ascii.data(), int(ascii.size())), 32766);
    EXPECT_EQ(out[32762], 'a');
    EXPECT_EQ(out[32764], 0);
    EXPECT_EQ(out[32765], 0);
    EXPECT_EQ(out[32766], kUnwritten);

    out.assign(out.size(), kUnwritten);
    const Exact in(units_of_ascii);
    EXPECT_EQ(charsetUCS2ToGB2312String(reinterpret_cast<char *>(out.data()), size, in.bytes()),
              32767);
    EXPECT_EQ(out[32765], 'a');
    EXPECT_EQ(out[32766], 0);
    EXPECT_EQ(out[32767], kUnwritten);

    out.assign(out.size(), kUnwritten);  // a short text pads up to 32767 bytes only
    EXPECT_EQ(charsetUCS2ToGB2312String(reinterpret_cast<char *>(out.data()), size,
                                        reinterpret_cast<const unsigned char *>("a\0\0")),
              32767);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[32766], 0);
    EXPECT_EQ(out[32767], kUnwritten);
  }
}

struct ColumnCase {
  unsigned section;
  int index;
  unsigned char column;
};

constexpr ColumnCase kColumnCases[] = {
    {0, 0, 0xA1},
    {0, 93, 0xFE},
    {1, 94, 0xB1},
    {1, 143, 0xE2},
    {1, 144, 0xE5},
    {1, 153, 0xEE},
    {1, 154, 0xF1},
    {1, 165, 0xFC},
    {5, 452, 0xB8},
    {5, 453, 0xC1},
    {6, 509, 0xC1},
    {6, 510, 0xD1},
    {7, 568, 0xBA},
    {7, 569, 0xC5},
    {8, 606, 0xA4},
    {8, 681, 0xEF},
    {54, 4436, 0xF9},
    {86, 7444, 0xFE},
    {1, 0, 0x53},        // before its row:
                         // counted back from the
                         // first run, low 8 bits
    {0, INT_MAX, 0xA0},  // far outside: still only a byte, no overflow
    {1, INT_MIN, 0x53},
};

TEST(Gb2312Column, WalksTheRunsOfTheRow) {
  for (const auto &c : kColumnCases) {
    SCOPED_TRACE(std::to_string(c.section) + " " + std::to_string(c.index));
    testing::internal::CaptureStdout();
    EXPECT_EQ(getGB2312SpecialSymbolLocation(c.section, c.index), c.column);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(Gb2312Column, BadSectionPrintsItsMessage) {
  for (unsigned section : {87u, 0xFFFFFFFFu}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(getGB2312SpecialSymbolLocation(section, 0), 0xFF);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "keyLocation is NULL or section_id " + std::to_string(int(section)) + " error\n");
  }
}

struct ByteCase {
  std::string_view bytes;  // the first byte and exactly `available` more
  int result;
};

constexpr ByteCase kPairCases[] = {
    {"\xA1\xA1"sv, 2}, {"\xA2\xA1"sv, 2},  // a gap inside a row still passes
    {"\xA9\xFE"sv, 2}, {"\xB0\xA1"sv, 2}, {"\xF7\xFE"sv, 2}, {"\xAA\xA1"sv, 0},
    {"\xAF\xA1"sv, 0}, {"\xA0\xA1"sv, 0}, {"\xF8\xA1"sv, 0}, {"\xB0\xA0"sv, 0},
    {"\xB0\xFF"sv, 0}, {"\xB0"sv, 0},  // nothing available after it
};

TEST(Gb2312Byte, ChecksTheRowAndColumnRanges) {
  for (const auto &c : kPairCases) {
    SCOPED_TRACE(hex(c.bytes));
    const Exact bytes(c.bytes);
    EXPECT_EQ(isGB2312Byte(bytes.chars(), int(c.bytes.size()) - 1), c.result);
  }
}

constexpr ByteCase kTextCases[] = {
    {"abc"sv, 0},
    {"a\xB0\xA1"sv, 1},
    {"\xB0\xA1"sv, 1},
    {"\xD6\xD0\xCE\xC4"sv, 1},
    {"\xE4\xB8\xAD"sv, 0},           // UTF-8, though also a GB2312 pair
    {"\xB0\xA1 \xE4\xB8\xAD"sv, 0},  // any UTF-8 character decides
    {"\xB0\xA1\xE4\xB8"sv, 1},       // too short at the end to be UTF-8
    {"\xEF\xBB\xBF\xB0\xA1"sv, 0},   // a byte order mark
    {"\x7F\xB0\xA1"sv, 1},
    {"\xB0"sv, 0},
    {"\xAA"
     "A\xF8"
     "A"sv,
     0},
};

TEST(Gb2312Text, OnePairAndNoUtf8IsGb2312) {
  for (const auto &c : kTextCases) {
    SCOPED_TRACE(hex(c.bytes));
    const Exact bytes(c.bytes);
    EXPECT_EQ(isGB2312Bytes(bytes.chars(), int(c.bytes.size())), c.result);
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Gb2312Utf8, CarriesTheFirst127Characters) {
  const std::string gb = repeated("\xB0\xA1", 200);
  Output<1000> utf8;
  EXPECT_EQ(charsetGB2312ToUTF8String(utf8.chars(), 1000, gb.data(), int(gb.size())), 382);
  EXPECT_EQ(utf8.head(382), repeated("\xE5\x95\x8A", 127) + '\0');
  EXPECT_TRUE(utf8.untouched_from(382));

  const std::string utf8_text = repeated("\xE5\x95\x8A", 200);
  const Exact text(std::string_view(utf8_text.c_str(), utf8_text.size() + 1));
  Output<1000> back;
  EXPECT_EQ(charsetUTF8ToGB2312String(back.chars(), 300, text.chars(), 600), 300);
  EXPECT_EQ(back.head(300), repeated("\xB0\xA1", 127) + std::string(46, '\0'));
  EXPECT_TRUE(back.untouched_from(300));
}

TEST(Gb2312Utf8, ConvertsAndPadsAsTheStringConversionsDo) {
  Output<16> gb;
  const Exact text("\xE4\xB8\xAD"s + '\0');
  EXPECT_EQ(charsetUTF8ToGB2312String(gb.chars(), 8, text.chars(), 3), 8);
  EXPECT_EQ(hex(gb.head(8)), hex("\xD6\xD0\0\0\0\0\0\0"sv));
  EXPECT_TRUE(gb.untouched_from(8));

  Output<16> utf8;
  const Exact in("a\xD6\xD0\xCE\xC4"sv);
  EXPECT_EQ(charsetGB2312ToUTF8String(utf8.chars(), 16, in.chars(), 5), 8);
  EXPECT_EQ(hex(utf8.head(8)), hex("a\xE4\xB8\xAD\xE6\x96\x87\0"sv));
  EXPECT_EQ(charsetGB2312ToUTF8String(utf8.chars(), 4, in.chars(), 5), 2);  // a boundary
  EXPECT_EQ(hex(utf8.head(2)), hex("a\0"sv));
}

TEST(Gb2312Utf8, NothingToConvertLeavesTheOutputAlone) {
  Output<16> out;
  EXPECT_EQ(charsetUTF8ToGB2312String(out.chars(), 8, nullptr, 3), 0);
  EXPECT_EQ(charsetGB2312ToUTF8String(out.chars(), 8, nullptr, 3), 0);
  EXPECT_EQ(charsetGB2312ToUTF8String(out.chars(), 8, "\xB0\xA1", 0), 0);
  EXPECT_EQ(charsetUTF8ToGB2312String(nullptr, 8, "a", 1), 0);
  EXPECT_EQ(charsetGB2312ToUTF8String(nullptr, 8, "a", 1), 0);
  EXPECT_TRUE(out.untouched_from(0));
}

}  // namespace
