// The command line itself: help and version on standard output with status 0, usage errors
// that exit 2 naming what is wrong, with the help text on standard error and nothing on
// standard output, and the option forms of getopt_long.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/vexo_tool.h"

namespace vexo::test {
namespace {

using Args = std::vector<std::string>;

// The message has to equal the whole first line, while help is searched for anywhere in standard
// error, so the start of the usage line is enough there.
struct UsageCase {
  Args args;
  std::string message;  // the first line on standard error
  std::string help;     // the help text that must follow it
};

TEST(Usage, ErrorsExitTwoNamingWhatIsWrongWithTheHelpOfTheCommand) {
  // Some rows sit on a boundary. Four servers, given in the separate, = and attached forms, exceed
  // the limit of three, so every form must count towards it. utf-8 against UTF-8 is refused as the
  // same encoding, so case is ignored, and the message keeps the spelling given to --from. In -cx
  // the letters are read apart and only x is named.
  const UsageCase cases[] = {
      {{}, "vexo: COMMAND is missing", "usage: vexo COMMAND"},
      {{"--frobnicate"}, "vexo: unknown option --frobnicate", "usage: vexo COMMAND"},
      {{"frobnicate"}, "vexo: no such command: frobnicate", "usage: vexo COMMAND"},
      {{"help", "frobnicate"}, "vexo help: no such command", "usage: vexo COMMAND"},
      {{"--version", "x"}, "vexo: --version takes no arguments", ""},
      {{"checksum", "--fast", "a"}, "vexo checksum: unknown option --fast", "usage: vexo checksum"},
      {{"crc16", "-x"}, "vexo crc16: unknown option -x", "usage: vexo crc16"},
      {{"iconv", "-t", "utf-8"}, "vexo iconv: -f ENCODING is missing", "usage: vexo iconv"},
      {{"iconv", "-f", "utf-8"}, "vexo iconv: -t ENCODING is missing", "usage: vexo iconv"},
      {{"iconv", "-f", "latin1", "-t", "utf-8"},
       "vexo iconv: unknown encoding latin1",
       "usage: vexo iconv"},
      {{"iconv", "--from", "utf-8", "--to", "UTF-8"},
       "vexo iconv: -f and -t are both utf-8",
       "usage: vexo iconv"},
      {{"iconv", "-f", "utf-8", "--to"},
       "vexo iconv: option --to needs a value",
       "usage: vexo iconv"},
      {{"iconv", "-t", "utf-8", "-f"}, "vexo iconv: option -f needs a value", "usage: vexo iconv"},
      {{"iconv", "-cx", "-f", "utf-8", "-t", "ucs-2"},
       "vexo iconv: unknown option -x",
       "usage: vexo iconv"},
      {{"iconv", "-f", "utf-8", "-t", "ucs-2", "a", "b"},
       "vexo iconv: one FILE at most",
       "usage: vexo iconv"},
      {{"schedule"}, "vexo schedule: check FILE is missing", "usage: vexo schedule check FILE"},
      {{"schedule", "show", "f"},
       "vexo schedule: no such schedule command: show",
       "usage: vexo schedule check FILE"},
      {{"schedule", "check"}, "vexo schedule: FILE is missing", "usage: vexo schedule check FILE"},
      {{"schedule", "check", "--now", "f"},
       "vexo schedule: unknown option --now",
       "usage: vexo schedule check FILE"},
      {{"resolve", "one.test"}, "vexo resolve: --server is missing", "usage: vexo resolve"},
      {{"resolve", "--server", "127.0.0.2"},
       "vexo resolve: NAME is missing",
       "usage: vexo resolve"},
      {{"resolve", "-s", "127.0.0.2", "a.test", "b.test"},
       "vexo resolve: one NAME only",
       "usage: vexo resolve"},
      {{"resolve", "one.test", "--server", "127.0.0.300"},
       "vexo resolve: not a server address: 127.0.0.300",
       "usage: vexo resolve"},
      {{"resolve", "one.test", "--server=127.0.0.2", "--server=127.0.0.3", "-s127.0.0.4",
        "--server", "127.0.0.5"},
       "vexo resolve: three servers at most",
       "usage: vexo resolve"},
      {{"resolve", "one.test", "-s", "127.0.0.2", "--wait", "0"},
       "vexo resolve: unknown option --wait",
       "usage: vexo resolve"},
      {{"arping", "eth0"}, "vexo arping: IP is missing", "usage: vexo arping"},
      {{"arping", "eth0", "10.0.0.256"},
       "vexo arping: not an IPv4 address: 10.0.0.256",
       "usage: vexo arping"},
      {{"arping", "eth0", "10.0.0.1", "--timeout", "1s"},
       "vexo arping: --timeout takes milliseconds: 1s",
       "usage: vexo arping"},
      {{"arping", "-t", "-5", "eth0", "10.0.0.1"},
       "vexo arping: --timeout takes milliseconds: -5",
       "usage: vexo arping"},
  };
  for (const UsageCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = vexo(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // With no newline, find gives npos and substr takes the whole text, so a message without a
    // line end is still compared.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message) << run.err;
    EXPECT_NE(run.err.find(c.help), std::string::npos) << run.err;
  }
}

TEST(Usage, EveryCommandHasHelpOnStandardOutput) {
  const char *const commands[] = {"resolve", "arping", "iconv", "crc16", "checksum", "schedule"};
  for (const Args &args : {Args{"help"}, Args{"--help"}, Args{"-h"}}) {
    const ToolRun overview = vexo(args);
    EXPECT_EQ(overview.status, 0);
    // rfind with start 0 can match only at position 0, which makes it a prefix test: a warning
    // printed ahead of the usage line would fail it.
    EXPECT_EQ(overview.out.rfind("usage: vexo COMMAND", 0), 0u) << overview.out;
    for (const char *command : commands) {
      // The two spaces before and the one after tie the match to an entry of the command list; the
      // bare word could also turn up in a sentence or inside a longer word.
      EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos);
    }
  }
  for (const char *command : commands) {
    SCOPED_TRACE(command);
    const std::string usage = std::string("usage: vexo ") + command;
    // The last form puts an operand before -h. x is no schedule command, and arping x lacks its
    // IP, yet help must win with status 0 over the usage errors such arguments give otherwise.
    for (const Args &args :
         {Args{"help", command}, Args{command, "--help"}, Args{command, "x", "-h"}}) {
      const ToolRun run = vexo(args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(Usage, VersionIsTheProjectsOnStandardOutput) {
  const ToolRun run = vexo({"--version"});
  EXPECT_EQ(run.status, 0);
  // The macro has to expand to a string literal, since the three pieces are joined at compile
  // time.
  EXPECT_EQ(run.out, "vexo " VEXO_CLI_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Usage, ArpingHelpSaysItsExitStatusIsTheOppositeOfArpingDashD) {
  const ToolRun run = vexo({"arping", "--help"});
  EXPECT_NE(run.out.find("exits 0 when a host answers (the address is in use)"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("the opposite of arping -D"), std::string::npos) << run.out;
}

// Options in every getopt_long form, "--" before operands that look like options, and "-"
// for standard input.
TEST(Usage, OptionsTakeEveryGetoptForm) {
  // A file named "-x" in the working directory, which only "--" tells from an option.
  ScratchDir dir;
  dir.file("-x", "123456789");
  const std::string name = "-x";
  // The working directory belongs to the whole process, and the tool must inherit it to find -x,
  // so it is saved here and put back at the end. The checks in between are EXPECT, which carry on
  // after a failure, so the restore is still reached.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Each digit is followed by a zero byte, low byte first: 9 * 2 = 18 bytes. The length is passed
  // because construction from a bare pointer stops at the first zero, and the literal is cut after
  // each \0 because \02 would be read as one octal escape.
  const std::string digits(
      "1\0"
      "2\0"
      "3\0"
      "4\0"
      "5\0"
      "6\0"
      "7\0"
      "8\0"
      "9\0",
      18);
  struct Case {
    Args args;
    std::string input, out;
  };
  // The crc16 rows fix when a name is printed: with no operand the sum stands alone, while an
  // explicit - is printed after it as the name. In ./-x the leading dot is enough to make it an
  // operand, even ahead of the options.
  const Case cases[] = {
      {{"iconv", "-f", "utf-8", "-t", "ucs-2"}, "ab", std::string("a\0b\0", 4)},
      {{"iconv", "-futf-8", "-tucs-2", "-"}, "ab", std::string("a\0b\0", 4)},
      {{"iconv", "--from-code=UTF-8", "--to-code", "UCS-2"}, "ab", std::string("a\0b\0", 4)},
      {{"iconv", "--to=ucs-2", "--from", "utf-8", "--", name}, "", digits},
      {{"iconv", "./-x", "-t", "ucs-2", "-f", "utf-8"}, "", digits},
      {{"crc16"}, "123456789", "0xBB3D\n"},
      {{"crc16", "-"}, "123456789", "0xBB3D -\n"},
      {{"crc16", "--", name}, "", "0xBB3D " + name + "\n"},
      {{"crc16", "-", "--", name}, "123456789", "0xBB3D -\n0xBB3D " + name + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = vexo(c.args, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  // This runs while -x still exists in the working directory, so the refusal comes from how the
  // argument is read and not from an absent file.
  const ToolRun unknown = vexo({"crc16", name});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')), "vexo crc16: unknown option -x");
  std::filesystem::current_path(was);
}

}  // namespace
}  // namespace vexo::test
