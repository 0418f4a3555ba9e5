// Clocks and the message handler slot.

#include <gtest/gtest.h>

#include <vexo/sysutil.h>

namespace {

TEST(Clocks, MonotonicNeverGoesBackAndUptimeIsPositive) {
  int64_t last = vexo_get_us();
  EXPECT_GT(last, 0);
  for (int i = 0; i < 10000; ++i) {
    const int64_t now = vexo_get_us();
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GT(get_sys_uptime(), 0);
}

void handler() {}

TEST(MessageHook, StoresWhatWasSetAndZeroClears) {
  EXPECT_EQ(get_msg_sync_handler_cb(), nullptr);
  EXPECT_EQ(g_msg_sync_handler_cb, nullptr);
  EXPECT_EQ(set_msg_sync_handler_cb(handler), handler);
  EXPECT_EQ(get_msg_sync_handler_cb(), handler);
  EXPECT_EQ(g_msg_sync_handler_cb, handler);  // the exported slot itself
  EXPECT_EQ(set_msg_sync_handler_cb(nullptr), nullptr);
  EXPECT_EQ(get_msg_sync_handler_cb(), nullptr);
}

}  // namespace
