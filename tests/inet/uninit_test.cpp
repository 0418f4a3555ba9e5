// Event loop before inet_init: every operation refuses, nothing touches missing state.

#include <gtest/gtest.h>

#include <vexo/inet.h>

namespace {

void never(void *) {}
int never_fd(int) { return 0; }

TEST(LoopBeforeInit, OperationsRefuseAndTheLoopReturns) {
  EXPECT_EQ(inet_add_timer(never, nullptr, 1, INET_TIMER_ONESHOT), -1);
  EXPECT_EQ(inet_add_high_precision_timer(never, nullptr, 1, INET_TIMER_PERIODIC), -1);
  EXPECT_EQ(inet_del_timer(0), -1);
  EXPECT_EQ(inet_add_socket(1, never_fd, nullptr, nullptr), -1);
  EXPECT_EQ(inet_del_socket(0), -1);
  inet_start_loop();  // returns at once
}

}  // namespace
