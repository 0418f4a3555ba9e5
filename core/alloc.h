// core/alloc.h: the one way the library allocates and releases memory (private).
//
// Every record the library allocates comes from allocate_zeroed and goes back through
// release. The shared library defines both over the C library's calloc and free
// (core/alloc.cpp); a test program built from the library's objects may define them
// itself, to make a chosen allocation fail while the sanitizers keep their own allocators.
#pragma once

#include <stddef.h>

namespace vexo::core {

// size bytes, all zero, aligned for any type; nullptr when there is no memory.
void *allocate_zeroed(size_t size);
// Releases what allocate_zeroed returned; nullptr does nothing.
void release(void *block);

}  // namespace vexo::core
