// Lookups under contention: threads start, stop and free lookups of a few names while the
// servers answer and the loop ticks, and other threads open and close files of their own.
//
// Each worker owns some keys: it arms a key, starts it, then stops or frees it and
// disarms it, so a callback for a disarmed key is a callback after stop or free, and more
// than one between arming and disarming is more than one per start. Other keys are shared
// by all workers, and their callbacks free their own lookups now and then. A descriptor
// the resolver closed twice would close a file of the victims, or fail with EBADF.

#include <errno.h>
#include <fcntl.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dns/resolver_fixture.h"

namespace vexo::test {
namespace {

std::atomic<int> g_faults{0};
std::atomic<int> g_callbacks{0};

const char *const kNames[] = {"one.test", "three.test", "missing.test"};
constexpr int kNameCount = 3;

struct Owned {
  std::atomic<bool> armed{false};
  std::atomic<int> calls{0};
};

void owned_called(void *user) {
  auto *key = static_cast<Owned *>(user);
  if (!key->armed.load()) ++g_faults;
  ++key->calls;
  ++g_callbacks;
}
void owned_success(uint32_t, void *user) { owned_called(user); }
void owned_failure(void *user, int) { owned_called(user); }

void shared_success(uint32_t, void *user);
void shared_failure(void *user, int);
void shared_called(void *user) {
  const int n = ++g_callbacks;
  if (n % 3 == 0) {
    const char *name = static_cast<const char *>(user);
    dns_query_free(name, shared_success, shared_failure, user);
  }
}
void shared_success(uint32_t, void *user) { shared_called(user); }
void shared_failure(void *user, int) { shared_called(user); }

// The user value of a shared key is its name.
void *shared_user(int n) { return const_cast<char *>(kNames[n]); }

void victim(const std::atomic<bool> &done) {
  while (!done.load()) {
    int fds[2];
    if (pipe(fds) != 0) continue;
    char byte = 'v';
    if (write(fds[1], &byte, 1) != 1 || read(fds[0], &byte, 1) != 1) ++g_faults;
    close(fds[0]);
    close(fds[1]);
  }
}

class LookupStress : public ResolverTest {};

TEST_F(LookupStress, NoCallbackAfterStopOrFreeAndNoDescriptorClosedTwice) {
  constexpr int kWorkers = 8;
  constexpr int kRounds = 150;
  use_servers(ip(kNs1), ip(kNs2));
  const int bad_closes_before = bad_closes();
  const int selects_before = select_calls();
  std::vector<Owned> owned(kWorkers * kNameCount);

  std::atomic<bool> done{false};
  std::thread ticker([&] {
    for (int64_t second = 1; !done.load(); ++second) {
      at(second * 1000000);
      wake();
      usleep(2000);
    }
  });
  std::thread victims[2] = {std::thread(victim, std::cref(done)),
                            std::thread(victim, std::cref(done))};

  auto worker = [&](int w) {
    for (int round = 0; round < kRounds; ++round) {
      const int n = (w + round) % kNameCount;
      Owned &key = owned[static_cast<size_t>(w * kNameCount + n)];
      key.calls = 0;
      key.armed = true;
      dns_query_start(kNames[n], owned_success, owned_failure, &key);
      if (round % 4 == 1) usleep(200);
      if (round % 4 == 2) std::this_thread::yield();
      if (round % 2 == 0) {
        dns_query_stop(kNames[n], owned_success, owned_failure, &key);
      } else {
        dns_query_free(kNames[n], owned_success, owned_failure, &key);
      }
      key.armed = false;
      if (key.calls.load() > 1) ++g_faults;

      const int s = (round * 7 + w) % kNameCount;
      dns_query_start(kNames[s], shared_success, shared_failure, shared_user(s));
      if (round % 5 == 0) dns_query_stop(kNames[s], shared_success, shared_failure, shared_user(s));
      if (round % 11 == 0)
        dns_query_free(kNames[s], shared_success, shared_failure, shared_user(s));
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(worker, w);
  for (std::thread &t : workers) t.join();
  done = true;
  ticker.join();
  for (std::thread &t : victims) t.join();

  for (int w = 0; w < kWorkers; ++w) {
    for (int n = 0; n < kNameCount; ++n) {
      dns_query_free(kNames[n], owned_success, owned_failure,
                     &owned[static_cast<size_t>(w * kNameCount + n)]);
    }
  }
  for (int n = 0; n < kNameCount; ++n) {
    dns_query_free(kNames[n], shared_success, shared_failure, shared_user(n));
  }
  pass();
  // A descriptor closed while the loop is about to wait on it fails that wait (EBADF),
  // and the loop then sleeps instead of dispatching.
  int failed_selects = 0;
  for (int n = selects_before; n < select_calls(); ++n) {
    if (select_call(n).returned && select_call(n).result < 0) ++failed_selects;
  }
  EXPECT_EQ(failed_selects, 0);
  EXPECT_EQ(g_faults, 0);
  EXPECT_EQ(bad_closes(), bad_closes_before);
  EXPECT_GT(g_callbacks, 0);
}

}  // namespace
}  // namespace vexo::test
