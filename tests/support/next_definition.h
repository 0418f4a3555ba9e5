// tests/support/next_definition.h: the definition a seam passes its calls on to.
//
// A seam defines a platform function in the test program; NEXT_DEFINITION(name) is the
// definition the dynamic linker finds after the program's own (the C library's, or
// libvexo's), of the declared type, looked up once where it is written:
// `return NEXT_DEFINITION(usleep)(us);`.
#pragma once

#include <dlfcn.h>

#define NEXT_DEFINITION(name)                                                            \
  ([] {                                                                                  \
    static const auto next = reinterpret_cast<decltype(&name)>(dlsym(RTLD_NEXT, #name)); \
    return next;                                                                         \
  }())
