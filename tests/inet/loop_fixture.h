// tests/inet/loop_fixture.h: one running loop per test binary, and ways to drive it.
//
// The loop thread is started once by LoopEnvironment. Tests move time with the clock
// seam and make the loop run a pass by sending a byte to its wake-up socket; the select
// seam tells when that pass is complete. Every test deletes what it added.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "support/seams.h"

namespace vexo::test {

inline sockaddr_un wakeup_address() {
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/inet_triger_%d", getpid());
  return addr;
}

class LoopEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const sockaddr_un addr = wakeup_address();
    unlink(addr.sun_path);  // left by an earlier process with our pid
    ASSERT_EQ(inet_init(), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, run, nullptr), 0);
    pthread_detach(thread);
  }
  void TearDown() override { unlink(wakeup_address().sun_path); }

 private:
  static void *run(void *) {
    inet_start_loop();
    return nullptr;
  }
};

class LoopTest : public testing::Test {
 protected:
  void TearDown() override { thaw_monotonic(); }

  // Freezes the loop's clock at base + offset_us; base is far from the real clock.
  void at(int64_t offset_us) { freeze_monotonic_us(base_ + offset_us); }

  static void wake() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un addr = wakeup_address();
    sendto(fd, "w", 1, 0, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    close(fd);
  }

  // Makes the loop run one whole iteration that starts after this call, and returns the
  // select call that followed it: its time-out is the wait that iteration computed.
  static SelectCall pass() {
    const int seen = select_calls();
    const bool waiting = seen > 0 && !select_call(seen - 1).returned;
    wake();
    // A loop between two selects may still run an iteration that began before we woke it.
    const int target = waiting ? seen + 1 : seen + 2;
    EXPECT_TRUE(eventually([&] { return select_calls() >= target; }));
    return select_call(target - 1);
  }

 private:
  int64_t base_ = vexo_get_us() + 1000000000;
};

}  // namespace vexo::test
