// The resolver when memory runs out: the library built from its objects with an allocator
// that fails the next block of a chosen size (support/alloc_seam.h). A lookup record, a
// socket watcher and a tick timer each come from one allocation of their own size, so
// the start's failure codes follow from which one fails; a receive buffer that cannot be
// had leaves its datagram queued for the loop's next pass.

#include <string.h>

#include <string>

#include "dns/lookup.h"
#include "dns/resolver_fixture.h"
#include "inet/loop_state.h"
#include "support/alloc_seam.h"
#include "support/descriptors.h"

namespace vexo::test {
namespace {

class OutOfMemory : public ResolverTest {};

TEST_F(OutOfMemory, StartReportsWhatItCouldNotHaveInTheCallersThread) {
  struct Row {
    const char *what;
    size_t size;
    int code;
    bool record_stays;  // a closed, empty record is left for the key
  };
  const Row rows[] = {
      {"lookup record", sizeof(dns::Lookup) + strlen("one.test") + 1, DNS_ERR_NOMEM, false},
      {"socket watcher", sizeof(inet::Socket), DNS_ERR_ADD_SOCKET, true},
      {"tick timer", sizeof(inet::Timer), DNS_ERR_ADD_TIMER, true},
  };
  pass();  // the clean-up due since the clock moved on runs now, not amid a row
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    const int failed_before = failed_allocations();
    const int descriptors_before = open_descriptors();
    Recorder r;
    fail_next_allocation_of(row.size);
    EXPECT_EQ(r.start("one.test"), std::vector<Event>{failure(row.code, true)});
    EXPECT_EQ(failed_allocations(), failed_before + 1);
    EXPECT_EQ(r.stop("one.test"), row.record_stays ? 0 : -1);
    close_pending();  // a socket the loop may have been waiting on goes after that wait
    EXPECT_EQ(open_descriptors(), descriptors_before);
    primary.drain();
    secondary.drain();
  }
}

TEST_F(OutOfMemory, ReceiveBufferMissingLeavesTheAnswerForTheNextPass) {
  Recorder r;
  const int failed_before = failed_allocations();
  fail_next_allocation_of(DNS_PACKET_MAX);
  EXPECT_TRUE(r.start("one.test").empty());
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(failed_allocations(), failed_before + 1);  // the first read found no buffer
  // Other answers were outstanding, so nothing was reported for it, and the datagram was
  // read once a buffer could be had.
  EXPECT_EQ(r.events(), std::vector<Event>{success(ip("127.1.0.1"), false)});
}

}  // namespace
}  // namespace vexo::test
