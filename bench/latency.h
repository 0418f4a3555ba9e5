// bench/latency.h: percentiles of a run of latency samples, reported as benchmark counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vexo::bench {

inline void report_percentiles(benchmark::State &state, std::vector<double> samples_us) {
  if (samples_us.empty()) return;
  std::sort(samples_us.begin(), samples_us.end());
  auto at = [&](double q) { return samples_us[static_cast<size_t>(q * (samples_us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["events"] = static_cast<double>(samples_us.size());
}

}  // namespace vexo::bench
