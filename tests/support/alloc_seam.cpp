// tests/support/alloc_seam.cpp: the library's allocator (core/alloc.h) for a test program
// built from the library's objects, failing the allocations the test picks by size.
//
// The blocks come from calloc and go back to free, so the sanitizers' own allocators see
// every one of them.

#include "support/alloc_seam.h"

#include <stdlib.h>

#include <atomic>

#include "core/alloc.h"

namespace {

std::atomic<size_t> g_fail_size{0};  // 0: none
std::atomic<int> g_failed{0};

}  // namespace

namespace vexo::test {

void fail_next_allocation_of(size_t size) { g_fail_size.store(size); }

int failed_allocations() { return g_failed.load(); }

}  // namespace vexo::test

namespace vexo::core {

void *allocate_zeroed(size_t size) {
  size_t expected = size;
  if (size != 0 && g_fail_size.compare_exchange_strong(expected, 0)) {
    g_failed.fetch_add(1);
    return nullptr;
  }
  return calloc(1, size);
}

void release(void *block) { free(block); }

}  // namespace vexo::core
