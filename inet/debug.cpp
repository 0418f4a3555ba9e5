// inet/debug.cpp: the loop's diagnostic print.

#include <stdarg.h>
#include <stdio.h>

#include <vexo/inet.h>

// Formats the message on the stack, then prints it behind func and line, adding no line end.
extern "C" VEXO_API int inetd_debug(const char *func, int line, const char *format, ...) {
  if (func == nullptr || format == nullptr) return -1;
  char message[500] = {};
  va_list args;
  va_start(args, format);
  // Keeps at most 498 characters; longer text is cut.
  vsnprintf(message, sizeof message - 1, format, args);
  va_end(args);
  printf("[%s()]:[%d]:%s", func, line, message);
  return 0;
}
