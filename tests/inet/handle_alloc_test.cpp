// Event loop adds when the set of live handles cannot grow: the add fails whole, leaving
// nothing half added, and the next add succeeds.
//
// The set starts at 16 slots and stays at most half full, so the first add allocates 16
// slots and the ninth grows the table to 32. The allocation seam fails exactly that one.

#include <gtest/gtest.h>
#include <stdint.h>
#include <unistd.h>

#include <vector>

#include <vexo/inet.h>

#include "inet/loop_fixture.h"
#include "support/alloc_seam.h"

namespace vexo::test {
namespace {

void never(void *) {}

TEST(HandleSetGrowth, AnAddWhoseHandleSetCannotGrowFails) {
  unlink(wakeup_address().sun_path);
  ASSERT_EQ(inet_init(), 0);
  std::vector<int> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(inet_add_timer(never, nullptr, 3600, INET_TIMER_ONESHOT));
    ASSERT_GE(handles.back(), 0);
  }
  fail_next_allocation_of(32 * sizeof(uint32_t));
  EXPECT_EQ(inet_add_high_precision_timer(never, nullptr, 1000, INET_TIMER_PERIODIC), -1);
  EXPECT_EQ(failed_allocations(), 1);

  handles.push_back(inet_add_timer(never, nullptr, 3600, INET_TIMER_ONESHOT));
  ASSERT_GE(handles.back(), 0);
  for (int handle : handles) EXPECT_EQ(inet_del_timer(handle), 0) << handle;
  unlink(wakeup_address().sun_path);
}

}  // namespace
}  // namespace vexo::test
