// The text converters against glibc's iconv, on a 64 KiB mostly-Chinese text and a 64 KiB
// ASCII text, and the GB2312 encoder against a linear search of gUCS2Table.
//
// Each converter is called on the pieces its own limits allow (the GB2312 conversions write
// at most 32767 bytes per call), and iconv converts the very same pieces. The table at the
// end gives the medians of five repetitions and the ratios, all from this one run.
//
// Run: cmake --preset bench && cmake --build --preset bench -j4 && build/bench/bench/charset_bench

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <vexo/charset.h>

namespace {

constexpr size_t kTextBytes = 64 * 1024;
constexpr size_t kMaxUnitsPerGb2312Call = 16382;  // 32766 bytes of UCS-2 and the terminator

struct Text {
  std::string utf8;                      // whole text, for the UTF-8 conversions
  std::string ucs2;                      // whole text, for the UCS-2 conversions
  std::vector<std::string> gb_pieces;    // GB2312 pieces of at most 16382 characters
  std::vector<std::string> ucs2_pieces;  // the same pieces in UCS-2, zero unit added
  size_t gb_bytes = 0;                   // of all GB2312 pieces together
};

void append_unit(std::string &ucs2, uint16_t unit) {
  ucs2 += char(unit & 0xFF);
  ucs2 += char(unit >> 8);
}

std::string convert_with_iconv(const char *from, const char *to, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 2 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  char *dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  if (cd == iconv_t(-1) || iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1)) {
    fprintf(stderr, "iconv %s -> %s failed\n", from, to);
    exit(1);
  }
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// Code points. The Chinese text is common characters with punctuation and symbols of the
// first row between them, and ASCII as it comes in such text: in runs (numbers, names,
// short Latin words) of 2 to 8 characters. The ASCII text is lower-case words and spaces.
Text make_text(bool chinese) {
  std::mt19937 rng(chinese ? 1 : 2);
  std::vector<uint16_t> units;
  size_t utf8_bytes = 0;
  int ascii_left = 0;
  while (utf8_bytes < kTextBytes) {
    uint16_t unit;
    const unsigned pick = rng() % 1000;
    if (!chinese || ascii_left > 0 || pick < 12) {
      if (ascii_left == 0) ascii_left = 2 + int(rng() % 7);
      --ascii_left;
      unit = uint16_t(rng() % 6 == 0 ? ' ' : 'a' + rng() % 26);
    } else if (pick < 72) {
      unit = gUCS2Table[rng() % 94];  // punctuation and symbols of the first row
    } else {
      unit = gUCS2Table[682 + rng() % 3755];  // the common characters, rows B0-D7
    }
    const size_t length = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (utf8_bytes + length > kTextBytes) break;
    utf8_bytes += length;
    units.push_back(unit);
  }
  Text text;
  for (uint16_t unit : units) append_unit(text.ucs2, unit);
  text.utf8 = convert_with_iconv("UCS-2LE", "UTF-8", text.ucs2);
  for (size_t start = 0; start < units.size(); start += kMaxUnitsPerGb2312Call) {
    std::string piece;
    for (size_t i = start; i < units.size() && i < start + kMaxUnitsPerGb2312Call; ++i) {
      append_unit(piece, units[i]);
    }
    text.gb_pieces.push_back(convert_with_iconv("UCS-2LE", "GB2312", piece));
    text.gb_bytes += text.gb_pieces.back().size();
    append_unit(piece, 0);
    text.ucs2_pieces.push_back(piece);
  }
  return text;
}

const Text &text_of(bool chinese) {
  static const Text chinese_text = make_text(true);
  static const Text ascii_text = make_text(false);
  return chinese ? chinese_text : ascii_text;
}

// One iconv conversion of a piece into `out`; the descriptor is reset for each piece.
size_t iconv_piece(iconv_t cd, const char *in, size_t in_size, std::vector<char> &out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *src = const_cast<char *>(in);
  char *dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &src, &in_size, &dst, &dst_left);
  return out.size() - dst_left;
}

class IconvPeer {
 public:
  IconvPeer(const char *from, const char *to) : cd_(iconv_open(to, from)) {}
  ~IconvPeer() { iconv_close(cd_); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// --- UTF-8 -> UCS-2LE: one piece, the whole text. ---
void utf8_to_ucs2_vexo(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<unsigned char> out(text.ucs2.size() + 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(charsetUTF8ToUCS2String(out.data(), int(out.size()), text.utf8.c_str(),
                                                     int(text.utf8.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.utf8.size()));
}

void utf8_to_ucs2_iconv(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  const IconvPeer peer("UTF-8", "UCS-2LE");
  std::vector<char> out(text.ucs2.size() + 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(iconv_piece(peer.get(), text.utf8.data(), text.utf8.size(), out));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.utf8.size()));
}

// --- UCS-2LE -> UTF-8: one piece, the whole text. ---
void ucs2_to_utf8_vexo(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<char> out(text.utf8.size() + 1);
  const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        charsetUCS2ToUTF8String(out.data(), int(out.size()), in, int(text.ucs2.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.ucs2.size()));
}

void ucs2_to_utf8_iconv(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  const IconvPeer peer("UCS-2LE", "UTF-8");
  std::vector<char> out(text.utf8.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(iconv_piece(peer.get(), text.ucs2.data(), text.ucs2.size(), out));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.ucs2.size()));
}

// --- GB2312 -> UCS-2LE: pieces of at most 16382 characters. ---
void gb2312_to_ucs2_vexo(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<unsigned char> out(32767);
  for (auto _ : state) {
    for (const std::string &piece : text.gb_pieces) {
      benchmark::DoNotOptimize(
          charsetGB2312ToUCS2String(out.data(), int(out.size()), piece.data(), int(piece.size())));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.gb_bytes));
}

void gb2312_to_ucs2_iconv(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  const IconvPeer peer("GB2312", "UCS-2LE");
  std::vector<char> out(32767);
  for (auto _ : state) {
    for (const std::string &piece : text.gb_pieces) {
      benchmark::DoNotOptimize(iconv_piece(peer.get(), piece.data(), piece.size(), out));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.gb_bytes));
}

// --- UCS-2LE -> GB2312: the same pieces, output sized to the piece (no zero padding). ---
void ucs2_to_gb2312_vexo(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<char> out(32767);
  for (auto _ : state) {
    for (size_t i = 0; i < text.ucs2_pieces.size(); ++i) {
      const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2_pieces[i].data());
      benchmark::DoNotOptimize(
          charsetUCS2ToGB2312String(out.data(), int(text.gb_pieces[i].size()) + 1, in));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.ucs2.size()));
}

void ucs2_to_gb2312_iconv(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  const IconvPeer peer("UCS-2LE", "GB2312");
  std::vector<char> out(32767);
  for (auto _ : state) {
    for (const std::string &piece : text.ucs2_pieces) {
      benchmark::DoNotOptimize(iconv_piece(peer.get(), piece.data(), piece.size() - 2, out));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.ucs2.size()));
}

// The encoder as a search from the start of gUCS2Table, then of gSectionTable.
int ucs2_to_gb2312_linear(char *out, int size, const unsigned char *in) {
  int pos = 0;
  for (const unsigned char *at = in; pos < size - 1; at += 2) {
    const uint16_t unit = uint16_t(at[0] | (at[1] << 8));
    if (unit == 0) {
      memset(out + pos, 0, size_t(size - 1 - pos));
      pos = size - 1;
      break;
    }
    if (unit < 0x80) {
      out[pos++] = char(unit);
      continue;
    }
    if (pos + 2 > size - 1) break;
    int index = 0;
    while (index < 7445 && gUCS2Table[index] != unit) ++index;
    unsigned section = 0;
    while (index < 7445 && section < 87 &&
           !(gSectionTable[section][0] <= index && index <= gSectionTable[section][1])) {
      ++section;
    }
    if (index < 7445) {
      out[pos] = char(0xA1 + section);
      out[pos + 1] = char(getGB2312SpecialSymbolLocation(section, index));
    } else {
      out[pos] = out[pos + 1] = char(0xFF);
    }
    pos += 2;
  }
  out[pos] = 0;
  return pos + 1;
}

void ucs2_to_gb2312_linear_search(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<char> out(32767);
  for (auto _ : state) {
    for (size_t i = 0; i < text.ucs2_pieces.size(); ++i) {
      const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2_pieces[i].data());
      const int size = int(text.gb_pieces[i].size()) + 1;
      benchmark::DoNotOptimize(ucs2_to_gb2312_linear(out.data(), size, in));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.ucs2.size()));
}

void memcpy_64k(benchmark::State &state, bool) {
  std::vector<char> from(kTextBytes, 'a'), to(kTextBytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTextBytes));
}

// Every converter and peer must give the same output on every piece, or the ratios would
// compare different work.
bool outputs_agree(bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<char> out(2 * kTextBytes + 16);
  auto *bytes = reinterpret_cast<unsigned char *>(out.data());
  auto same = [&](size_t length, const std::string &expected) {
    return length == expected.size() && memcmp(out.data(), expected.data(), length) == 0;
  };
  bool agree = true;
  agree &= same(size_t(charsetUTF8ToUCS2String(bytes, int(out.size()), text.utf8.c_str(),
                                                int(text.utf8.size())) - 2), text.ucs2);
  agree &= same(iconv_piece(IconvPeer("UTF-8", "UCS-2LE").get(), text.utf8.data(),
                            text.utf8.size(), out), text.ucs2);
  const auto *ucs2 = reinterpret_cast<const unsigned char *>(text.ucs2.data());
  agree &= same(size_t(charsetUCS2ToUTF8String(out.data(), int(out.size()), ucs2,
                                                int(text.ucs2.size())) - 1), text.utf8);
  agree &= same(iconv_piece(IconvPeer("UCS-2LE", "UTF-8").get(), text.ucs2.data(),
                            text.ucs2.size(), out), text.utf8);
  for (size_t i = 0; i < text.gb_pieces.size(); ++i) {
    const std::string &gb = text.gb_pieces[i];
    const std::string units = text.ucs2_pieces[i].substr(0, text.ucs2_pieces[i].size() - 2);
    const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2_pieces[i].data());
    const int gb_size = int(gb.size()) + 1;
    agree &= same(size_t(charsetGB2312ToUCS2String(bytes, 32767, gb.data(), int(gb.size())) - 2),
                  units);
    agree &= same(iconv_piece(IconvPeer("GB2312", "UCS-2LE").get(), gb.data(), gb.size(), out),
                  units);
    agree &= same(size_t(charsetUCS2ToGB2312String(out.data(), gb_size, in) - 1), gb);
    agree &= same(size_t(ucs2_to_gb2312_linear(out.data(), gb_size, in) - 1), gb);
    agree &= same(
        iconv_piece(IconvPeer("UCS-2LE", "GB2312").get(), units.data(), units.size(), out), gb);
  }
  return agree;
}

// Keeps the median of each benchmark's repetitions, by name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Run> medians;
};

double mib_per_second(const benchmark::BenchmarkReporter::Run &run) {
  const auto it = run.counters.find("bytes_per_second");
  return it == run.counters.end() ? 0 : it->second.value / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
  using Function = void (*)(benchmark::State &, bool);
  struct Pair {
    const char *direction;
    Function ours, peer;
    const char *peer_name;
  };
  const Pair pairs[] = {
      {"UTF-8 -> UCS-2LE", utf8_to_ucs2_vexo, utf8_to_ucs2_iconv, "iconv"},
      {"UCS-2LE -> UTF-8", ucs2_to_utf8_vexo, ucs2_to_utf8_iconv, "iconv"},
      {"GB2312 -> UCS-2LE", gb2312_to_ucs2_vexo, gb2312_to_ucs2_iconv, "iconv"},
      {"UCS-2LE -> GB2312", ucs2_to_gb2312_vexo, ucs2_to_gb2312_iconv, "iconv"},
      {"UCS-2LE -> GB2312", ucs2_to_gb2312_vexo, ucs2_to_gb2312_linear_search, "linear search"},
  };
  std::vector<std::string> rows;
  std::map<std::string, bool> registered;
  auto add = [&](const std::string &name, Function function, bool chinese) {
    if (registered[name]) return;
    registered[name] = true;
    benchmark::RegisterBenchmark(name.c_str(), function, chinese)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  for (const Pair &pair : pairs) {
    for (bool chinese : {true, false}) {
      if (pair.peer == ucs2_to_gb2312_linear_search && !chinese) continue;
      const std::string text = chinese ? "chinese" : "ascii";
      add(std::string(pair.direction) + " " + text + " vexo", pair.ours, chinese);
      add(std::string(pair.direction) + " " + text + " " + pair.peer_name, pair.peer, chinese);
    }
  }
  add("memcpy 64 KiB", memcpy_64k, false);

  if (!outputs_agree(true) || !outputs_agree(false)) {
    fprintf(stderr, "the converters and their peers disagree on the texts\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  printf("\n%-20s %-8s %-14s %12s %12s %9s\n", "direction", "text", "peer", "vexo MiB/s",
         "peer MiB/s", "ratio");
  for (const Pair &pair : pairs) {
    for (bool chinese : {true, false}) {
      const std::string text = chinese ? "chinese" : "ascii";
      const std::string base = std::string(pair.direction) + " " + text + " ";
      const auto ours = reporter.medians.find(base + "vexo");
      const auto peer = reporter.medians.find(base + pair.peer_name);
      if (ours == reporter.medians.end() || peer == reporter.medians.end()) continue;
      const double ours_speed = mib_per_second(ours->second);
      const double peer_speed = mib_per_second(peer->second);
      printf("%-20s %-8s %-14s %12.1f %12.1f %8.1fx\n", pair.direction, text.c_str(),
             pair.peer_name, ours_speed, peer_speed, peer_speed > 0 ? ours_speed / peer_speed : 0);
    }
  }
  const auto copy = reporter.medians.find("memcpy 64 KiB");
  if (copy != reporter.medians.end()) {
    printf("%-20s %-8s %-14s %12.1f\n", "memcpy (the limit)", "", "", mib_per_second(copy->second));
  }
  benchmark::Shutdown();
  return 0;
}
