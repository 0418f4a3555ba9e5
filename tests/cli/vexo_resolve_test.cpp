// vexo resolve against dnsmasq servers on loopback addresses, inside a network namespace
// that has only lo (netns_run.sh). Every server the resolver asks answers: the one named
// with --server and both fallback resolvers of this build, so no run waits for a time-out.
// Each server logs the queries it gets, which shows that one resolve is one round.
// A hostile responder on 127.0.0.5 answers --all with what the test writes: forged, cut
// short or malformed datagrams ahead of the server's true answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <vexo/dns.h>

#include "cli/vexo_tool.h"
#include "dns/dnsmasq.h"
#include "dns/peer.h"
#include "support/prerequisite.h"

namespace vexo::test {
namespace {

// Drives the built command line tool against real DNS servers and scripted UDP peers, and checks
// its exit status, its output and the queries it caused. The suite starts three dnsmasq servers
// once and shares them between tests, so their logs keep growing and a test compares counts taken
// before and after a run. Tests with scripted answers bypass those servers: a thread waits for the
// tool's query and replies with prepared datagrams. The log-queries entry below is what makes the
// counting possible, and three.test has three addresses so that printing one differs visibly from
// printing all.
const std::vector<std::string> kRecords = {
    "host-record=one.test,127.1.0.1",
    "host-record=three.test,127.1.0.11",
    "host-record=three.test,127.1.0.12",
    "host-record=three.test,127.1.0.13",
    "log-queries",
};

// The order matters: an index here is also the number in the server's log name and the position in
// the vectors from queries(). Entry 0 is the address resolve() passes with --server, so {1, 0, 0}
// means that only the named server was asked.
const char *const kAddresses[] = {"127.0.0.2", VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY};

class Resolve : public testing::Test {
 protected:
  // Runs once for the whole suite. A failed start leaves its reason in error_ and ends the loop,
  // so later slots stay null, which TearDownTestSuite can still delete.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    for (int i = 0; i < 3 && error_.empty(); ++i) {
      std::vector<std::string> lines = kRecords;
      lines.push_back("log-facility=" + log(i));
      servers_[i] = new Dnsmasq;
      if (!servers_[i]->start(dir_->path(), "ns" + std::to_string(i), kAddresses[i], lines,
                              &error_)) {
        break;
      }
    }
  }
  static void TearDownTestSuite() {
    for (Dnsmasq *&server : servers_) {
      delete server;
      server = nullptr;
    }
    // The directory goes last because the servers keep their logs in it while they run.
    delete dir_;
  }
  // The suite's set-up cannot skip or fail single tests, so each test checks its stored error here
  // before relying on the servers.
  void SetUp() override { VEXO_REQUIRE(error_.empty(), error_); }

  // Gives the path that is both written into a server's configuration and read back by queries(),
  // so the two cannot drift apart.
  static std::string log(int server) {
    return dir_->path() + "/ns" + std::to_string(server) + ".log";
  }

  // Extra options follow the name on the command line, so these runs also cover options placed
  // after the positional argument.
  static ToolRun resolve(const std::string &name, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"resolve", "--server", "127.0.0.2", name};
    args.insert(args.end(), more.begin(), more.end());
    return vexo(args);
  }

  // How many A queries for name each server has logged so far. A marker query sent after
  // the tool has gone comes after all of its queries on each server's socket, so once the
  // marker is logged, so are they.
  static std::vector<int> queries(const std::string &name) {
    // Static, so that no two calls share a marker. The logs are never cleared, and a reused name
    // would be found at once in old text, before the tool's queries were logged.
    static int markers = 0;
    const std::string marker = "marker" + std::to_string(++markers) + ".test";
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<int> counts;
    for (const char *address : kAddresses) {
      in_addr server{};
      inet_pton(AF_INET, address, &server);
      send_dns_query_packet(marker.c_str(), server.s_addr, fd);
    }
    // The markers have gone to all servers before the first wait. Each server then gets up to 500
    // tries of 10 ms, about 5 seconds, for its marker to appear; a missing one is reported as a
    // test failure, and counting goes on with the text read last.
    for (int i = 0; i < 3; ++i) {
      std::string text;
      for (int tries = 0; tries < 500 && text.find("query[A] " + marker + " ") == std::string::npos;
           ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = read_file(log(i));
      }
      EXPECT_NE(text.find("query[A] " + marker + " "), std::string::npos) << log(i);
      int count = 0;
      // The space after the name ends the match, so a longer name that merely begins with it is
      // not counted. The step of one moves the search past the hit just found; without it the loop
      // would find the same place for ever.
      for (size_t at = 0; (at = text.find("query[A] " + name + " ", at)) != std::string::npos;
           ++at) {
        count++;
      }
      counts.push_back(count);
    }
    close(fd);
    return counts;
  }

  // Subtracts server by server, which removes queries left in the logs by earlier tests: {4, 3, 3}
  // after {3, 3, 3} gives {1, 0, 0}. A shorter input shortens the result, so a comparison with
  // three numbers then fails.
  static std::vector<int> difference(const std::vector<int> &after,
                                     const std::vector<int> &before) {
    std::vector<int> out;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
      out.push_back(after[i] - before[i]);
    }
    return out;
  }

  static inline ScratchDir *dir_ = nullptr;
  static inline Dnsmasq *servers_[3] = {};
  static inline std::string error_;
};

// The addresses of the "NAME has address A" lines; the last line must be the summary.
std::multiset<std::string> addresses(const ToolRun &run, const std::string &name, int count,
                                     const std::string &which) {
  // A multiset keeps repeated lines, so a caller that checks the size notices an address printed
  // twice.
  std::multiset<std::string> found;
  std::istringstream lines(run.out);
  std::string line, last;
  const std::string prefix = name + " has address ";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) found.insert(line.substr(prefix.size()));
    last = line;
  }
  // The elapsed time varies, so only its form is checked, with one decimal. For a count of 1 and
  // "the first", a line such as "1 address, the first after 2.5 ms" matches. regex_match needs the
  // whole line to fit, and empty output fails because last stays empty.
  const std::string summary = std::to_string(count) + (count == 1 ? " address" : " addresses") +
                              ", " + which + " after [0-9]+\\.[0-9] ms";
  EXPECT_TRUE(std::regex_match(last, std::regex(summary))) << run.out;
  return found;
}

const std::set<std::string> kThree = {"127.1.0.11", "127.1.0.12", "127.1.0.13"};

TEST_F(Resolve, OneLookupAsksEveryServerOnceAndPrintsTheFirstAddress) {
  const std::vector<int> before = queries("three.test");
  const ToolRun run = resolve("three.test");
  // The second queries() call also waits for the logs to catch up, so it must come after the tool
  // has exited.
  EXPECT_EQ(difference(queries("three.test"), before), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::multiset<std::string> got = addresses(run, "three.test", 1, "the first");
  EXPECT_EQ(got.size(), 1u);
  // Which of the three addresses comes first is not fixed, so any of them is accepted.
  for (const std::string &address : got) EXPECT_EQ(kThree.count(address), 1u) << address;
}

TEST_F(Resolve, AllPrintsEveryAddressOfOneAnswerToOneQuery) {
  for (const char *all : {"--all", "-a"}) {
    SCOPED_TRACE(all);
    const std::vector<int> before = queries("three.test");
    const ToolRun three = resolve("three.test", {all});
    EXPECT_EQ(three.status, 0) << three.err;
    EXPECT_EQ(three.err, "");
    const std::multiset<std::string> got = addresses(three, "three.test", 3, "the answer");
    // The set shows that no address is missing or foreign; the size check after it shows that none
    // was repeated, which the set alone would hide.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), kThree);
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(difference(queries("three.test"), before), (std::vector<int>{1, 0, 0}));
  }
  const ToolRun one = resolve("one.test", {"-a"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(addresses(one, "one.test", 1, "the answer"), (std::multiset<std::string>{"127.1.0.1"}));
}

// Covers a lookup that succeeds and one that fails, since both ways out must remove the socket
// file. The path is built from the tool's process number, hence the check that there is one.
TEST_F(Resolve, LeavesNoWakeUpSocketOfItsLoopBehind) {
  for (const char *name : {"one.test", "missing.test"}) {
    SCOPED_TRACE(name);
    const ToolRun run = resolve(name);
    ASSERT_GT(run.pid, 0);
    EXPECT_NE(access(("/tmp/inet_triger_" + std::to_string(run.pid)).c_str(), F_OK), 0);
  }
}

TEST_F(Resolve, AddressWrittenAsTheNameIsItsOwnAnswer) {
  const std::vector<int> before = queries("192.168.1.10");
  for (const std::vector<std::string> &more :
       {std::vector<std::string>{}, std::vector<std::string>{"--all"}}) {
    const ToolRun run = resolve("192.168.1.10", more);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(addresses(run, "192.168.1.10", 1, more.empty() ? "the first" : "the answer"),
              (std::multiset<std::string>{"192.168.1.10"}));
  }
  // A numeric name must be answered without the network: both runs together add no query to any
  // log.
  EXPECT_EQ(difference(queries("192.168.1.10"), before), (std::vector<int>{0, 0, 0}));
}

// The two modes word the same failure differently. Without --all the resolver's error number is
// reported; with --all the message names the server's response code.
TEST_F(Resolve, NameNoServerHoldsFailsWithTheReasonInWords) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{},
       "vexo resolve: missing.test: the servers answered with an error (no such name?) "
       "(resolver error 1004)\n"},
      {{"--all"}, "vexo resolve: missing.test: no such name (the server answered NXDOMAIN)\n"},
  };
  for (const auto &[more, message] : cases) {
    const ToolRun run = resolve("missing.test", more);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
  }
}

TEST_F(Resolve, OneTrailingDotNamesTheSameHost) {
  for (const std::vector<std::string> &more :
       {std::vector<std::string>{}, std::vector<std::string>{"--all"}}) {
    const ToolRun run = resolve("one.test.", more);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The expected lines carry the name without its final dot, so this also checks that the tool
    // drops the dot when printing.
    EXPECT_EQ(addresses(run, "one.test", 1, more.empty() ? "the first" : "the answer"),
              (std::multiset<std::string>{"127.1.0.1"}));
  }
}

TEST_F(Resolve, NameTheResolverCannotSendIsAnInvalidName) {
  // DNS allows at most 63 bytes in a label, so 64 is the first length that must be refused.
  const std::string label64(64, 'a');
  const std::string name255 = std::string(127, 'a') + "." + std::string(127, 'b');
  const std::string names[] = {"one..test",       "one.test..", ".",     ".one.test",
                               label64 + ".test", name255,      "/index"};
  for (const std::string &name : names) {
    for (const std::vector<std::string> &more :
         {std::vector<std::string>{}, std::vector<std::string>{"--all"}}) {
      SCOPED_TRACE(name + (more.empty() ? "" : " --all"));
      const ToolRun run = resolve(name, more);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      // The message repeats the name exactly as given, dots included.
      EXPECT_EQ(run.err, "vexo resolve: " + name + ": invalid name\n");
    }
  }
}

// --- A hostile responder ---------------------------------------------------------------

// A datagram for the tool's query, and who sends it: the responder itself, or a forger
// on another port or address.
struct Datagram {
  // Picks the socket that sends the datagram; the loop at the end of the test maps each value to a
  // Peer.
  enum From { kResponder, kOtherPort, kOtherAddress } from;
  std::vector<uint8_t> bytes;
};

using Writer = std::vector<Datagram> (*)(const Query &query);

// A compressed name: the two top bits mark a pointer and the rest is the offset, 12. That is the
// length of a DNS header, so it points at the name in the question.
const std::vector<uint8_t> kPointer = {0xC0, 0x0C};

// The responder's true answer, after any forgery: one address.
Datagram true_answer(const Query &query) {
  return {Datagram::kResponder, answer_to(query, {ip("127.1.0.77")})};
}

// The header and question of an answer to query that claims records records.
Packet answer_head(const Query &query, uint16_t records, uint16_t flags = 0x8180) {
  // The record count is only a claim. Callers append the records themselves, and the cut-short
  // cases append fewer than claimed on purpose.
  Packet p;
  p.header(query.id, flags, 1, records).question(query.name);
  return p;
}

// One scripted exchange and its expected outcome. Addresses in printed must be distinct, because
// the size of the set is also the count expected in the summary line.
struct HostileCase {
  const char *what;
  Writer write;
  int status;
  std::set<std::string> printed;  // for status 0
  std::string err;                // for status 1
};

TEST_F(Resolve, AllTakesOnlyTheServersAnswerAndReadsOnlyWhatItSent) {
  // Each forger differs from the responder in one respect only, port or address, so each case
  // tests one part of the source check alone.
  Peer responder("127.0.0.5", 53), other_port("127.0.0.5", 5353), other_address("127.0.0.9", 53);
  ASSERT_TRUE(responder.ok() && other_port.ok() && other_address.ok());
  const std::string cut = "vexo resolve: hostile.test: the server's answer is cut short\n";
  const HostileCase cases[] = {
      {"a wrong ID",
       [](const Query &q) {
         return std::vector<Datagram>{
             {Datagram::kResponder, answer_to(q, {ip("127.9.9.9")}, 0x8180, 0x5A5A)},
             true_answer(q)};
       },
       0,
       {"127.1.0.77"},
       ""},
      {"another port",
       [](const Query &q) {
         return std::vector<Datagram>{{Datagram::kOtherPort, answer_to(q, {ip("127.9.9.9")})},
                                      true_answer(q)};
       },
       0,
       {"127.1.0.77"},
       ""},
      {"another address",
       [](const Query &q) {
         return std::vector<Datagram>{{Datagram::kOtherAddress, answer_to(q, {ip("127.9.9.9")})},
                                      true_answer(q)};
       },
       0,
       {"127.1.0.77"},
       ""},
      {"a query with the query's ID, not a response",
       [](const Query &q) {
         // These flags leave the top bit clear, which in DNS marks a query. Only that bit tells
         // this datagram from an answer, as its ID and sender are right.
         return std::vector<Datagram>{
             {Datagram::kResponder, answer_to(q, {ip("127.9.9.9")}, 0x0100)}, true_answer(q)};
       },
       0,
       {"127.1.0.77"},
       ""},
      {"a CNAME record ahead of the addresses",
       [](const Query &q) {
         // The CNAME counts towards the three records claimed but is no address, so it must be
         // stepped over and two addresses printed.
         Packet p = answer_head(q, 3);
         p.record(kPointer, 5, Packet().name("target.test").bytes);
         p.a_record(kPointer, ip("127.1.0.11")).a_record(kPointer, ip("127.1.0.12"));
         return std::vector<Datagram>{{Datagram::kResponder, p.bytes}};
       },
       0,
       {"127.1.0.11", "127.1.0.12"},
       ""},
      {"twelve addresses",
       [](const Query &q) {
         Packet p = answer_head(q, 12);
         for (int i = 1; i <= 12; ++i) {
           p.a_record(kPointer, ip(("127.1.1." + std::to_string(i)).c_str()));
         }
         return std::vector<Datagram>{{Datagram::kResponder, p.bytes}};
       },
       0,
       {"127.1.1.1", "127.1.1.2", "127.1.1.3", "127.1.1.4", "127.1.1.5", "127.1.1.6", "127.1.1.7",
        "127.1.1.8", "127.1.1.9", "127.1.1.10", "127.1.1.11", "127.1.1.12"},
       ""},
      {"a record that ends after its type and class",
       [](const Query &q) {
         // The record stops before its time to live and data length, so the reader must check what
         // is left before it reads the fixed fields.
         Packet p = answer_head(q, 1);
         p.raw(kPointer).u16(1).u16(1);
         return std::vector<Datagram>{{Datagram::kResponder, p.bytes}};
       },
       1,
       {},
       cut},
      {"a longer forgery from another port, then an answer that ends inside its second record",
       [](const Query &q) {
         // The answer claims two records and holds one. The forgery comes first and is longer, so
         // a reader that ran past the end of the real answer could meet its leftover bytes; the
         // result must still be "cut short".
         Packet p = answer_head(q, 2);
         p.a_record(kPointer, ip("127.1.0.77"));
         return std::vector<Datagram>{
             {Datagram::kOtherPort, answer_to(q, {ip("127.9.9.9"), ip("127.9.9.8")})},
             {Datagram::kResponder, p.bytes}};
       },
       1,
       {},
       cut},
      {"an A record of 2 bytes",
       [](const Query &q) {
         // A good record follows the short one, yet nothing may be printed: one malformed address
         // fails the whole answer.
         Packet p = answer_head(q, 2);
         p.record(kPointer, 1, {127, 1}).a_record(kPointer, ip("127.1.0.77"));
         return std::vector<Datagram>{{Datagram::kResponder, p.bytes}};
       },
       1,
       {},
       "vexo resolve: hostile.test: the server's answer has an address record of 2 bytes\n"},
      {"NXDOMAIN",
       [](const Query &q) {
         // The low four bits of the flags are the response code: 3 here, and 2 and 5 in the next
         // two cases. None of these answers carries a record.
         return std::vector<Datagram>{{Datagram::kResponder, answer_head(q, 0, 0x8183).bytes}};
       },
       1,
       {},
       "vexo resolve: hostile.test: no such name (the server answered NXDOMAIN)\n"},
      {"SERVFAIL",
       [](const Query &q) {
         return std::vector<Datagram>{{Datagram::kResponder, answer_head(q, 0, 0x8182).bytes}};
       },
       1,
       {},
       "vexo resolve: hostile.test: the server could not answer (SERVFAIL)\n"},
      {"REFUSED",
       [](const Query &q) {
         return std::vector<Datagram>{{Datagram::kResponder, answer_head(q, 0, 0x8185).bytes}};
       },
       1,
       {},
       "vexo resolve: hostile.test: the server refused to answer (REFUSED)\n"},
  };
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The replies need their own thread because vexo() returns only when the tool has ended. If no
    // query is received the thread just returns, and the checks below report the failure.
    std::thread writer([&] {
      Query query;
      if (!responder.receive(&query)) return;
      for (const Datagram &d : c.write(query)) {
        Peer &from = d.from == Datagram::kResponder   ? responder
                     : d.from == Datagram::kOtherPort ? other_port
                                                      : other_address;
        // Datagrams leave in the order written, so a forgery is sent ahead of the true answer.
        from.send_to(query, d.bytes);
      }
    });
    const ToolRun run = vexo({"resolve", "--all", "--server", "127.0.0.5", "hostile.test"});
    // Joined before any check, since the thread uses c and the peers by reference.
    writer.join();
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      const std::multiset<std::string> got =
          addresses(run, "hostile.test", static_cast<int>(c.printed.size()), "the answer");
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.printed);
      EXPECT_EQ(got.size(), c.printed.size());
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
    }
  }
}

// Nothing listens on 127.0.0.9: the one query of --all goes unanswered until the resolver's
// own time limit.
TEST_F(Resolve, UnansweredQueryFailsWithTheReasonInWordsAndItsNumber) {
  const ToolRun run = vexo({"resolve", "--all", "--server", "127.0.0.9", "one.test"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Unlike the response codes above, a time-out comes from the resolver itself, so its error
  // number appears even with --all.
  EXPECT_EQ(run.err, "vexo resolve: one.test: no answer in time (resolver error 1006)\n");
}

}  // namespace
}  // namespace vexo::test
