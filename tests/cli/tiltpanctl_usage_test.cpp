// How tiltpanctl answers its user, with no motor at hand: help and version on standard
// output with status 0, usage errors with status 2 naming what is wrong, failures with 1,
// every message "tiltpanctl: ..." on standard error. Every command is checked before a
// node opens, so each usage error below is found without one. Both builds of the tool,
// the camera's and the one that takes --sim, answer alike.

#include <gtest/gtest.h>

#include "cli/tool_run.h"

namespace vexo::test {
namespace {

using Args = std::vector<std::string>;

struct Answer {
  int status;
  bool on_stdout;        // where `expected` must appear: standard output, else error
  std::string expected;  // a text the stream must hold
  Args args;
};

std::string waits(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " --wait";
  return words;
}

class TiltpanctlUsage : public testing::TestWithParam<const char *> {
 protected:
  // The status, the text on its stream, and silence on the other one: a success says
  // nothing on standard error, a failure nothing on standard output.
  void expect_answer(const Answer &answer) {
    const ToolRun run = run_tool(GetParam(), answer.args);
    std::string line;
    for (const std::string &arg : answer.args) line += " '" + arg + "'";
    SCOPED_TRACE("tiltpanctl" + line + "\nstdout:\n" + run.out + "stderr:\n" + run.err);
    EXPECT_EQ(run.status, answer.status);
    EXPECT_NE((answer.on_stdout ? run.out : run.err).find(answer.expected), std::string::npos)
        << "lacks '" << answer.expected << "'";
    if (answer.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
};

TEST_P(TiltpanctlUsage, VersionAndHelpGoToStandardOutput) {
  const std::string exit_line = "Exit status: 0 done, 1 a command failed, 2 usage error.";
  const Answer answers[] = {
      {0, true, "tiltpanctl " VEXO_CLI_VERSION "\n", {"--version"}},
      {0, true, exit_line, {"--help"}},
      {0, true, exit_line, {"help"}},
      {0, true, exit_line, {"--node", "y-motor", "--help"}},
      {0, true, "parameters are read once, at load", {"help"}},
      {0,
       true,
       "A move with speed 0 (no --speed) runs at the model's top frequency whatever\n"
       "MAX_SPEED says",
       {"help"}},
      {0, true, "MAX_SPEED=0 a requested speed is not used", {"help"}},
  };
  for (const Answer &answer : answers) expect_answer(answer);
}

TEST_P(TiltpanctlUsage, UsageErrorsExitTwoNamingWhatIsWrong) {
  const std::string dev = "--device", node = "/nonexistent/x-motor";
  const Answer answers[] = {
      {2, false, "tiltpanctl: no command given\nusage: tiltpanctl ", {dev, node}},
      {2, false, "tiltpanctl: unknown option '--bogus'", {"--bogus", "state"}},
      {2, false, "tiltpanctl: --node needs a value", {"--node"}},
      {2, false, "tiltpanctl: command 2 is empty", {dev, node, "state", "  "}},
      {2, false, "tiltpanctl: unknown command 'spin'", {dev, node, "spin"}},
      {2,
       false,
       "tiltpanctl: help: comes alone, as in 'tiltpanctl help'",
       {dev, node, "state", "help"}},
      {2,
       false,
       "tiltpanctl: sleep: MS must be a number from 0 to 3600000, not '-1'",
       {dev, node, "sleep -1"}},
      {2,
       false,
       "tiltpanctl: sleep: MS must be a number from 0 to 3600000, not '0x10'",
       {dev, node, "sleep 0x10"}},
      {2, false, "tiltpanctl: sleep: takes one number", {dev, node, "sleep"}},
      {2,
       false,
       "tiltpanctl: limit: HI must be a number from -32768 to 32767, not '40000'",
       {dev, node, "limit 0 40000"}},
      {2,
       false,
       "tiltpanctl: move: abs POS must be a number from -32768 to 32767, not '1e3'",
       {dev, node, "move abs 1e3"}},
      {2, false, "tiltpanctl: move: end DIR is 1 or -1, not '2'", {dev, node, "move end 2"}},
      {2,
       false,
       "tiltpanctl: move: the first word is abs, rel or end, not 'to'",
       {dev, node, "move to 5"}},
      {2,
       false,
       "tiltpanctl: move: --speed takes a number from 0 to 65535, not '-5'",
       {dev, node, "move rel 5 --speed -5"}},
      {2,
       false,
       "tiltpanctl: move: --speed needs a number from 0 to 65535",
       {dev, node, "move rel 5 --speed"}},
      {2, false, "tiltpanctl: move: rel STEPS is missing", {dev, node, "move rel"}},
      {2, false, "tiltpanctl: move: abs, rel or end is missing", {dev, node, "move"}},
      {2,
       false,
       "tiltpanctl: calib: the direction (1 or -1) is missing",
       {dev, node, "calib opposite"}},
      {2,
       false,
       "tiltpanctl: calib: the direction is 1 or -1, not '0'",
       {dev, node, "calib stay 0"}},
      {2, false, "tiltpanctl: calib: unknown option '--phy'", {dev, node, "calib stay 1 --phy"}},
      // A word far past the sixteenth still counts: here, the one that is wrong.
      {2,
       false,
       "tiltpanctl: move: unknown option '--slow'",
       {dev, node, "move rel 5" + waits(40) + " --slow"}},
  };
  for (const Answer &answer : answers) expect_answer(answer);
}

TEST_P(TiltpanctlUsage, CommandsWithoutArgumentsRefuseOne) {
  for (const char *word : {"state", "info", "runtime", "dump", "stop"}) {
    expect_answer({2,
                   false,
                   std::string("tiltpanctl: ") + word + ": takes no arguments, not 'extra'",
                   {"--device", "/nonexistent/x-motor", std::string(word) + " extra"}});
  }
}

// A well-formed run reaches the node, whose failure is status 1.
TEST_P(TiltpanctlUsage, AWellFormedRunFailsAtTheMissingNode) {
  expect_answer({1,
                 false,
                 "tiltpanctl: /nonexistent/x-motor: No such file or directory",
                 {"--device", "/nonexistent/x-motor", "move rel 5" + waits(40), "sleep 010"}});
}

// Standard output that fails is a failure, said on standard error.
TEST_P(TiltpanctlUsage, OutputThatCannotBeWrittenFails) {
  struct Case {
    const char *output;
    Args args;
    const char *why;
  };
  const Case cases[] = {
      {"/dev/full", {"--version"}, "No space left on device"},
      {"/dev/full", {"help"}, "No space left on device"},
      {"-", {"--version"}, "Bad file descriptor"},
      {"-", {"-h"}, "Bad file descriptor"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.args[0]);
    const ToolRun run = run_tool(GetParam(), c.args, {}, {}, c.output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("tiltpanctl: standard output: ") + c.why + "\n");
  }
}

// The options as getopt_long reads them.
TEST_P(TiltpanctlUsage, OptionsAsGetoptLongReadsThem) {
  const std::string exit_line = "Exit status: 0 done, 1 a command failed, 2 usage error.";
  const Answer answers[] = {
      {0, true, exit_line, {"-h"}},
      {1,
       false,
       "tiltpanctl: /dev/y-motor: No such file or directory",
       {"--node=y-motor", "state"}},
      {1,
       false,
       "tiltpanctl: /nonexistent/x: No such file or directory",
       {"--device=/nonexistent/x", "--", "state"}},
      {2, false, "tiltpanctl: unknown option '-x'", {"-x", "state"}},
      {2,
       false,
       "tiltpanctl: move: end DIR is 1 or -1, not '0'",
       {"--device", "/nonexistent/x", "move end 0"}},
  };
  for (const Answer &answer : answers) expect_answer(answer);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, TiltpanctlUsage,
                         testing::Values(VEXO_TILTPANCTL, VEXO_TILTPANCTL_SIM),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.index == 0 ? "Camera" : "Sim");
                         });

}  // namespace
}  // namespace vexo::test
