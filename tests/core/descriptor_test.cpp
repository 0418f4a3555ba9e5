// Keeping sockets off descriptor 0: one that lands there moves above it and 0 is free
// again; any other descriptor, and a failed open, pass through untouched.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/descriptor.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(OffDescriptorZero, MovesASocketThatLandedOnZero) {
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  close(0);
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(fd, 0);
  const int moved = vexo::core::off_descriptor_zero(fd);
  EXPECT_GT(moved, 0);
  EXPECT_TRUE(is_open(moved));
  EXPECT_FALSE(is_open(0));
  close(moved);
  ASSERT_EQ(dup2(saved_stdin, 0), 0);
  close(saved_stdin);
}

TEST(OffDescriptorZero, LeavesOtherDescriptorsAndFailuresAlone) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(vexo::core::off_descriptor_zero(fd), fd);
  EXPECT_TRUE(is_open(fd));
  close(fd);
  EXPECT_EQ(vexo::core::off_descriptor_zero(-1), -1);
}

}  // namespace
