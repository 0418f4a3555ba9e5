// The command line itself: help on every subcommand, and usage errors that exit 2 with the
// help text on standard error and nothing on standard output.

#include <gtest/gtest.h>

#include "cli/tool.h"

namespace vexo::test {
namespace {

using Args = std::vector<std::string>;

// Runs the tool with one command line after another and compares its status and both streams. The
// first test walks a table of UsageCase rows: a missing or unknown subcommand must bring up the
// general usage, a known one with bad arguments its own. The second asks each listed command for
// help in three ways and also looks for it in the general help.
struct UsageCase {
  Args args;
  std::string help;  // the help text that must follow the error
};

TEST(Usage, ErrorsExitTwoWithTheHelpOfTheCommand) {
  const UsageCase cases[] = {
      {{}, "usage: vexo COMMAND"},
      {{"frobnicate"}, "usage: vexo COMMAND"},
      {{"help", "frobnicate"}, "usage: vexo COMMAND"},
      {{"crc16"}, "usage: vexo crc16 FILE"},
      {{"crc16", "a", "b"}, "usage: vexo crc16 FILE"},
      {{"checksum", "--fast", "a"}, "usage: vexo checksum FILE"},
      {{"iconv", "--to", "utf-8"}, "usage: vexo iconv"},
      {{"iconv", "--from", "latin1", "--to", "utf-8"}, "usage: vexo iconv"},
      {{"iconv", "--from", "utf-8", "--to", "UTF-8"}, "usage: vexo iconv"},
      {{"iconv", "--from", "utf-8", "--to"}, "usage: vexo iconv"},
      {{"schedule"}, "usage: vexo schedule check FILE"},
      {{"schedule", "show", "f"}, "usage: vexo schedule check FILE"},
      {{"schedule", "check"}, "usage: vexo schedule check FILE"},
      {{"resolve", "one.test"}, "usage: vexo resolve NAME"},
      {{"resolve", "--server", "127.0.0.2"}, "usage: vexo resolve NAME"},
      {{"resolve", "one.test", "--server", "127.0.0.300"}, "usage: vexo resolve NAME"},
      {{"resolve", "one.test", "--server=127.0.0.2", "--server=127.0.0.3",
        "--server=127.0.0.4", "--server=127.0.0.5"},
       "usage: vexo resolve NAME"},
      {{"resolve", "one.test", "--server", "127.0.0.2", "--wait", "-1"},
       "usage: vexo resolve NAME"},
      {{"arping", "eth0"}, "usage: vexo arping IFACE IP"},
      {{"arping", "eth0", "10.0.0.256"}, "usage: vexo arping IFACE IP"},
      {{"arping", "eth0", "10.0.0.1", "--timeout", "1s"}, "usage: vexo arping IFACE IP"},
  };
  for (const UsageCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = vexo(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // A search anywhere in the text, since the error message comes before the help.
    EXPECT_NE(run.err.find(c.help), std::string::npos) << run.err;
  }
}

TEST(Usage, EveryCommandHasHelpOnStandardOutput) {
  const char *const commands[] = {"resolve", "arping", "iconv", "crc16", "checksum", "schedule"};
  const ToolRun overview = vexo({"help"});
  EXPECT_EQ(overview.status, 0);
  for (const char *command : commands) {
    SCOPED_TRACE(command);
    const std::string usage = std::string("usage: vexo ") + command;
    // The spaces around the name make it match as a word of its own in the list, not as part of a
    // longer one.
    EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos);
    // In the last form -h follows an operand and must still win: "schedule x" without it lacks the
    // word check.
    for (const Args &args : {Args{"help", command}, Args{command, "--help"},
                             Args{command, "x", "-h"}}) {
      const ToolRun run = vexo(args);
      EXPECT_EQ(run.status, 0);
      // rfind from position 0 can match only there, so the output must begin with the usage line.
      EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
}  // namespace vexo::test
