// tests/dns/dnsmasq.h: one dnsmasq server on a loopback address, started and stopped by
// its owner (the test fixture, the benchmark).
//
// Each server has its own configuration: it listens on its one address only, has no
// upstream, so names it does not hold get NXDOMAIN, and logs no queries.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vexo::test {

// The dnsmasq program, or "" if it is not installed.
std::string dnsmasq_program();

class Dnsmasq {
 public:
  Dnsmasq() = default;
  ~Dnsmasq() { stop(); }
  Dnsmasq(const Dnsmasq &) = delete;
  Dnsmasq &operator=(const Dnsmasq &) = delete;

  // Starts a server on address:53 with the given record lines ("host-record=...",
  // "cname=..."), its files in dir named after tag, and waits until it answers.
  // false with a reason in *error if it cannot be started or never answers.
  bool start(const std::string &dir, const std::string &tag, const std::string &address,
             const std::vector<std::string> &records, std::string *error);
  // Stops the server and waits until it has exited.
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace vexo::test
