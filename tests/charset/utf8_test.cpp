// UTF-8 and UCS-2: counting, one character, strings, and the byte tests, at their edges.

#include <gtest/gtest.h>

#include <vexo/charset.h>

#include "bytes.h"

namespace {

using namespace vexo::test;

// NUL-terminated text in a block that ends right after its NUL.
std::string terminated(std::string_view text) { return std::string(text) + '\0'; }

struct CountCase {
  std::string_view text;
  int count;
};

constexpr CountCase kCountCases[] = {
    {""sv, 0},
    {"abc"sv, 3},
    {"\xEF\xBB\xBF"
     "abc"sv,
     3},                    // the byte order mark is not a character
    {"\xEF\xBB\xBF"sv, 0},  // nothing after the mark
    {"a\x80"
     "b"sv,
     1},                // a stray continuation byte ends the count
    {"\xE4\xB8"sv, 0},  // a character cut short by the end
    {"a\xE4\xB8"sv, 1},
    {"\xE4\xB8\xAD\xE6\x96\x87"sv, 2},  // continuation bytes are stepped over
    {"\xE4zz"sv, 1},                    // ... without being checked
    {"\xF0\x9F\x98\x80!"sv, 2},         // a four-byte character counts once
    {"\xF0\x9F\x98"sv, 0},
};

TEST(Utf8Count, CountsLeadBytesUpToAStrayOrCutShortCharacter) {
  for (const auto &c : kCountCases) {
    SCOPED_TRACE(hex(c.text));
    const Exact text(terminated(c.text));
    EXPECT_EQ(charsetUTF8StringLen(text.chars()), c.count);
  }
  EXPECT_EQ(charsetUTF8StringLen(nullptr), 0);
}

struct CharCase {
  std::string_view in;  // exactly the bytes the conversion may read
  uint16_t unit;
  int consumed;
};

constexpr CharCase kCharCases[] = {
    {"A"sv, 0x0041, 1},
    {"\0"sv, 0x0000, 1},
    {"\xC2\xA9"sv, 0x00A9, 2},
    {"\xC2\0"sv, 0xFFFF, 2},  // cut short by the NUL, counted in full
    {"\xE4\xB8\xAD"sv, 0x4E2D, 3},
    {"\xE4\0"sv, 0xFFFF, 3},  // the third byte is not read after a NUL
    {"\xE4\xB8\0"sv, 0xFFFF, 3},
    {"\xEF\xBF\xBF"sv, 0xFFFF, 3},  // a real U+FFFF
    {"\xE4\x41\x41"sv, 0x70C1, 3},  // malformed continuations disturb the high bits
    {"\xC0\xAF"sv, 0x002F, 2},      // overlong forms decode as they come
    {"\xF0"sv, 0xFFFF, 4},          // nothing after a four-byte lead is read
    {"\x80"sv, 0xFFFF, 1},
};

TEST(Utf8Char, ConvertsOneCharacterLowByteFirst) {
  for (const auto &c : kCharCases) {
    SCOPED_TRACE(hex(c.in));
    const Exact in(c.in);
    Output<4> out;
    EXPECT_EQ(charsetUTF8ToUCS2(out.data(), in.chars()), c.consumed);
    EXPECT_EQ(out.bytes[0], c.unit & 0xFF);
    EXPECT_EQ(out.bytes[1], c.unit >> 8);
    EXPECT_TRUE(out.untouched_from(2));
  }
}

struct UnitCase {
  uint16_t unit;
  std::string_view utf8;
};

constexpr UnitCase kUnitCases[] = {
    {0x0000, "\0"sv},           {0x007F, "\x7F"sv},         {0x0080, "\xC2\x80"sv},
    {0x07FF, "\xDF\xBF"sv},     {0x0800, "\xE0\xA0\x80"sv}, {0x4E2D, "\xE4\xB8\xAD"sv},
    {0xD800, "\xED\xA0\x80"sv},  // surrogates are encoded like any other unit
    {0xFFFF, "\xEF\xBF\xBF"sv},
};

TEST(Utf8Char, EncodesOneUnitInOneToThreeBytes) {
  for (const auto &c : kUnitCases) {
    SCOPED_TRACE(c.unit);
    Output<4> out;
    const int written = charsetUCS2ToUTF8(out.chars(), c.unit);
    EXPECT_EQ(written, int(c.utf8.size()));
    EXPECT_EQ(hex(out.head(written)), hex(c.utf8));
    EXPECT_TRUE(out.untouched_from(written));
  }
}

struct ToUcs2Case {
  std::string_view in;  // the text; its NUL follows
  int in_len;
  int out_size;
  std::string_view out;
  int result;
};

const ToUcs2Case kToUcs2Cases[] = {
    {"\xE4\xB8\xAD"sv, 3, 256, "\x2D\x4E\0\0"sv, 4},
    {"\xE4\xB8\xAD"sv, 3, 5, "\x2D\x4E\0\0"sv, 4},  // an odd size acts as the even one below
    {"\xE4\xB8\xAD"sv, 3, 2, "\0\0"sv, 2},          // room for the terminator only
    {"\xE4\xB8\xAD"sv, 3, 1, ""sv, 0},
    {"\xE4\xB8\xAD"sv, 3, 0, ""sv, 0},
    {"\xE4\xB8\xAD"sv, 3, -3, ""sv, 0},
    {"abc"sv, 3, 6, "a\0b\0\0\0"sv, 6},  // a full output ends at a boundary
    {""sv, 0, 256, "\0\0"sv, 2},
    {"a\xE4\xB8"sv, 3, 256, "a\0\0\0"sv, 4},  // the cut-short last character is dropped
    {"a\xE4\xB8"sv, 9, 256, "a\0\0\0"sv, 4},  // ... also where it runs into the NUL
    {"a\xC2"sv, 9, 256, "a\0\0\0"sv, 4},
    {"a\xF0\x9F"sv, 9, 256, "a\0\0\0"sv, 4},
    {"a\x80"
     "b"sv,
     3, 256,
     "a\0\xFF\xFF"
     "b\0\0\0"sv,
     8},                                                  // a stray byte stays as FF FF
    {"ab\x80"sv, 3, 256, "a\0b\0\0\0"sv, 6},              // ... but not as the last character
    {"ab\x80"sv, 9, 256, "a\0b\0\xFF\xFF\0\0"sv, 8},      // unless the length says more follows
    {"a\xEF\xBF\xBF"sv, 4, 256, "a\0\xFF\xFF\0\0"sv, 6},  // a real U+FFFF stays
    {"a\xF0\x9F\x98\x80"
     "b"sv,
     6, 256,
     "a\0\xFF\xFF"
     "b\0\0\0"sv,
     8},  // beyond the BMP
    {"a\xF0\x9F\x98\x80"sv, 5, 256, "a\0\0\0"sv, 4},
    {"\xEF\xBB\xBF"sv, 3, 256, "\0\0"sv, 2},  // the byte order mark alone
    {"\xEF\xBB\xBF"
     "a"sv,
     4, 256, "a\0\0\0"sv, 4},
    {"\xEF\xBB\xBF"sv, 2, 256, "\xFF\xFE\0\0"sv, 4},  // with length 2 it is the unit FEFF
    {"\xEF\xBB"sv, 9, 256, "\0\0"sv, 2},              // a mark cut short is not read past the NUL
    {"abc"sv, 1, 256, "a\0b\0c\0\0\0"sv, 8},          // the NUL ends the text, not the length
};

TEST(Utf8ToUcs2, StopsAtTheNulAndDropsOnlyAnUnfinishedLastCharacter) {
  for (const auto &c : kToUcs2Cases) {
    SCOPED_TRACE(hex(c.in) + " len " + std::to_string(c.in_len) + " size " +
                 std::to_string(c.out_size));
    const Exact in(terminated(c.in));
    Output<300> out;
    EXPECT_EQ(charsetUTF8ToUCS2String(out.data(), c.out_size, in.chars(), c.in_len), c.result);
    EXPECT_EQ(hex(out.head(c.result)), hex(c.out));
    EXPECT_TRUE(out.untouched_from(c.result));  // nothing written past what is reported
  }
}

TEST(Utf8ToUcs2, NullPointersWriteNothing) {
  Output<8> out;
  EXPECT_EQ(charsetUTF8ToUCS2String(out.data(), 8, nullptr, 3), 0);
  EXPECT_EQ(charsetUTF8ToUCS2String(nullptr, 8, "abc", 3), 0);
  EXPECT_TRUE(out.untouched_from(0));
}

struct ToUtf8Case {
  std::string_view in;  // exactly the bytes the conversion may read
  int in_size;
  int out_size;
  std::string_view out;
  int result;
};

const ToUtf8Case kToUtf8Cases[] = {
    {"\x2D\x4E\0\0"sv, 4, 3, "\0"sv, 1},  // no room for the character and the NUL
    {"\x2D\x4E\0\0"sv, 4, 4, "\xE4\xB8\xAD\0"sv, 4},
    {"A\0\xA9\0\x2D\x4E\0\0"sv, 8, 256, "A\xC2\xA9\xE4\xB8\xAD\0"sv, 7},
    {"a\0\x2D\x4E\0\0"sv, 6, 4, "a\0"sv, 2},  // a full output ends at a boundary
    {"a\0b\0\0\0"sv, 6, 1, "\0"sv, 1},
    {"a\0b\0\0\0"sv, 6, 0, ""sv, 0},  // no room even for the NUL
    {"a\0b\0\0\0"sv, 6, -1, ""sv, 0},
    {"a\0\0\0b\0"sv, 6, 256, "a\0"sv, 2},  // a zero unit ends the text
    {"a\0b\0"sv, 4, 256, "ab\0"sv, 3},     // ... and so does the input size
    {"a\0b\0"sv, 2, 256, "a\0"sv, 2},
    {"a\0b"sv, 3, 256, "a\0"sv, 2},  // a lone last byte is not read
    {"a"sv, 1, 256, "\0"sv, 1},
    {""sv, 0, 256, "\0"sv, 1},
    {"\x00\xD8\0\0"sv, 4, 256, "\xED\xA0\x80\0"sv, 4},
};

TEST(Ucs2ToUtf8, StopsAtZeroUnitInputSizeOrFullOutput) {
  for (const auto &c : kToUtf8Cases) {
    SCOPED_TRACE(hex(c.in) + " in " + std::to_string(c.in_size) + " size " +
                 std::to_string(c.out_size));
    const Exact in(c.in);
    Output<300> out;
    EXPECT_EQ(charsetUCS2ToUTF8String(out.chars(), c.out_size, in.bytes(), c.in_size), c.result);
    EXPECT_EQ(hex(out.head(c.result)), hex(c.out));
    EXPECT_TRUE(out.untouched_from(c.result));
  }
}

TEST(Ucs2ToUtf8, NullPointersWriteNothing) {
  Output<8> out;
  EXPECT_EQ(charsetUCS2ToUTF8String(out.chars(), 8, nullptr, 4), 0);
  EXPECT_EQ(charsetUCS2ToUTF8String(nullptr, 8, out.data(), 4), 0);
  EXPECT_TRUE(out.untouched_from(0));
}

struct ByteCase {
  std::string_view bytes;  // the first byte and exactly `available` more
  int result;
};

constexpr ByteCase kByteCases[] = {
    {"a"sv, 0},  // nothing available after it
    {"~b"sv, 1},
    {"\x7F"
     "b"sv,
     0},  // 7F is not taken as a character
    {"\xC2\xA9"sv, 2},
    {"\xC2"
     "A"sv,
     0},                // not a continuation byte
    {"\xC0\x80"sv, 0},  // overlong
    {"\xC1\xBF"sv, 0},
    {"\xE4\xB8\xAD"sv, 3},
    {"\xE4\xB8"sv, 0},  // one byte available is too few
    {"\xE4\xB8"
     "A"sv,
     0},
    {"\xE0\x80\x80"sv, 0},  // overlong
    {"\xE0\xA0\x80"sv, 3},
    {"\xED\xA0\x80"sv, 3},      // surrogate forms pass
    {"\xF0\x9F\x98\x80"sv, 0},  // four-byte forms never do
    {"\x80\x80"sv, 0},
};

TEST(Utf8Byte, AcceptsWellFormedCharactersOfUpToThreeBytes) {
  for (const auto &c : kByteCases) {
    SCOPED_TRACE(hex(c.bytes));
    const Exact bytes(c.bytes);
    EXPECT_EQ(isUTF8Byte(bytes.chars(), int(c.bytes.size()) - 1), c.result);
  }
}

constexpr ByteCase kTextCases[] = {
    {"hello"sv, 1},             // ASCII counts as UTF-8
    {"\xB0\xA1\xB0\xA1"sv, 0},  // GB2312
    {"a"sv, 0},                 // too short to tell
    {"\xE4\xB8\xAD\xE6\x96\x87"sv, 1},
    {"\xEF\xBB\xBF\xB0\xA1"sv, 1},  // a byte order mark decides
    {"\x80\x80"
     "ab"sv,
     0},  // the last byte never counts
    {"\x80\x80"
     "ab\x80\x80\x80"
     "c"sv,
     0},  // characters must be more than a quarter
    {"\x80\x80"
     "abc\x80\x80\x80"sv,
     1},
    {"\x80\x80\x80\x80\x80\x80\x80\x80\xE4\xB8\xAD"sv, 1},  // one ending on the last byte counts
    {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\xE4\xB8\xAD"sv, 0},
};

TEST(Utf8Text, MoreThanAQuarterInCharactersIsUtf8) {
  for (const auto &c : kTextCases) {
    SCOPED_TRACE(hex(c.bytes));
    const Exact bytes(c.bytes);
    EXPECT_EQ(isUTF8Bytes(bytes.chars(), int(c.bytes.size())), c.result);
  }
}

}  // namespace
