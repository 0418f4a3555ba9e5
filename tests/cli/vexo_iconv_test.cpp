// vexo iconv on texts far longer than the library's pieces: glibc's iconv as the reference
// for real text, and the library's own one-call conversion of the whole as the reference
// for arbitrary bytes, which shows that cutting into pieces changes nothing; and the
// characters a target cannot hold, refused or left out with -c.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <vexo/charset.h>

#include "charset/iconv_peer.h"
#include "cli/vexo_tool.h"

namespace vexo::test {
namespace {

std::string utf8_of(uint16_t unit) {
  std::string out;
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

// The characters of GB2312 on which the library and glibc agree, as UTF-8.
const std::vector<std::string> &shared_characters() {
  static const std::vector<std::string> characters = [] {
    std::vector<std::string> cells, utf8;
    std::string all;
    for (int row = 0xA1; row <= 0xF7; ++row) {
      for (int column = 0xA1; column <= 0xFE; ++column) {
        const char pair[3] = {static_cast<char>(row), static_cast<char>(column), 0};
        unsigned char unit[6];
        if (charsetGB2312ToUCS2String(unit, sizeof unit, pair, 2) != 4) continue;
        cells.push_back(utf8_of(static_cast<uint16_t>(unit[0] | unit[1] << 8)));
        all += std::string(pair, 2) + "\n";
      }
    }
    const std::optional<std::string> theirs = run_iconv("GB2312", "UTF-8", all, true);
    std::vector<std::string> agreed;
    size_t at = 0;
    for (size_t i = 0; theirs && i < cells.size(); ++i) {
      const size_t end = theirs->find('\n', at);
      if (end == std::string::npos) break;
      if (theirs->substr(at, end - at) == cells[i]) agreed.push_back(cells[i]);
      at = end + 1;
    }
    return agreed;
  }();
  return characters;
}

// `count` characters in UTF-8: GB2312 characters and ASCII, a zero character now and then;
// every `mark`-th one (if any) is U+FEFF.
std::string text(size_t count, unsigned seed, size_t mark = 0) {
  const std::vector<std::string> &cjk = shared_characters();
  const std::string ascii = "abcdefxyz ABC 0123456789,.;:!?\n";
  std::mt19937 generator(seed);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const unsigned pick = generator() % 100;
    if (mark != 0 && i % mark == 0) {
      out += "\xEF\xBB\xBF";
    } else if (pick == 0) {
      out += '\0';
    } else if (pick < 60) {
      out += cjk[generator() % cjk.size()];
    } else {
      out += ascii[generator() % ascii.size()];
    }
  }
  return out;
}

class Iconv : public IconvReference {
 protected:
  void SetUp() override {
    IconvReference::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) {
      ASSERT_GT(shared_characters().size(), 7000u);
    }
  }

  std::string convert(const char *from, const char *to, std::string_view input,
                      bool leave_out = false) {
    std::vector<std::string> args = {"iconv", "--from", from, "--to", to, dir_.file("in", input)};
    if (leave_out) args.push_back("-c");
    const ToolRun run = vexo(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }

  ScratchDir dir_;
};

TEST_F(Iconv, RoundTripsMatchGlibcOnTextFarLongerThanAPiece) {
  const std::string utf8 = text(40000, 1);
  const std::optional<std::string> gb2312 = run_iconv("UTF-8", "GB2312", utf8);
  const std::optional<std::string> ucs2 = run_iconv("UTF-8", "UCS-2LE", utf8);
  ASSERT_TRUE(gb2312 && ucs2);

  EXPECT_EQ(convert("utf-8", "gb2312", utf8), *gb2312);
  EXPECT_EQ(convert("gb2312", "utf-8", *gb2312), utf8);
  EXPECT_EQ(convert("utf-8", "ucs-2", utf8), *ucs2);
  EXPECT_EQ(convert("ucs-2", "utf-8", *ucs2), utf8);
  EXPECT_EQ(convert("gb2312", "ucs-2", *gb2312), *ucs2);
  EXPECT_EQ(convert("ucs-2", "gb2312", *ucs2), *gb2312);

  const ToolRun piped = vexo({"iconv", "--to", "gb2312", "--from", "utf-8"}, utf8);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, *gb2312);
}

// Zero characters come in runs far longer than the tool reads at a time, between texts.
TEST_F(Iconv, LongRunsOfZerosMatchGlibc) {
  std::string utf8;
  for (size_t zeros : {size_t(1), size_t(300000), size_t(7), size_t(65536 + 3)}) {
    utf8 += text(3000, unsigned(zeros)) + std::string(zeros, '\0');
  }
  const std::optional<std::string> gb2312 = run_iconv("UTF-8", "GB2312", utf8);
  const std::optional<std::string> ucs2 = run_iconv("UTF-8", "UCS-2LE", utf8);
  ASSERT_TRUE(gb2312 && ucs2);
  EXPECT_EQ(convert("utf-8", "gb2312", utf8), *gb2312);
  EXPECT_EQ(convert("gb2312", "utf-8", *gb2312), utf8);
  EXPECT_EQ(convert("utf-8", "ucs-2", utf8), *ucs2);
  EXPECT_EQ(convert("ucs-2", "utf-8", *ucs2), utf8);
  EXPECT_EQ(convert("gb2312", "ucs-2", *gb2312), *ucs2);
  EXPECT_EQ(convert("ucs-2", "gb2312", *ucs2), *gb2312);
}

std::string replaced(std::string_view in, std::string_view what, std::string_view with) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t found = in.find(what, at);
    out += in.substr(at, found - at);
    if (found == std::string_view::npos) return out;
    out += with;
    at = found + what.size();
  }
}

// The library skips a byte order mark at the start of every UTF-8 text it is given; the
// tool's pieces must not lose a U+FEFF that happens to begin one.
TEST_F(Iconv, UFeffIsLeftOutOnlyAtTheVeryStart) {
  // U+FEFF at every seventh character: pieces of any length begin with one now and then,
  // and so do the texts after zero characters.
  const std::string bom = "\xEF\xBB\xBF";
  std::string marked = "x";
  marked += text(30000, 2, 7);
  const std::optional<std::string> ucs2 = run_iconv("UTF-8", "UCS-2LE", marked);
  ASSERT_TRUE(ucs2);
  EXPECT_EQ(convert("utf-8", "ucs-2", bom + marked), *ucs2);

  // U+FEFF is no GB2312 character: -c leaves every one out but the skipped first.
  const std::optional<std::string> gb2312 =
      run_iconv("UTF-8", "GB2312", replaced(marked, bom, "\x01"));
  ASSERT_TRUE(gb2312);
  EXPECT_EQ(convert("utf-8", "gb2312", bom + marked, true), replaced(*gb2312, "\x01", ""));
}

// One conversion of the whole, by the library, of a text without zero characters.
std::string whole(const char *from, const char *to, const std::string &in) {
  std::string units(2 * in.size() + 4, '\0');
  auto *u = reinterpret_cast<unsigned char *>(units.data());
  int unit_bytes = static_cast<int>(in.size()) + 2;
  if (std::string_view(from) == "ucs-2") {
    memcpy(u, in.data(), in.size());
  } else if (std::string_view(from) == "utf-8") {
    unit_bytes = charsetUTF8ToUCS2String(u, static_cast<int>(units.size()), in.c_str(),
                                         static_cast<int>(in.size()));
  } else {
    unit_bytes = charsetGB2312ToUCS2String(u, static_cast<int>(units.size()), in.c_str(),
                                           static_cast<int>(in.size()));
  }
  std::string out(3 * units.size() + 1, '\0');
  if (std::string_view(to) == "ucs-2") return units.substr(0, unit_bytes - 2);
  if (std::string_view(to) == "utf-8") {
    return out.substr(
        0, charsetUCS2ToUTF8String(out.data(), static_cast<int>(out.size()), u, unit_bytes) - 1);
  }
  out.resize(2 * in.size() + 1);
  charsetUCS2ToGB2312String(out.data(), static_cast<int>(out.size()), u);
  return out.substr(0, strlen(out.c_str()));
}

// The library's output without the characters the target cannot hold: 0xFFFF units (the
// inputs hold no real U+FFFF), or FF FF pairs in GB2312.
std::string held_only(const char *to, const std::string &out) {
  std::string kept;
  const bool ucs2 = std::string_view(to) == "ucs-2";
  for (size_t at = 0; at < out.size();) {
    const size_t length = ucs2 || static_cast<unsigned char>(out[at]) >= 0x80 ? 2 : 1;
    if (out.compare(at, 2, "\xFF\xFF") != 0 || std::string_view(to) == "utf-8") {
      kept += out.substr(at, length);
    }
    at += length;
  }
  return kept;
}

const char *glibc_name(std::string_view encoding) {
  if (encoding == "utf-8") return "UTF-8";
  return encoding == "ucs-2" ? "UCS-2LE" : "GB2312";
}

TEST_F(Iconv, ArbitraryWellFormedTextConvertsAsOneConversionOfTheWholeWould) {
  struct Pair {
    const char *from, *to;
  };
  const Pair pairs[] = {{"utf-8", "ucs-2"},  {"utf-8", "gb2312"}, {"gb2312", "ucs-2"},
                        {"gb2312", "utf-8"}, {"ucs-2", "utf-8"},  {"ucs-2", "gb2312"}};
  for (const Pair &p : pairs) {
    for (unsigned seed : {11u, 12u}) {
      SCOPED_TRACE(std::string(p.from) + " to " + p.to + ", seed " + std::to_string(seed));
      // Bytes with no zero in them (no zero unit for UCS-2), so the whole stays one text,
      // of which glibc keeps what is well-formed; 24000 bytes leave more than 4096
      // characters in every encoding. With -c, the characters the target cannot hold are
      // left out of the whole's output.
      std::mt19937 generator(seed);
      std::string bytes(24000, '\0');
      for (char &byte : bytes) byte = static_cast<char>(1 + generator() % 255);
      const std::optional<std::string> in =
          run_iconv(glibc_name(p.from), glibc_name(p.from), bytes, true);
      ASSERT_TRUE(in);
      ASSERT_EQ(in->find("\xEF\xBF\xBF"), std::string::npos);
      EXPECT_EQ(convert(p.from, p.to, *in, true), held_only(p.to, whole(p.from, p.to, *in)));
    }
  }
}

struct Refusal {
  const char *what, *from, *to;
  std::string in;
  std::string out;   // what comes out before the refusal
  size_t at;         // where the character starts
  std::string left;  // what -c gives
};

std::string units(std::initializer_list<uint16_t> list) {
  std::string out;
  for (uint16_t unit : list) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

TEST(IconvRefusal, CharactersTheTargetCannotHoldStopTheOutputOrAreLeftOut) {
  const Refusal cases[] = {
      {"a character beyond U+FFFF", "utf-8", "ucs-2",
       "ab\xF0\x9F\x98\x80"
       "cd",
       units({'a', 'b'}), 2, units({'a', 'b', 'c', 'd'})},
      {"a character beyond U+FFFF at the end", "utf-8", "ucs-2", "a\xF0\x9F\x98\x80", units({'a'}),
       1, units({'a'})},
      {"a character GB2312 lacks", "utf-8", "gb2312", "\xE4\xB8\xAD\xC3\x80x", "\xD6\xD0", 3,
       "\xD6\xD0x"},
      {"a real U+FFFF, which GB2312 lacks", "utf-8", "gb2312", "a\xEF\xBF\xBF", "a", 1, "a"},
      {"U+FFFF toward GB2312", "ucs-2", "gb2312", units({'a', 0xFFFF, 'b'}), "a", 2, "ab"},
      {"U+00C0 first", "ucs-2", "gb2312", units({0xC0, 0x4E2D}), "", 0, "\xD6\xD0"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun refused = vexo({"iconv", "-f", c.from, "-t", c.to}, c.in);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, c.out);
    EXPECT_EQ(refused.err, "vexo iconv: cannot convert the character at byte " +
                               std::to_string(c.at) + " of standard input\n");
    const ToolRun left_out = vexo({"iconv", "-c", "-f", c.from, "-t", c.to}, c.in);
    EXPECT_EQ(left_out.status, 0) << left_out.err;
    EXPECT_EQ(left_out.out, c.left);
    EXPECT_EQ(left_out.err, "");
  }
}

// What looks like a refusal in the output but is none: a real U+FFFF, held by UCS-2 and
// UTF-8, and a GB2312 row byte cut short by the end of the input, which is left out.
TEST(IconvRefusal, RealUFfffAndAGb2312CharacterCutShortByTheEndAreNoFault) {
  struct Case {
    const char *from, *to;
    std::string in, out;
  };
  const Case cases[] = {
      {"utf-8", "ucs-2",
       "a\xEF\xBF\xBF"
       "b",
       units({'a', 0xFFFF, 'b'})},
      {"utf-8", "ucs-2", "\xEF\xBF\xBF", units({0xFFFF})},
      {"ucs-2", "utf-8", units({'a', 0xFFFF}), "a\xEF\xBF\xBF"},
      {"gb2312", "utf-8",
       "\xA1\xA1"
       "b\xB0",
       "\xE3\x80\x80"
       "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const ToolRun run = vexo({"iconv", "-f", c.from, "-t", c.to}, c.in);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

// Input that is not well-formed stops the output before it, or with -c is left out a byte
// (a UCS-2 unit) at a time, so that nothing valid after it is lost; glibc refuses it too.
TEST(IconvMalformed, InputThatIsNotWellFormedStopsTheOutputOrIsLeftOut) {
  // Two-byte lead bytes only, each cut short by the next, the last by a zero right after
  // the cutter's longest piece.
  std::string leads(16002, '\xDD');
  leads.front() = 'a';
  leads[16000] = '\0';
  leads.back() = 'b';
  const Refusal cases[] = {
      {"a space taken for a continuation byte", "utf-8", "ucs-2", "ab\xC3 cd", units({'a', 'b'}), 2,
       units({'a', 'b', ' ', 'c', 'd'})},
      {"a stray continuation byte", "utf-8", "ucs-2",
       "a\x80"
       "b",
       units({'a'}), 1, units({'a', 'b'})},
      {"an overlong slash", "utf-8", "ucs-2",
       "a\xC0\xAF"
       "b",
       units({'a'}), 1, units({'a', 'b'})},
      {"an overlong zero", "utf-8", "gb2312",
       "a\xC0\x80"
       "b\xE0\x80\x80\xE4\xB8\xAD",
       "a", 1, "ab\xD6\xD0"},
      {"a surrogate", "utf-8", "ucs-2",
       "a\xED\xA0\x80"
       "b",
       units({'a'}), 1, units({'a', 'b'})},
      {"a value beyond U+10FFFF", "utf-8", "ucs-2",
       "a\xF4\x90\x80\x80"
       "b",
       units({'a'}), 1, units({'a', 'b'})},
      {"a lead byte F5 to FF, toward GB2312", "utf-8", "gb2312",
       "ab\xFF"
       "cd\n",
       "ab", 2, "abcd\n"},
      {"a character cut short by the end", "utf-8", "ucs-2", "ab\xE4\xB8", units({'a', 'b'}), 2,
       units({'a', 'b'})},
      {"a byte before a U+FEFF, which is no byte order mark", "utf-8", "ucs-2",
       "\xC0\xEF\xBB\xBF"
       "a",
       "", 0, units({0xFEFF, 'a'})},
      {"a character cut short by a zero", "utf-8", "ucs-2", std::string("a\xE4\0b", 4),
       units({'a'}), 1, units({'a', 0, 'b'})},
      {"lead bytes cut short by the next", "utf-8", "ucs-2", leads, units({'a'}), 1,
       units({'a', 0, 'b'})},
      {"a bad byte past many reads", "utf-8", "gb2312", std::string(100000, 'x') + "\xC3(" + "y",
       std::string(100000, 'x'), 100000, std::string(100000, 'x') + "(y"},
      {"a UCS-2 surrogate pair", "ucs-2", "utf-8", units({'a', 0xD83D, 0xDE00, 'b'}), "a", 2, "ab"},
      {"a lone UCS-2 low surrogate", "ucs-2", "gb2312", units({'a', 0xDC00}), "a", 2, "a"},
      {"a GB2312 row byte before ASCII", "gb2312", "utf-8",
       "\xB0\x41"
       "b",
       "", 0, "Ab"},
      {"a GB2312 cell in a gap of its row", "gb2312", "utf-8",
       "a\xA2\xA1"
       "b",
       "a", 1, "ab"},
      {"a GB2312 row without cells", "gb2312", "ucs-2",
       "\xAA\xA1\xA1"
       "b",
       "", 0, units({0x3000, 'b'})},
      {"a byte that is no GB2312 row", "gb2312", "utf-8",
       "\xFF"
       "a\x80",
       "", 0, "a"},
  };
  const bool glibc = iconv_available();
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun refused = vexo({"iconv", "-f", c.from, "-t", c.to}, c.in);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out == c.out) << "output differs";
    EXPECT_EQ(refused.err, "vexo iconv: cannot read the character at byte " + std::to_string(c.at) +
                               " of standard input\n");
    const ToolRun left_out = vexo({"iconv", "-c", "-f", c.from, "-t", c.to}, c.in);
    EXPECT_EQ(left_out.status, 0) << left_out.err;
    EXPECT_TRUE(left_out.out == c.left) << "output differs";
    EXPECT_EQ(left_out.err, "");
    if (glibc) {
      EXPECT_FALSE(run_iconv(glibc_name(c.from), glibc_name(c.to), c.in));
    }
  }
}

// Far into a text, past many pieces and reads, the offset still counts from the start.
TEST_F(Iconv, RefusalFarIntoTheTextNamesItsByteAndFile) {
  const std::string utf8 = text(60000, 3);
  const std::optional<std::string> gb2312 = run_iconv("UTF-8", "GB2312", utf8);
  const std::optional<std::string> ucs2 = run_iconv("UTF-8", "UCS-2LE", utf8);
  ASSERT_TRUE(gb2312 && ucs2);
  struct Case {
    const char *from, *to;
    std::string prefix, bad, out;
  };
  const Case cases[] = {
      {"utf-8", "ucs-2", utf8, "\xF0\x9F\x98\x80", *ucs2},
      {"utf-8", "gb2312", utf8, "\xC3\x80", *gb2312},
      {"ucs-2", "gb2312", *ucs2, units({0xC0}), *gb2312},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const std::string path = dir_.file("long", c.prefix + c.bad + c.prefix);
    const ToolRun run = vexo({"iconv", "-f", c.from, "-t", c.to, path});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out == c.out) << "output differs";
    EXPECT_EQ(run.err, "vexo iconv: cannot convert the character at byte " +
                           std::to_string(c.prefix.size()) + " of " + path + "\n");
    const ToolRun left_out = vexo({"iconv", "-c", "-f", c.from, "-t", c.to, path});
    EXPECT_EQ(left_out.status, 0);
    EXPECT_TRUE(left_out.out == c.out + c.out) << "output differs";
  }
}

TEST(IconvFailure, Ucs2InputEndingInsideAUnitIsReportedAfterTheRest) {
  const std::string odd("a\0b\0c", 5);
  const ToolRun run = vexo({"iconv", "--from", "ucs-2", "--to", "utf-8"}, odd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "ab");
  EXPECT_EQ(run.err,
            "vexo iconv: standard input: ends in the middle of a UCS-2 unit; its last byte is "
            "left out\n");
}

TEST(IconvFailure, MissingFileFails) {
  ScratchDir dir;
  const std::string path = dir.path() + "/missing.txt";
  const ToolRun run = vexo({"iconv", "--from", "utf-8", "--to", "ucs-2", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vexo iconv: " + path + ": No such file or directory\n");
}

}  // namespace
}  // namespace vexo::test
