// The resolver on a loop that is set up but never started: no loop pass ever comes, so
// every socket a lookup opens must be closed by the call that ends its run.

#include <gtest/gtest.h>

#include <string>

#include <vexo/dns.h>

#include "dns/peer.h"
#include "inet/loop_fixture.h"
#include "support/descriptors.h"

namespace vexo::test {
namespace {

void never_called(uint32_t, void *) { ADD_FAILURE() << "success callback called"; }
void never_fails(void *, int code) { ADD_FAILURE() << "failure callback called: " << code; }

int one_server(uint32_t *first, uint32_t *, uint32_t *) {
  *first = ip("127.0.0.5");
  return 0;
}

TEST(UnstartedLoop, EndedRunsLeaveNoDescriptorOpen) {
  unlink(wakeup_address().sun_path);  // left by an earlier process with our pid
  ASSERT_EQ(inet_init(), 0);
  ASSERT_EQ(dns_list_init(), 0);
  register_get_dns_server_handle(one_server);
  Peer server("127.0.0.5", 53);
  ASSERT_TRUE(server.ok());

  const int before = open_descriptors();
  ASSERT_GT(before, 0);
  for (const char *how : {"free", "stop"}) {
    SCOPED_TRACE(how);
    const std::string h = how;
    for (int pair = 0; pair < 50; ++pair) {
      EXPECT_EQ(dns_query_start("one.test", never_called, never_fails, nullptr), 0);
      const int ended = h == "free"
                            ? dns_query_free("one.test", never_called, never_fails, nullptr)
                            : dns_query_stop("one.test", never_called, never_fails, nullptr);
      EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(open_descriptors(), before);
    server.drain();
  }
  EXPECT_EQ(dns_query_free("one.test", never_called, never_fails, nullptr), 0);
  unlink(wakeup_address().sun_path);
}

}  // namespace
}  // namespace vexo::test
