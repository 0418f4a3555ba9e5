// inet/debug.cpp: the loop's diagnostic print and its descriptor-set builder.

#include <stdarg.h>
#include <stdio.h>

#include <vexo/inet.h>

extern "C" VEXO_API int inetd_debug(const char *func, int line, const char *format, ...) {
  if (func == nullptr || format == nullptr) return -1;
  char message[500] = {};
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message - 1, format, args);
  va_end(args);
  printf("[%s()]:[%d]:%s", func, line, message);
  return 0;
}

extern "C" VEXO_API int sock_fd_add(int fd, int maxfd, fd_set *set) {
  // Descriptor 0 is never watched, and no bit outside the set is ever written.
  if (fd <= 0 || fd >= FD_SETSIZE) return maxfd;
  FD_SET(fd, set);
  return fd > maxfd ? fd : maxfd;
}
