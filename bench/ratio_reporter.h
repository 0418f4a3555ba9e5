// bench/ratio_reporter.h: the console report, then a table of medians and ratios.
//
// Every benchmark runs with repetitions; the reporter keeps each one's median rate (bytes
// or items per second, as the benchmark counts them) and, after the run, prints one row per
// comparison: ours, the peer's, and ours divided by the peer's.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

namespace vexo::bench {

inline const char *compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#else
  return "gcc " __VERSION__;
#endif
}

struct Comparison {
  std::string title;
  std::string ours;  // benchmark names, with their arguments ("Crc16Vexo/65536")
  std::string peer;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.aggregate_name != "median") continue;
      for (const char *counter : {"bytes_per_second", "items_per_second"}) {
        auto found = run.counters.find(counter);
        if (found == run.counters.end()) continue;
        const std::string &args = run.run_name.args;
        medians_[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
            found->second.value;
      }
    }
  }

  void print_table(const char *unit, double scale, const std::vector<Comparison> &rows) const {
    printf("\nmedians, %s (library and benchmarks built by %s)\n", unit, compiler());
    printf("%-44s %12s %12s %8s\n", "comparison", "ours", "peer", "ratio");
    for (const Comparison &row : rows) {
      const double ours = rate(row.ours), peer = rate(row.peer);
      printf("%-44s %12.1f %12.1f %7.2fx\n", row.title.c_str(), ours / scale, peer / scale,
             peer > 0 ? ours / peer : 0.0);
    }
  }

 private:
  double rate(const std::string &name) const {
    auto found = medians_.find(name);
    return found == medians_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> medians_;
};

}  // namespace vexo::bench
