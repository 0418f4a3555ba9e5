// core/descriptor.h: keeping the library's sockets off descriptor 0 (private).
//
// The event loop never watches descriptor 0, so a socket that the library will have it
// watch must not be left there: one that landed on 0 is moved to the lowest free
// descriptor above it.
//
// No lock: descriptors only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace vexo::core {

// fd itself unless it is 0; then a copy of it above 0 (the 0 is closed), or -1 if none
// could be made. A failed open (-1) stays -1.
inline int off_descriptor_zero(int fd) {
  if (fd != 0) return fd;
  const int moved = fcntl(fd, F_DUPFD, 1);
  close(fd);
  return moved;
}

}  // namespace vexo::core
