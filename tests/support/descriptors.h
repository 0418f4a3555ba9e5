// tests/support/descriptors.h: how many descriptors this process has open.
#pragma once

#include <dirent.h>

namespace vexo::test {

// Entries of /proc/self/fd (the directory's own descriptor and . and .. included, so
// only differences between two counts mean anything); -1 without /proc.
inline int open_descriptors() {
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

}  // namespace vexo::test
