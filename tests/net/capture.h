// tests/net/capture.h: what a call prints, and whether it leaks a descriptor.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace vexo::test {

struct Printed {
  std::string out, err;
};

// Runs call() with standard output and standard error captured.
template <typename Call>
Printed capture(Call call) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  fflush(stdout);
  fflush(stderr);
  Printed printed;
  printed.err = testing::internal::GetCapturedStderr();
  printed.out = testing::internal::GetCapturedStdout();
  return printed;
}

// The descriptor the next open would get: the lowest free one. A call that leaves it
// unchanged has not leaked a descriptor.
inline int next_descriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

}  // namespace vexo::test
