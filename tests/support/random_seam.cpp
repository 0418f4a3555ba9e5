// tests/support/random_seam.cpp: random passed through, or replaced by a seeded generator
// whose draws are masked, and every call counted.
//
// Small masked draws make the loop's handles (address bits XOR a draw) collide often, so
// a test reaches the redraw path many times.

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <random>

#include "support/next_definition.h"
#include "support/seams.h"

namespace {

std::atomic<uint32_t> g_mask{0};
std::atomic<long> g_calls{0};
std::mutex g_generator_lock;
std::mt19937 g_generator(11);  // guarded by g_generator_lock

}  // namespace

namespace vexo::test {

void mask_random_draws(uint32_t mask) { g_mask.store(mask); }

long random_calls() { return g_calls.load(); }

}  // namespace vexo::test

extern "C" long random() noexcept {
  g_calls.fetch_add(1);
  const uint32_t mask = g_mask.load();
  if (mask == 0) return NEXT_DEFINITION(random)();
  std::lock_guard<std::mutex> locked(g_generator_lock);
  return static_cast<long>(g_generator() & mask);
}
