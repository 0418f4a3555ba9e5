// Lookups against real servers: dnsmasq on loopback addresses, and peers the test drives
// on the fallback resolvers' addresses. The loop's clock is frozen, so a run ends by its
// ticks only when a test moves the clock.

#include <errno.h>

#include <algorithm>
#include <set>

#include "dns/resolver_fixture.h"

namespace vexo::test {
namespace {

class Lookup : public ResolverTest {};

std::set<uint32_t> addresses(std::initializer_list<const char *> texts) {
  std::set<uint32_t> set;
  for (const char *t : texts) set.insert(ip(t));
  return set;
}

// start returns the events whose callbacks ran inside the call itself, so an empty result means
// the answer has yet to come. The false in success says the callback did not run in the caller's
// thread.
TEST_F(Lookup, OneAddressArrivesOnTheLoopThread) {
  Recorder r;
  EXPECT_TRUE(r.start("one.test").empty());
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events()[0], success(ip("127.1.0.1"), false));
}

// Of the three addresses, the run hands one to the callback on the loop thread and holds two. The
// next two starts each take one in the caller's thread, and the fourth start finds none left and
// queries again. That makes four events: loop, caller, caller, loop.
TEST_F(Lookup, HeldAddressesAreHandedOutOnePerStartThenQueriedAgain) {
  const std::set<uint32_t> all = addresses({"127.1.0.11", "127.1.0.12", "127.1.0.13"});
  Recorder r;
  EXPECT_TRUE(r.start("three.test").empty());
  ASSERT_TRUE(r.wait_for(1));
  std::set<uint32_t> seen = {r.events()[0].address};
  for (int i = 0; i < 2; ++i) {  // the run is still open: the fallbacks have not answered
    const std::vector<Event> served = r.start("three.test");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_TRUE(served[0].ok && served[0].in_caller);
    seen.insert(served[0].address);
  }
  EXPECT_EQ(seen, all);

  EXPECT_TRUE(r.start("three.test").empty());  // all handed out: a new run
  ASSERT_TRUE(r.wait_for(4));
  EXPECT_FALSE(r.events()[3].in_caller);
  EXPECT_EQ(all.count(r.events()[3].address), 1u);
  EXPECT_EQ(primary.drain().size(), 2u);  // one query per run

  // Ticks are one second apart, so the fifth falls at 5,000,000 us. The count staying at 4 shows
  // that closing this run reports no timeout, since it has already delivered an address.
  at(5000000);  // the fifth tick of a run that holds addresses only closes it
  pass();
  EXPECT_EQ(r.count(), 4);
}

// The first address comes on the loop thread and the second is served from the held ones.
// Comparing the two as a set leaves the order of the records in the answer open.
TEST_F(Lookup, CnameIsFollowedToItsAddresses) {
  Recorder r;
  r.start("alias.test");
  ASSERT_TRUE(r.wait_for(1));
  const std::vector<Event> served = r.start("alias.test");
  ASSERT_EQ(served.size(), 1u);
  const std::set<uint32_t> got = {r.events()[0].address, served[0].address};
  EXPECT_EQ(got, addresses({"127.1.0.21", "127.1.0.22"}));
}

TEST_F(Lookup, ErrorWhileOthersAreOutstandingIsNotReported) {
  Recorder r;
  // Read the counter before the start: dnsmasq may answer at once, and a count taken later could
  // already include that read, leaving handled waiting for one that never comes.
  const int reads = recvfrom_calls();
  r.start("missing.test");  // NXDOMAIN from dnsmasq; the fallbacks have not answered yet
  handled(reads, 1);
  EXPECT_EQ(r.count(), 0);
  Query q;
  ASSERT_TRUE(primary.receive(&q));
  primary.send_to(q, answer_to(q, {ip("127.1.0.9")}));
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events()[0], success(ip("127.1.0.9"), false));
}

// Four queries go out: to the two dnsmasq servers, which do not hold the name, and to the two
// fallbacks, which the test answers itself. 0x8183 is a response with RCODE 3, NXDOMAIN.
TEST_F(Lookup, NxdomainFromEveryServerIsReportedAfterTheLast) {
  use_servers(ip(kNs1), ip(kNs2));
  Recorder r;
  r.start("missing.test");
  for (Peer *peer : {&primary, &secondary}) {
    Query q;
    ASSERT_TRUE(peer->receive(&q));
    peer->send_to(q, answer_to(q, {}, 0x8183));
  }
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events()[0], failure(DNS_ERR_RESPONSE, false));
}

// A reply is built from the query it answers because it must carry that query's ID to be accepted.
// code is what the lookup reports once both queried servers have sent such a reply.
struct Reply {
  const char *what;
  std::vector<uint8_t> (*make)(const Query &);
  int code;
};

// The rows fall into two groups. A datagram that is too short, is not a response or carries an
// error RCODE gives DNS_ERR_RESPONSE; a well-formed, error-free response without an A record gives
// DNS_ERR_NO_ADDR.
const Reply kReplies[] = {
    {"NXDOMAIN", [](const Query &q) { return answer_to(q, {}, 0x8183); }, DNS_ERR_RESPONSE},
    {"SERVFAIL", [](const Query &q) { return answer_to(q, {}, 0x8182); }, DNS_ERR_RESPONSE},
    {"the query itself (QR clear)", [](const Query &q) { return q.bytes; }, DNS_ERR_RESPONSE},
    {"only the ID",
     [](const Query &q) { return std::vector<uint8_t>(q.bytes.begin(), q.bytes.begin() + 2); },
     DNS_ERR_RESPONSE},
    {"no answer records", [](const Query &q) { return answer_to(q, {}); }, DNS_ERR_NO_ADDR},
    {"a CNAME and nothing else",
     [](const Query &q) {
       Packet p;
       p.header(q.id, 0x8180, 1, 1).question(q.name);
       Packet target;
       target.name("elsewhere.test");
       // The owner C0 0C is a compression pointer to offset 12, the question's name just after the
       // 12-byte header. Type 5 is CNAME.
       p.record({0xC0, 0x0C}, 5, target.bytes);
       return p.bytes;
     },
     DNS_ERR_NO_ADDR},
};

// The primary is both the configured server and a fallback, and is queried once, so a run here has
// just two answers to wait for. Comparing the whole event list also shows that the first bad
// answer caused no callback of its own.
TEST_F(Lookup, LastAnswerWithoutAddressReportsItsCodeOnTheLoopThread) {
  use_servers(primary.address());  // queried: primary, then secondary
  for (const Reply &reply : kReplies) {
    SCOPED_TRACE(reply.what);
    Recorder r;
    r.start("one.test");
    for (Peer *peer : {&primary, &secondary}) {
      Query q;
      ASSERT_TRUE(peer->receive(&q));
      peer->send_to(q, reply.make(q));
    }
    ASSERT_TRUE(r.wait_for(1));
    EXPECT_EQ(r.events(), std::vector<Event>{failure(reply.code, false)});
  }
}

// held is the number of distinct addresses the lookup should give out in total, the one delivered
// on the loop thread included.
struct Merge {
  const char *name;
  std::set<uint32_t> first_server;
  std::set<uint32_t> second_server;
  size_t held;
};

TEST_F(Lookup, AnswersOfTwoServersAreMergedWithoutRepeatsUpToEight) {
  // In the first row 3 + 3 addresses with 2 in common leave 4. In the second 6 + 6 with 2 in
  // common would leave 10, and the limit cuts that to 8.
  const Merge merges[] = {
      {"overlap.test", addresses({"127.1.0.31", "127.1.0.32", "127.1.0.33"}),
       addresses({"127.1.0.32", "127.1.0.33", "127.1.0.34"}), 4},
      {"many.test",
       addresses(
           {"127.1.0.41", "127.1.0.42", "127.1.0.43", "127.1.0.44", "127.1.0.45", "127.1.0.46"}),
       addresses(
           {"127.1.0.45", "127.1.0.46", "127.1.0.47", "127.1.0.48", "127.1.0.49", "127.1.0.50"}),
       8},
  };
  use_servers(ip(kNs1), ip(kNs2));
  for (const Merge &m : merges) {
    SCOPED_TRACE(m.name);
    primary.drain();  // queries of the last row's final start
    secondary.drain();
    Recorder r;
    const int reads = recvfrom_calls();
    r.start(m.name);
    for (Peer *peer : {&primary, &secondary}) {
      Query q;
      ASSERT_TRUE(peer->receive(&q));
      // The fallbacks answer NXDOMAIN so that they add no address but no longer keep the run open.
      peer->send_to(q, answer_to(q, {}, 0x8183));
    }
    // Collecting must wait for all four answers. Before that, the starts below could use up the
    // first server's addresses while the second's were still on their way, and the count would
    // come out short.
    handled(reads, 4);  // both servers and both fallbacks have answered

    ASSERT_TRUE(r.wait_for(1));
    std::vector<uint32_t> held = {r.events()[0].address};
    for (;;) {
      const std::vector<Event> served = r.start(m.name);
      if (served.empty()) break;  // handed out: this start queried again
      held.push_back(served[0].address);
    }
    std::set<uint32_t> both = m.first_server;
    both.insert(m.second_server.begin(), m.second_server.end());
    const std::set<uint32_t> distinct(held.begin(), held.end());
    EXPECT_EQ(held.size(), m.held);
    EXPECT_EQ(distinct.size(), held.size());
    // Which server answers first is a race, so the test accepts either one as the first. In the
    // second row that one gives all six of its addresses and the other just two of its four new
    // ones, and which two is left open.
    EXPECT_TRUE(std::includes(both.begin(), both.end(), distinct.begin(), distinct.end()));
    // The first answer is taken whole; the second adds what is new until eight are held.
    EXPECT_TRUE(std::includes(distinct.begin(), distinct.end(), m.first_server.begin(),
                              m.first_server.end()) ||
                std::includes(distinct.begin(), distinct.end(), m.second_server.begin(),
                              m.second_server.end()));
  }
}

TEST_F(Lookup, SilentServersFailOnTheFifthTick) {
  // This peer takes the query and never replies, and the fallback peers are left silent too, so
  // nothing but the ticks can end the run.
  Peer silent(kSilent, 53);
  ASSERT_TRUE(silent.ok());
  use_servers(ip(kSilent));
  Recorder r;
  r.start("one.test");
  at(4000000);  // four ticks in one catch-up run
  pass();
  EXPECT_EQ(r.count(), 0);
  at(5000000);
  pass();
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events(), std::vector<Event>{failure(DNS_ERR_TIMEOUT, false)});
}

// Each row gets one property of the reply wrong and leaves the others right. id_xor is applied to
// the ID of the query being answered, so 0 keeps the ID correct.
struct Forgery {
  const char *what;
  const char *address;  // nullptr: from the queried peer itself
  uint16_t port;
  uint16_t id_xor;
};

TEST_F(Lookup, ForgedAnswersAreDroppedAndTheRunGoesOn) {
  const Forgery forgeries[] = {
      {"a wrong ID", nullptr, 53, 0x5A5A},  // never the other query's ID +- 1: bit 0 stays
      {"another port", VEXO_DNS_PRIMARY, 5353, 0},
      {"an address not queried", "127.0.0.9", 53, 0},
  };
  use_servers(primary.address());
  for (const Forgery &f : forgeries) {
    SCOPED_TRACE(f.what);
    Recorder r;
    r.start("one.test");
    Query first, second;
    ASSERT_TRUE(primary.receive(&first));
    ASSERT_TRUE(secondary.receive(&second));

    // A row without an address sends from primary, and the peer made here then stays idle on
    // kSilent.
    Peer other(f.address != nullptr ? f.address : kSilent, f.port);
    Peer &forger = f.address != nullptr ? other : primary;
    ASSERT_TRUE(forger.ok());
    // Both queried peers are still quiet at this point, so the one read waited for below can only
    // be that of the forged datagram.
    const int reads = recvfrom_calls();
    forger.send_to(first, answer_to(first, {ip("127.9.9.9")}, 0x8180, f.id_xor));
    handled(reads, 1);
    EXPECT_EQ(r.count(), 0);

    secondary.send_to(second, answer_to(second, {ip("127.1.0.77")}));
    ASSERT_TRUE(r.wait_for(1));
    EXPECT_EQ(r.events(), std::vector<Event>{success(ip("127.1.0.77"), false)});
  }
}

// The late answer comes from an address and port the new run also queried, so the query ID is all
// that tells it from a current one.
TEST_F(Lookup, AnswersOfAnAbandonedRunAreDropped) {
  use_servers(primary.address());
  Recorder r;
  r.start("one.test");
  Query abandoned;
  ASSERT_TRUE(primary.receive(&abandoned));
  // Drop the first run's query here, or the receive below would return it in place of the
  // restarted run's, and the final answer would carry an outdated ID.
  secondary.drain();
  use_servers(secondary.address());  // other servers: the next start restarts the run
  r.start("one.test");
  Query current;
  ASSERT_TRUE(secondary.receive(&current));
  primary.drain();

  // The restarted run still uses its socket, and the primary is among its destinations.
  const int reads = recvfrom_calls();
  primary.send_to(abandoned, answer_to(abandoned, {ip("127.9.9.9")}));
  handled(reads, 1);
  EXPECT_EQ(r.count(), 0);
  secondary.send_to(current, answer_to(current, {ip("127.1.0.77")}));
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events(), std::vector<Event>{success(ip("127.1.0.77"), false)});
}

// The servers are compared with one last set shared by all lookups, not one kept for each. After
// the change, a's start notices the difference and queries again; b's start then finds the servers
// unchanged and still serves an address from the old server.
TEST_F(Lookup, ChangedServersMakeTheNextStartQueryAgain) {
  Recorder a, b;  // same name and callbacks, different user values: two lookups
  a.start("three.test");
  b.start("three.test");
  ASSERT_TRUE(a.wait_for(1) && b.wait_for(1));
  EXPECT_EQ(primary.drain().size(), 2u);

  use_servers(ip(kNs2));
  EXPECT_TRUE(a.start("three.test").empty());
  ASSERT_TRUE(a.wait_for(2));
  EXPECT_EQ(addresses({"127.2.0.11", "127.2.0.12", "127.2.0.13"}).count(a.events()[1].address), 1u);

  const std::vector<Event> served = b.start("three.test");  // the servers are as last time
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(addresses({"127.1.0.11", "127.1.0.12", "127.1.0.13"}).count(served[0].address), 1u);
}

// The two fallbacks are added to the configured servers unless already among them. That check does
// not merge repeats within the configured servers: the primary given twice gets two queries, plus
// one to the secondary.
TEST_F(Lookup, FallbacksAmongTheServersAreQueriedOnce) {
  struct Case {
    std::vector<uint32_t> servers;
    size_t at_primary, at_secondary;
  };
  const Case cases[] = {
      {{primary.address()}, 1, 1},
      {{secondary.address(), primary.address()}, 1, 1},
      {{ip(kNs1), ip(kNs2)}, 1, 1},
      {{primary.address(), primary.address()}, 2, 1},  // each slot is queried
  };
  for (const Case &c : cases) {
    use_servers(c.servers[0], c.servers.size() > 1 ? c.servers[1] : 0);
    Recorder r;
    r.start("one.test");
    // Every query is sent before dns_query_start returns.
    std::vector<Query> got_primary = primary.drain();
    std::vector<Query> got_secondary = secondary.drain();
    EXPECT_EQ(got_primary.size(), c.at_primary);
    EXPECT_EQ(got_secondary.size(), c.at_secondary);
    for (const Query &q : got_primary) EXPECT_EQ(q.name, "one.test");
  }
}

TEST_F(Lookup, UsableDottedQuadsAreTheirOwnAnswer) {
  for (const char *text : {"192.168.1.10", "10.1.2.3", "239.255.255.255", "1.0.0.0"}) {
    SCOPED_TRACE(text);
    Recorder r;
    EXPECT_EQ(r.start(text), std::vector<Event>{success(ip(text), true)});
    EXPECT_EQ(r.stop(text), -1);  // no lookup was made
  }
  EXPECT_TRUE(primary.drain().empty());
  for (const char *text : {"127.0.0.1", "0.1.2.3", "240.0.0.1", "255.255.255.255"}) {
    SCOPED_TRACE(text);
    Recorder r;
    EXPECT_TRUE(r.start(text).empty());
    const std::vector<Query> queries = primary.drain();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].name, text);
    EXPECT_EQ(r.stop(text), 0);
  }
}

TEST_F(Lookup, StoppedAndFreedRunsNeverCallBack) {
  Peer silent(kSilent, 53);
  use_servers(ip(kSilent));
  Recorder r;
  r.start("one.test");
  Query q;
  ASSERT_TRUE(primary.receive(&q));
  EXPECT_EQ(r.stop("one.test"), 0);
  primary.send_to(q, answer_to(q, {ip("127.1.0.1")}));  // to a closed socket
  at(5000000);                                          // and no fifth tick either
  pass();
  EXPECT_EQ(r.count(), 0);

  r.start("one.test");
  EXPECT_EQ(r.free("one.test"), 0);
  // The second run began at 5 s, so its fifth tick would fall at 10 s. Silence here shows that
  // free ended its ticks as well.
  at(10000000);
  pass();
  EXPECT_EQ(r.count(), 0);
  EXPECT_EQ(r.free("one.test"), -1);
  EXPECT_EQ(r.stop("one.test"), -1);
  EXPECT_EQ(r.stop(nullptr), -1);
  EXPECT_EQ(r.free(nullptr), -1);
}

// The third event tells the two calls apart: after stop, a start is served in the caller's thread;
// after free, the same start has to query, and its answer comes on the loop thread.
TEST_F(Lookup, StopKeepsHeldAddressesAndFreeDropsThem) {
  Recorder r;
  r.start("three.test");
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.stop("three.test"), 0);
  EXPECT_EQ(r.start("three.test").size(), 1u);
  EXPECT_EQ(r.free("three.test"), 0);
  EXPECT_TRUE(r.start("three.test").empty());
  ASSERT_TRUE(r.wait_for(3));
  EXPECT_FALSE(r.events()[2].in_caller);
}

// The failing starts use another name, so held's lookup keeps its two remaining addresses
// throughout. Its empty start at the end therefore means they were passed over, not that they had
// run out.
TEST_F(Lookup, NoServersFailsAtOnceAndForgetsTheLastServers) {
  Recorder held;
  held.start("three.test");
  ASSERT_TRUE(held.wait_for(1));

  const char *whats[] = {"the callback fails", "it gives no address", "none registered"};
  for (const char *what : whats) {
    SCOPED_TRACE(what);
    // These compare pointers, not text, which works because what is copied from the same array.
    if (what == whats[0]) refuse_servers();
    if (what == whats[1]) use_servers(0, 0, 0);
    if (what == whats[2]) register_get_dns_server_handle(nullptr);
    Recorder r;
    EXPECT_EQ(r.start("one.test"), std::vector<Event>{failure(DNS_ERR_NO_SERVER, true)});
  }
  register_test_servers();
  use_servers(ip(kNs1));
  // The servers differ from the last triple (none): the held addresses are not used.
  EXPECT_TRUE(held.start("three.test").empty());
  ASSERT_TRUE(held.wait_for(2));
}

TEST_F(Lookup, MissingNameOrCallbackFailsAtOnce) {
  Recorder r;
  EXPECT_EQ(r.start(nullptr), std::vector<Event>{failure(DNS_ERR_PARAM, true)});
  EXPECT_EQ(r.start("one.test", false), std::vector<Event>{failure(DNS_ERR_PARAM, true)});
  // With no failure callback there is nobody to tell, yet the call must still return 0 and not
  // call through the null pointer.
  EXPECT_EQ(dns_query_start(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(primary.drain().empty());
}

TEST_F(Lookup, NamesTheWireCannotCarryFailToSendAtOnce) {
  // A DNS label holds at most 63 bytes, so 64 is the first length that fails. The longer name also
  // breaks this limit, as its first label has 250 characters.
  const std::string long_label = std::string(64, 'a') + ".test";
  const std::string long_name = std::string(250, 'a') + ".test";  // 255 characters
  for (const std::string &name :
       {std::string("a..test"), std::string(".one.test"), std::string("one.test."),
        std::string("/one.test"), long_label, long_name}) {
    SCOPED_TRACE(name);
    Recorder r;
    EXPECT_EQ(r.start(name.c_str()), std::vector<Event>{failure(DNS_ERR_SEND, true)});
    EXPECT_EQ(r.stop(name.c_str()), 0);  // the record stays, closed and empty
  }
  EXPECT_TRUE(primary.drain().empty());
  EXPECT_TRUE(secondary.drain().empty());
}

// Two answers are outstanding, the primary's and the secondary's. Both failed reads are caused by
// the one queued datagram, and together they use up the count, so the run fails although the
// secondary never replied and a good address was still waiting to be read.
TEST_F(Lookup, FailedReadsCountAsAnswers) {
  use_servers(primary.address());
  Recorder r;
  r.start("one.test");
  Query q;
  ASSERT_TRUE(primary.receive(&q));
  fail_next_recvfrom(2, ECONNREFUSED);  // the datagram stays queued, is offered again
  primary.send_to(q, answer_to(q, {ip("127.1.0.1")}));
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events(), std::vector<Event>{failure(DNS_ERR_RECV, false)});
}

TEST_F(Lookup, AnswerCutShortGivesTheAddressesBeforeTheCut) {
  use_servers(primary.address());
  Recorder r;
  r.start("one.test");
  Query q;
  ASSERT_TRUE(primary.receive(&q));
  std::vector<uint8_t> cut = answer_to(q, {ip("127.1.0.5"), ip("127.1.0.6"), ip("127.1.0.7")});
  // An A record here takes 16 bytes: 2 for the owner pointer, 2 type, 2 class, 4 TTL, 2 length and
  // 4 address. The 5 further bytes end inside the second record's class field.
  cut.resize(q.bytes.size() + 16 + 5);  // the first A record whole, the second begun
  primary.send_to(q, cut);
  ASSERT_TRUE(r.wait_for(1));
  EXPECT_EQ(r.events()[0], success(ip("127.1.0.5"), false));
  EXPECT_TRUE(r.start("one.test").empty());  // it held that one address only
}

// The lookup is gone by the time its callback returns, so the resolver must not use it after
// making the call. The rows cover success and failure, each on the loop thread and in the
// caller's.
TEST_F(Lookup, CallbacksMayFreeTheirOwnLookup) {
  Peer silent(kSilent, 53);
  struct Case {
    const char *what;
    const char *name;
    uint32_t server;
    bool hold_first;
    int64_t tick_at_us;
  };
  const Case cases[] = {
      {"success on the loop thread", "three.test", ip(kNs1), false, 0},
      {"success in the caller", "three.test", ip(kNs1), true, 0},
      {"failure in the caller", "a..test", ip(kNs1), false, 0},
      {"failure on a tick", "one.test", ip(kSilent), false, 5000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    use_servers(c.server);
    Recorder r;
    if (c.hold_first) {
      r.start(c.name);
      ASSERT_TRUE(r.wait_for(1));
    }
    const int before = r.count();
    // Set this only after the first start has been answered; otherwise that callback would free
    // the lookup, and no held address would be left to serve in the caller.
    r.free_when_called();
    at(0);
    r.start(c.name);
    if (c.tick_at_us != 0) {
      at(c.tick_at_us);
      pass();
    }
    ASSERT_TRUE(r.wait_for(before + 1));
    // One more pass gives the loop a chance to act on the freed lookup; the count below shows that
    // no second callback came.
    pass();
    EXPECT_EQ(r.stop(c.name), -1);  // freed by its own callback
    EXPECT_EQ(r.count(), before + 1);
  }
}

// stop serves as the probe: 0 means the record still exists, -1 that it was freed. The first
// clean-up takes the two lookups without addresses and leaves the two that still hold two each.
TEST_F(Lookup, CleanUpFreesClosedLookupsThatCanServeNoMore) {
  Recorder empty, exhausted, fresh, aged;
  empty.start("a..test");  // closed, holding nothing
  for (Recorder *r : {&exhausted, &fresh, &aged}) {
    const int reads = recvfrom_calls();
    r->start(r == &exhausted ? "one.test" : "three.test");
    for (Peer *peer : {&primary, &secondary}) {
      Query q;
      ASSERT_TRUE(peer->receive(&q));
      peer->send_to(q, answer_to(q, {}, 0x8183));
    }
    handled(reads, 3);  // every server has answered: the run is closed
  }
  at(300000000);  // a clean-up runs
  pass();
  EXPECT_EQ(empty.stop("a..test"), -1);
  EXPECT_EQ(exhausted.stop("one.test"), -1);
  EXPECT_EQ(fresh.stop("three.test"), 0);
  EXPECT_EQ(aged.stop("three.test"), 0);

  // The age of held addresses follows the uptime, not the loop's clock: the 300 s passed above do
  // not count towards the hour. At one second short of it fresh is served; at exactly the hour its
  // last address is refused.
  advance_uptime(DNS_CACHE_SECONDS - 1);
  EXPECT_EQ(fresh.start("three.test").size(), 1u);  // still within the hour
  advance_uptime(1);
  EXPECT_TRUE(fresh.start("three.test").empty());  // an hour old: queried again
  at(600000000);                                   // the next clean-up
  pass();
  // aged was never started again, so it is still closed and still holds two addresses. It is freed
  // because they have expired, whereas fresh could not show this, having opened a new run.
  EXPECT_EQ(aged.stop("three.test"), -1);
}

}  // namespace
}  // namespace vexo::test
