// Runs of ASCII in all four directions, at every length around the converters' blocks, with
// the text's end against a page that cannot be read: every block that may reach past the
// text must stay in the text's own page, and the results must be those of a plain
// character-by-character model, whole or cut short by the output size.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vexo/charset.h>

namespace {

constexpr uint16_t kHan = 0x4E2D;  // 中: E4 B8 AD in UTF-8, D6 D0 in GB2312

// Two readable pages followed by one that is not: a text placed to end where the third
// page starts makes any read past its end a fault.
class GuardedPages {
 public:
  GuardedPages() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void *map =
        mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<unsigned char *>(map);
    if (base_ != nullptr) mprotect(base_ + 2 * page_, page_, PROT_NONE);
  }
  GuardedPages(const GuardedPages &) = delete;
  GuardedPages &operator=(const GuardedPages &) = delete;
  ~GuardedPages() {
    if (base_ != nullptr) munmap(base_, 3 * page_);
  }
  bool ready() const { return base_ != nullptr; }
  size_t room() const { return 2 * page_; }
  // A copy of `bytes` whose last byte is the last readable one.
  const unsigned char *place(const std::string &bytes) {
    unsigned char *at = base_ + 2 * page_ - bytes.size();
    memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  size_t page_;
  unsigned char *base_ = nullptr;
};

std::string utf8_of(const std::vector<uint16_t> &text) {
  std::string out;
  for (uint16_t unit : text) out += unit == kHan ? "\xE4\xB8\xAD" : std::string(1, char(unit));
  return out;
}
std::string gb2312_of(const std::vector<uint16_t> &text) {
  std::string out;
  for (uint16_t unit : text) out += unit == kHan ? "\xD6\xD0" : std::string(1, char(unit));
  return out;
}
std::string ucs2_of(const std::vector<uint16_t> &text) {
  std::string out;
  for (uint16_t unit : text) out += {char(unit & 0xFF), char(unit >> 8)};
  return out;
}

// Letters, with 中 at `stop` when it lies inside the text.
std::vector<uint16_t> text_with(size_t length, size_t stop) {
  std::vector<uint16_t> text;
  for (size_t i = 0; i < length; ++i) text.push_back(i == stop ? kHan : uint16_t('a' + i % 26));
  return text;
}

struct Direction {
  const char *name;
  // The input as the converter reads it, terminator included.
  std::string (*input)(const std::vector<uint16_t> &);
  // Converts the placed input into out (of `size` bytes); returns the converter's result.
  int (*convert)(unsigned char *out, int size, const unsigned char *in, int in_bytes);
  // What the converter must write into `size` bytes: the model.
  std::string (*expected)(const std::vector<uint16_t> &, int size);
};

const Direction kDirections[] = {
    {"UTF-8 to UCS-2", [](const std::vector<uint16_t> &t) { return utf8_of(t) + '\0'; },
     [](unsigned char *out, int size, const unsigned char *in, int in_bytes) {
       return charsetUTF8ToUCS2String(out, size, reinterpret_cast<const char *>(in), in_bytes - 1);
     },
     [](const std::vector<uint16_t> &t, int size) {
       const size_t fit = size_t(size / 2 * 2 - 2) / 2;
       return ucs2_of({t.begin(), t.begin() + std::min(fit, t.size())}) + std::string(2, '\0');
     }},
    {"UCS-2 to UTF-8",
     [](const std::vector<uint16_t> &t) { return ucs2_of(t) + std::string(2, '\0'); },
     [](unsigned char *out, int size, const unsigned char *in, int in_bytes) {
       return charsetUCS2ToUTF8String(reinterpret_cast<char *>(out), size, in, in_bytes);
     },
     [](const std::vector<uint16_t> &t, int size) {
       std::string out;
       for (uint16_t unit : t) {
         const std::string one = utf8_of({unit});
         if (out.size() + one.size() >= size_t(size)) break;
         out += one;
       }
       return out + '\0';
     }},
    {"GB2312 to UCS-2", [](const std::vector<uint16_t> &t) { return gb2312_of(t) + '\0'; },
     [](unsigned char *out, int size, const unsigned char *in, int in_bytes) {
       return charsetGB2312ToUCS2String(out, size, reinterpret_cast<const char *>(in),
                                        in_bytes - 1);
     },
     [](const std::vector<uint16_t> &t, int size) {
       if (t.empty()) return std::string();  // an input length of 0 converts nothing
       const size_t fit = size_t(size / 2 * 2 - 2) / 2;
       return ucs2_of({t.begin(), t.begin() + std::min(fit, t.size())}) + std::string(2, '\0');
     }},
    {"UCS-2 to GB2312",
     [](const std::vector<uint16_t> &t) { return ucs2_of(t) + std::string(2, '\0'); },
     [](unsigned char *out, int size, const unsigned char *in, int) {
       return charsetUCS2ToGB2312String(reinterpret_cast<char *>(out), size, in);
     },
     [](const std::vector<uint16_t> &t, int size) {
       std::string out;
       const size_t last = size_t(size) - 1;
       size_t i = 0;
       for (; i < t.size(); ++i) {
         const std::string one = gb2312_of({t[i]});
         if (out.size() + one.size() > last) break;
         out += one;
       }
       // A text that ends before the output is full leaves the rest zero.
       if (i == t.size()) out.resize(last, '\0');
       return out + '\0';
     }},
};

TEST(AsciiRuns, EveryLengthEndsRightAgainstAnUnreadablePage) {
  GuardedPages pages;
  ASSERT_TRUE(pages.ready());
  std::vector<unsigned char> out(2 * 4096 + 64);
  for (const Direction &direction : kDirections) {
    SCOPED_TRACE(direction.name);
    // Short runs, and runs that cross from one page into the next at every offset.
    for (size_t base : {size_t(0), size_t(4096 - 48)}) {
      for (size_t length = 0; length < 48; ++length) {
        for (size_t stop : {length, length / 2, length + 1}) {  // no 中, one inside, none
          const std::vector<uint16_t> text = text_with(base + length, base + stop);
          const std::string input = direction.input(text);
          if (input.size() > pages.room()) continue;
          const unsigned char *in = pages.place(input);
          SCOPED_TRACE(testing::Message()
                       << "base " << base << ", length " << length << ", 中 at " << stop);
          // Room for everything, and output sizes that cut the text around its blocks.
          for (int size : {int(out.size()) - 1, int(2 * base + 2 * length / 3 + 3),
                           int(base + length / 2 + 2), int(2 * base + 18), int(2 * base + 35)}) {
            const std::string want = direction.expected(text, size);
            std::fill(out.begin(), out.begin() + size + 1, 0xAA);
            const int result = direction.convert(out.data(), size, in, int(input.size()));
            ASSERT_EQ(result, int(want.size())) << "size " << size;
            ASSERT_EQ(std::string(reinterpret_cast<char *>(out.data()), want.size()), want)
                << "size " << size;
            ASSERT_EQ(out[want.size()], 0xAA) << "size " << size;
          }
        }
      }
    }
  }
}

}  // namespace
