// Event loop under contention: threads add and delete timers and watchers while the loop
// dispatches them, and free or close what they deleted at once. A callback that started
// after its delete returned would touch freed memory (ASan) or a closed descriptor.

#include <errno.h>

#include <atomic>
#include <thread>
#include <vector>

#include "inet/loop_fixture.h"
#include "support/udp.h"

namespace vexo::test {
namespace {

std::atomic<int> g_faults{0};
std::atomic<int> g_timer_calls{0};
std::atomic<int> g_socket_calls{0};

struct Armed {
  std::atomic<bool> live{true};
};

void touch_armed(void *arg) {
  if (!static_cast<Armed *>(arg)->live.load()) ++g_faults;
  ++g_timer_calls;
}

int read_or_fault(int fd) {
  char buf[16];
  if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) < 0 && errno == EBADF) ++g_faults;
  ++g_socket_calls;
  return 0;
}

Armed g_always_live;

// A periodic timer that adds a one-shot and deletes the previous one on every call.
struct Churn {
  int previous = -1;
};
void churn(void *arg) {
  auto *c = static_cast<Churn *>(arg);
  if (c->previous >= 0) inet_del_timer(c->previous);
  c->previous = inet_add_high_precision_timer(touch_armed, &g_always_live, 1, INET_TIMER_ONESHOT);
}

class LoopStress : public LoopTest {};

TEST_F(LoopStress, DeletedEntriesNeverRunAgain) {
  Churn churn_state;
  const int churner = inet_add_high_precision_timer(churn, &churn_state, 1, INET_TIMER_PERIODIC);
  ASSERT_GE(churner, 0);

  auto worker = [](int seed) {
    for (int i = 0; i < 300; ++i) {
      auto *armed = new Armed;
      const int mode = (i + seed) % 2 ? INET_TIMER_ONESHOT : INET_TIMER_PERIODIC;
      const int timer = inet_add_high_precision_timer(touch_armed, armed, 1, mode);

      {
        LoopbackUdp udp;
        const int watcher = inet_add_socket(udp.fd, read_or_fault, nullptr, nullptr);
        udp.send_to_self();
        if (i % 3 == 0) usleep(1000);
        inet_del_socket(watcher);
      }                       // closed right after the delete, before the loop's next pass
      inet_del_timer(timer);  // -1 once a one-shot has fired; either way it is over
      armed->live = false;
      delete armed;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  for (auto &t : threads) t.join();

  EXPECT_EQ(inet_del_timer(churner), 0);
  pass();
  if (churn_state.previous >= 0) inet_del_timer(churn_state.previous);
  pass();
  EXPECT_EQ(g_faults, 0);
  EXPECT_GT(g_timer_calls, 0);
  EXPECT_GT(g_socket_calls, 0);
}

}  // namespace
}  // namespace vexo::test
