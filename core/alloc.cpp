// core/alloc.cpp: the library's allocator, the C library's (core/alloc.h).

#include "core/alloc.h"

#include <stdlib.h>

namespace vexo::core {

void *allocate_zeroed(size_t size) { return calloc(1, size); }

void release(void *block) { free(block); }

}  // namespace vexo::core
