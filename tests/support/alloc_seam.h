// tests/support/alloc_seam.h: the library's allocator in a test program that links the
// library's objects (seam_alloc): every allocation is the C library's, except the ones the
// test makes fail.
#pragma once

#include <stddef.h>

namespace vexo::test {

// The next allocation of exactly size bytes, from any thread, fails (once).
void fail_next_allocation_of(size_t size);
// Allocations made to fail so far.
int failed_allocations();

}  // namespace vexo::test
