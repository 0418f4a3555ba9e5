// The resolver in a fresh process: calls before it is set up, the first query IDs, and
// setting it up only once the loop exists. The tests share the one process and run in
// the order written.

#include <gtest/gtest.h>

#include <vector>

#include <vexo/dns.h>

#include "dns/peer.h"
#include "inet/loop_fixture.h"

namespace vexo::test {
namespace {

std::vector<int> g_codes;
void never_success(uint32_t, void *) { ADD_FAILURE() << "success callback called"; }
void note_failure(void *, int code) { g_codes.push_back(code); }

TEST(ResolverBeforeSetUp, RefusesWithoutTouchingAnything) {
  EXPECT_EQ(dns_query_start("one.test", never_success, note_failure, nullptr), 0);
  EXPECT_EQ(dns_query_start("192.168.1.10", never_success, note_failure, nullptr), 0);
  EXPECT_EQ(g_codes, (std::vector<int>{DNS_ERR_PARAM, DNS_ERR_PARAM}));
  EXPECT_EQ(dns_query_stop("one.test", never_success, note_failure, nullptr), -1);
  EXPECT_EQ(dns_query_free("one.test", never_success, note_failure, nullptr), -1);
  EXPECT_EQ(dns_list_init(), -1);  // no loop yet: nothing is set up
  EXPECT_EQ(dns_query_start("one.test", never_success, note_failure, nullptr), 0);
  EXPECT_EQ(g_codes.size(), 3u);
}

TEST(QueryId, FirstIsThreeAndTheyWrapAfter59999) {
  Peer peer("127.0.0.5", 53);
  ASSERT_TRUE(peer.ok());
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int no_socket[2];
  ASSERT_EQ(pipe(no_socket), 0);
  auto sent_id = [&] {
    Query q;
    EXPECT_EQ(send_dns_query_packet("one.test", peer.address(), fd), 0);
    EXPECT_TRUE(peer.receive(&q));
    return q.id;
  };
  EXPECT_EQ(sent_id(), 3);
  // IDs 4 to 59998 are taken by sends that fail (a pipe is no socket): nothing goes out.
  for (int id = 4; id < 59999; ++id) {
    ASSERT_EQ(send_dns_query_packet("one.test", peer.address(), no_socket[1]), -1);
  }
  EXPECT_EQ(sent_id(), 59999);
  EXPECT_EQ(sent_id(), 0);
  EXPECT_EQ(sent_id(), 1);
  close(no_socket[0]);
  close(no_socket[1]);
  close(fd);
}

int one_server(uint32_t *first, uint32_t *, uint32_t *) {
  *first = ip("127.0.0.5");
  return 0;
}

class ResolverSetUp : public LoopTest {};

TEST_F(ResolverSetUp, AfterTheLoopRegistersItsCleanUp) {
  LoopEnvironment loop;
  loop.SetUp();
  at(0);
  EXPECT_EQ(dns_list_init(), 0);
  EXPECT_EQ(dns_list_init(), 0);
  register_get_dns_server_handle(one_server);

  // A name that cannot be sent leaves a closed, empty record.
  g_codes.clear();
  EXPECT_EQ(dns_query_start("a..test", never_success, note_failure, nullptr), 0);
  EXPECT_EQ(g_codes, std::vector<int>{DNS_ERR_SEND});
  at(299999999);
  pass();
  EXPECT_EQ(dns_query_stop("a..test", never_success, note_failure, nullptr), 0);
  at(300000000);  // the clean-up, every 300 s from dns_list_init, frees it
  pass();
  EXPECT_EQ(dns_query_stop("a..test", never_success, note_failure, nullptr), -1);
  loop.TearDown();
}

}  // namespace
}  // namespace vexo::test
