// Clocks and the message handler slot.

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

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

// The uptime is sysinfo's, second for second: each sysinfo reading lies between the two
// readings around it, also across second boundaries (a truncated boot-time clock would lag
// one second behind almost every time).
TEST(Clocks, UptimeIsWhatSysinfoReports) {
  for (int i = 0; i < 200000; ++i) {
    const int before = get_sys_uptime();
    struct sysinfo info = {};
    ASSERT_EQ(sysinfo(&info), 0);
    const int after = get_sys_uptime();
    ASSERT_LE(before, info.uptime) << "sample " << i;
    ASSERT_LE(info.uptime, after) << "sample " << i;
  }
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
