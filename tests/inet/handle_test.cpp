// Event loop handles among many entries: unique among live and deleted-but-unreaped
// entries, and free again once the loop has reaped an entry.
//
// The random seam gives draws that are multiples of 64 below 2^20. A handle is the
// entry's address bits XOR a draw, and the entries lie 64 bytes or more apart within a
// few hundred KiB, so a draw often meets a handle that is taken (or was, until its entry
// was reaped): the redraw path runs many times, and a handle set that lost a handle, or
// let one go before its entry was reaped, soon gives it out twice.

#include <set>
#include <thread>
#include <vector>

#include "inet/loop_fixture.h"

namespace vexo::test {
namespace {

void never(void *) {}

class Handles : public LoopTest {};

// Adds count timers and checks that each handle is new to taken; adds it there.
void add_distinct(int count, std::set<int> &taken, std::vector<int> &added) {
  for (int i = 0; i < count; ++i) {
    const int handle =
        i % 2 ? inet_add_timer(never, nullptr, 3600, INET_TIMER_ONESHOT)
              : inet_add_high_precision_timer(never, nullptr, 3600000, INET_TIMER_PERIODIC);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(taken.insert(handle).second) << "handle " << handle << " given twice";
    added.push_back(handle);
  }
}

TEST_F(Handles, UniqueAmongLiveAndDeletedUntilReaped) {
  ASSERT_EQ(inet_init(), 0);
  mask_random_draws(0xFFFC0);
  constexpr int kAdds = 3000;

  // No loop runs yet, so nothing is reaped: deleted handles stay taken.
  std::set<int> taken;
  std::vector<int> first;
  const long draws_before = random_calls();
  add_distinct(kAdds, taken, first);
  ASSERT_GT(random_calls() - draws_before, kAdds) << "no add met a taken handle";
  std::vector<int> deleted;
  for (size_t i = 0; i < first.size(); i += 3) {
    ASSERT_EQ(inet_del_timer(first[i]), 0);
    deleted.push_back(first[i]);
  }
  add_distinct(kAdds, taken, first);
  for (int handle : deleted) EXPECT_EQ(inet_del_timer(handle), 0) << "deleted " << handle;

  // The loop reaps the deleted entries: their handles match nothing and may come back,
  // while every other handle stays taken.
  std::thread([] { inet_start_loop(); }).detach();
  pass();
  pass();
  for (int handle : deleted) {
    EXPECT_EQ(inet_del_timer(handle), -1) << "reaped " << handle;
    taken.erase(handle);
  }
  std::vector<int> second;
  add_distinct(kAdds, taken, second);
  for (int handle : taken) EXPECT_EQ(inet_del_timer(handle), 0) << handle;
  pass();
}

}  // namespace
}  // namespace vexo::test
