// tests/dns/dnsmasq.cpp: starting dnsmasq on a loopback address and waiting until it
// answers; stopping it by its process id.

#include "dns/dnsmasq.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "dns/wire.h"

namespace vexo::test {
namespace {

// Sends one query and waits briefly for any reply: true once the server answers.
bool answers(const std::string &address) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  to.sin_addr.s_addr = ip(address.c_str());
  Packet query;
  query.header(0x5157, 0x0100, 1, 0).question("ready.test");
  sendto(fd, query.bytes.data(), query.bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
         sizeof to);
  pollfd p = {fd, POLLIN, 0};
  char reply[512];
  // The poll gives up after 50 ms, which also covers a query that was lost or never sent; start
  // relies on this wait to space its attempts.
  const bool answered = poll(&p, 1, 50) == 1 && recv(fd, reply, sizeof reply, 0) > 0;
  close(fd);
  return answered;
}

}  // namespace

std::string dnsmasq_program() {
  for (const char *path : {"/usr/sbin/dnsmasq", "/usr/bin/dnsmasq", "/sbin/dnsmasq"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// *error is written only on failure. tag names the .conf, .err and .pid files, so servers sharing
// dir need different tags.
bool Dnsmasq::start(const std::string &dir, const std::string &tag, const std::string &address,
                    const std::vector<std::string> &records, std::string *error) {
  const std::string program = dnsmasq_program();
  if (program.empty()) {
    *error = "dnsmasq is not installed (package dnsmasq-base)";
    return false;
  }
  const std::string conf = dir + "/" + tag + ".conf";
  const std::string log = dir + "/" + tag + ".err";
  {
    // The inner scope closes the stream before the fork, so the child finds the full configuration
    // on disk.
    std::ofstream out(conf);
    out << "listen-address=" << address << "\nbind-interfaces\nport=53\nno-resolv\nno-hosts\n"
        << "no-poll\nlocal=/#/\nlocal-ttl=60\nuser=root\npid-file=" << dir << "/" << tag
        << ".pid\n";
    for (const std::string &line : records) out << line << "\n";
  }
  const pid_t pid = fork();
  if (pid < 0) {
    *error = "fork failed";
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its servers along
    const int null_fd = open("/dev/null", O_RDONLY);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    // Staying in the foreground keeps the server under the forked process id, which waitpid and
    // kill depend on.
    execl(program.c_str(), "dnsmasq", "--keep-in-foreground", "-C", conf.c_str(),
          static_cast<char *>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffered output copied from
    // the parent, whose loop then sees the child gone.
    _exit(127);
  }
  pid_ = pid;
  // 200 attempts of up to 50 ms each give the server about 10 s.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (answers(address)) return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped and its id may be reused, so -1 keeps stop from signalling another
      // process.
      pid_ = -1;
      *error = "dnsmasq on " + address + " exited; see " + log;
      return false;
    }
  }
  stop();
  *error = "dnsmasq on " + address + " never answered; see " + log;
  return false;
}

void Dnsmasq::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status;
  // A signal can interrupt the wait, so it is repeated until the child is reaped.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace vexo::test
