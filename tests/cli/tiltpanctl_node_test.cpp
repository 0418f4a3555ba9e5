// The camera's tiltpanctl on this machine, where no motor node exists: each failure ends
// the run with its own status and says on standard error what went wrong.

#include <gtest/gtest.h>

#include "cli/tool_run.h"

namespace vexo::test {
namespace {

struct Failure {
  int status;
  std::string expected;  // a text standard error must hold
  std::vector<std::string> args;
};

TEST(TiltpanctlNode, EachFailureHasItsStatusAndSaysWhatWentWrong) {
  // A node that is not a motor: the ioctl's error number reaches the user in words.
  // (qemu-arm refuses ioctls it does not know with ENOSYS before the kernel sees them.)
  const Failure failures[] = {
      {1,
       tools_emulated() ? "tiltpanctl: state: "
                        : "tiltpanctl: state: not a command of this device (error 25)",
       {"--device", "/dev/null", "state"}},
      {1,
       "tiltpanctl: /nonexistent/x-motor: No such file or directory",
       {"--device", "/nonexistent/x-motor", "info"}},
      {2,
       "tiltpanctl: --sim: this tiltpanctl drives the device nodes only",
       {"--sim", "CONFIG_X_MOTOR_MODEL=24BYJ48_64", "state"}},
      {2,
       "tiltpanctl: no command given\n"
       "usage: tiltpanctl [--node x-motor|y-motor | --device PATH] COMMAND...",
       {"--node", "y-motor"}},
  };
  for (const Failure &failure : failures) {
    const ToolRun run = run_tool(VEXO_TILTPANCTL, failure.args);
    SCOPED_TRACE("tiltpanctl " + failure.args[0] + " ...\n" + run.out + run.err);
    EXPECT_EQ(run.status, failure.status);
    EXPECT_NE(run.err.find(failure.expected), std::string::npos)
        << "stderr lacks '" << failure.expected << "'";
  }
}

}  // namespace
}  // namespace vexo::test
