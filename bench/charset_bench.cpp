// The text converters against glibc's iconv, on a 64 KiB mostly-Chinese text and a 64 KiB
// ASCII text, and the GB2312 encoder against a linear search of gUCS2Table.
//
// The texts and the passes over them are those of bench/charset_passes.h, which the
// instruction counts share. The table at the end gives the medians of five repetitions and
// the ratios, all from this one run.
//
// Run: cmake --preset bench && cmake --build --preset bench -j4 && build/bench/bench/charset_bench

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <vexo/charset.h>

#include "bench/charset_passes.h"

namespace {

using vexo::bench::Direction;
using vexo::bench::iconv_piece;
using vexo::bench::IconvPeer;
using vexo::bench::kDirections;
using vexo::bench::kScratchBytes;
using vexo::bench::kTextBytes;
using vexo::bench::Text;
using vexo::bench::text_of;

// Each iteration is one pass over the whole text, made through the direction's function pointer.
// The texts are built by then: outputs_agree calls text_of first, which keeps them in statics.
void convert_vexo(benchmark::State &state, const Direction *direction, bool chinese) {
  const Text &text = text_of(chinese);
  std::vector<char> out(kScratchBytes);
  for (auto _ : state) benchmark::DoNotOptimize(direction->ours(text, out.data()));
  // Input bytes are counted, not output, and by the same function as in convert_iconv, so the
  // ratio of the two speeds is the ratio of their times.
  state.SetBytesProcessed(int64_t(state.iterations() * direction->input_bytes(text)));
}

void convert_iconv(benchmark::State &state, const Direction *direction, bool chinese) {
  const Text &text = text_of(chinese);
  // Opened once outside the loop: the cost of iconv_open is not timed, only the reset iconv_piece
  // makes for each piece.
  const IconvPeer peer(direction->from, direction->to);
  std::vector<char> out(kScratchBytes);
  for (auto _ : state) benchmark::DoNotOptimize(direction->peer(text, peer.get(), out.data()));
  state.SetBytesProcessed(int64_t(state.iterations() * direction->input_bytes(text)));
}

// The encoder as a search from the start of gUCS2Table, then of gSectionTable.
int ucs2_to_gb2312_linear(char *out, int size, const unsigned char *in) {
  // The input carries no length: reading stops at a zero unit or when size - 1 bytes are written,
  // the last byte being kept for the terminator.
  int pos = 0;
  for (const unsigned char *at = in; pos < size - 1; at += 2) {
    const uint16_t unit = uint16_t(at[0] | (at[1] << 8));
    if (unit == 0) {
      // A zero unit pads the rest: with size 7 and one byte written, five zeros follow, pos
      // becomes 6 and the return value is 7.
      memset(out + pos, 0, size_t(size - 1 - pos));
      pos = size - 1;
      break;
    }
    if (unit < 0x80) {
      out[pos++] = char(unit);
      continue;
    }
    // A two-byte character is not split: with size 4 and pos 2, 4 > 3 ends the loop and 3 is
    // returned.
    if (pos + 2 > size - 1) break;
    int index = 0;
    while (index < 7445 && gUCS2Table[index] != unit) ++index;
    // Each section holds an inclusive first and last index into gUCS2Table. An index of 7445 means
    // the unit was not found, and the search for a section is skipped.
    unsigned section = 0;
    while (index < 7445 && section < 87 &&
           !(gSectionTable[section][0] <= index && index <= gSectionTable[section][1])) {
      ++section;
    }
    if (index < 7445) {
      // Section 0 gives lead byte 0xA1, section 15 gives 0xB0.
      out[pos] = char(0xA1 + section);
      out[pos + 1] = char(getGB2312SpecialSymbolLocation(section, index));
    } else {
      // A unit outside the table becomes two 0xFF bytes, so it takes as much room as a found one.
      out[pos] = out[pos + 1] = char(0xFF);
    }
    pos += 2;
  }
  out[pos] = 0;
  return pos + 1;
}

void ucs2_to_gb2312_linear_search(benchmark::State &state, bool chinese) {
  const Text &text = text_of(chinese);
  // A piece has at most 16382 characters, so at most 32764 bytes and the terminator.
  std::vector<char> out(32767);
  for (auto _ : state) {
    for (size_t i = 0; i < text.ucs2_pieces.size(); ++i) {
      const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2_pieces[i].data());
      // Sized exactly, so the output is full just as the zero unit comes up and no padding is
      // timed.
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
  std::vector<char> out(kScratchBytes);
  auto *bytes = reinterpret_cast<unsigned char *>(out.data());
  // The conversion runs as the argument for length, before the body looks at out, so each check
  // sees its own output although all share one buffer.
  auto same = [&](size_t length, const std::string &expected) {
    return length == expected.size() && memcmp(out.data(), expected.data(), length) == 0;
  };
  bool agree = true;
  // The return value includes the two-byte terminator, which text.ucs2 lacks. A zero or negative
  // return wraps to a huge size_t and compares unequal.
  agree &= same(size_t(charsetUTF8ToUCS2String(bytes, int(out.size()), text.utf8.c_str(),
                                               int(text.utf8.size())) -
                       2),
                text.ucs2);
  // iconv adds no terminator, so nothing is taken off. The temporary peer stays open until the
  // whole statement ends.
  agree &= same(iconv_piece(IconvPeer("UTF-8", "UCS-2LE").get(), text.utf8.data(), text.utf8.size(),
                            out.data(), out.size()),
                text.ucs2);
  const auto *ucs2 = reinterpret_cast<const unsigned char *>(text.ucs2.data());
  agree &= same(
      size_t(charsetUCS2ToUTF8String(out.data(), int(out.size()), ucs2, int(text.ucs2.size())) - 1),
      text.utf8);
  agree &= same(iconv_piece(IconvPeer("UCS-2LE", "UTF-8").get(), text.ucs2.data(), text.ucs2.size(),
                            out.data(), out.size()),
                text.utf8);
  for (size_t i = 0; i < text.gb_pieces.size(); ++i) {
    const std::string &gb = text.gb_pieces[i];
    // The stored piece ends in a zero unit, needed by the converters that take no input length.
    // iconv would convert it as a character, so it gets the piece without it.
    const std::string units = text.ucs2_pieces[i].substr(0, text.ucs2_pieces[i].size() - 2);
    const auto *in = reinterpret_cast<const unsigned char *>(text.ucs2_pieces[i].data());
    const int gb_size = int(gb.size()) + 1;
    agree &=
        same(size_t(charsetGB2312ToUCS2String(bytes, 32767, gb.data(), int(gb.size())) - 2), units);
    agree &= same(iconv_piece(IconvPeer("GB2312", "UCS-2LE").get(), gb.data(), gb.size(),
                              out.data(), out.size()),
                  units);
    agree &= same(size_t(charsetUCS2ToGB2312String(out.data(), gb_size, in) - 1), gb);
    agree &= same(size_t(ucs2_to_gb2312_linear(out.data(), gb_size, in) - 1), gb);
    agree &= same(iconv_piece(IconvPeer("UCS-2LE", "GB2312").get(), units.data(), units.size(),
                              out.data(), out.size()),
                  gb);
  }
  return agree;
}

// Keeps the median of each benchmark's repetitions, by name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // function_name is the name as registered, without the repetition and aggregate suffixes, so
      // main can look it up again.
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Run> medians;
};

double mib_per_second(const benchmark::BenchmarkReporter::Run &run) {
  // SetBytesProcessed creates this counter; a run without it counts as 0, which main's ratio
  // guards against.
  const auto it = run.counters.find("bytes_per_second");
  return it == run.counters.end() ? 0 : it->second.value / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
  struct Row {
    const char *direction;
    std::string peer_name;
    bool chinese;
  };
  std::vector<Row> rows;
  auto add = [&](const std::string &name, auto function, auto... arguments) {
    benchmark::RegisterBenchmark(name.c_str(), function, arguments...)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  for (const Direction &direction : kDirections) {
    for (bool chinese : {true, false}) {
      const std::string base = std::string(direction.name) + (chinese ? " chinese " : " ascii ");
      // The address stays valid when the benchmarks run later: direction refers to an element of
      // the static kDirections array.
      add(base + "vexo", convert_vexo, &direction, chinese);
      add(base + "iconv", convert_iconv, &direction, chinese);
      rows.push_back({direction.name, "iconv", chinese});
    }
  }
  add("UCS-2LE -> GB2312 chinese linear search", ucs2_to_gb2312_linear_search, true);
  // direction, text and peer_name joined must spell the registered name, or the row finds no
  // median.
  rows.push_back({"UCS-2LE -> GB2312", "linear search", true});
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
  for (const Row &row : rows) {
    const std::string text = row.chinese ? "chinese" : "ascii";
    const std::string base = std::string(row.direction) + " " + text + " ";
    const auto ours = reporter.medians.find(base + "vexo");
    const auto peer = reporter.medians.find(base + row.peer_name);
    // A row with either median absent is left out, as when a --benchmark_filter argument deselects
    // it.
    if (ours == reporter.medians.end() || peer == reporter.medians.end()) continue;
    const double ours_speed = mib_per_second(ours->second);
    const double peer_speed = mib_per_second(peer->second);
    printf("%-20s %-8s %-14s %12.1f %12.1f %8.1fx\n", row.direction, text.c_str(),
           row.peer_name.c_str(), ours_speed, peer_speed,
           peer_speed > 0 ? ours_speed / peer_speed : 0);
  }
  const auto copy = reporter.medians.find("memcpy 64 KiB");
  if (copy != reporter.medians.end()) {
    printf("%-20s %-8s %-14s %12.1f\n", "memcpy (the limit)", "", "", mib_per_second(copy->second));
  }
  benchmark::Shutdown();
  return 0;
}
