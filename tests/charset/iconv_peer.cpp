// tests/charset/iconv_peer.cpp: running the iconv program on a buffer.
//
// Input and output go through temporary files, so no pipe can fill up while the test
// waits for the program.

#include "iconv_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

// POSIX leaves this declaration to the program. It is passed on below so that iconv runs with the
// test's own environment.
extern char **environ;

namespace vexo::test {
namespace {

// Returns the path of a new file, which the caller must unlink, or an empty string on failure.
// mkstemp writes the final name into the string itself. Empty content is fine: writing 0 bytes
// counts as success.
std::string temp_file_with(std::string_view content) {
  const char *dir = getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/charset-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

}  // namespace

std::optional<std::string> run_iconv(const char *from, const char *to, std::string_view input,
                                     bool omit_invalid) {
  const std::string in_path = temp_file_with(input);
  // Created up front, so the child can open it without O_CREAT.
  const std::string out_path = temp_file_with({});
  std::optional<std::string> result;
  if (!in_path.empty() && !out_path.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    std::string from_arg = from, to_arg = to, omit_arg = "-c";
    std::string program = "iconv", f = "-f", t = "-t";
    // Without the omit option its slot is null and ends the list early.
    char *argv[] = {program.data(), f.data(),      from_arg.data(),
                    t.data(),       to_arg.data(), omit_invalid ? omit_arg.data() : nullptr,
                    nullptr};
    pid_t pid = -1;
    int status = -1;
    // waitpid runs only after a successful spawn. With -c, iconv exits with 1 when it has dropped
    // characters, so that status is accepted only then.
    if (posix_spawnp(&pid, "iconv", &actions, nullptr, argv, environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
        (WEXITSTATUS(status) == 0 || (omit_invalid && WEXITSTATUS(status) == 1))) {
      std::ifstream out(out_path, std::ios::binary);
      // An empty output file still gives a value, an empty string, unlike a failed run.
      result = std::string(std::istreambuf_iterator<char>(out), {});
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  // Checked separately, since one file may exist when creating the other failed.
  if (!in_path.empty()) unlink(in_path.c_str());
  if (!out_path.empty()) unlink(out_path.c_str());
  return result;
}

bool iconv_available() {
  // Runs the program once per process. A failed run holds no value and so compares unequal, giving
  // false.
  static const bool available = run_iconv("GB2312", "UCS-2LE", "\xB0\xA1") == "\x4A\x55";
  return available;
}

void IconvReference::SetUp() {
  if (iconv_available()) return;
  const char *ci = getenv("CI");
  // Only the exact value "true" turns a missing program into a failure; FAIL returns, so the skip
  // below is not reached.
  if (ci != nullptr && strcmp(ci, "true") == 0) {
    FAIL() << "the iconv program (packages libc-bin, libc6) with GB2312 is required";
  }
  GTEST_SKIP() << "the iconv program (packages libc-bin, libc6) with GB2312 is missing";
}

}  // namespace vexo::test
