// vexo schedule check on sample schedules, in both of its forms: seven lines of text, and
// the block of seven zero-padded slots that applications exchange.

#include <gtest/gtest.h>

#include <sstream>

#include <vexo/schedule.h>

#include "cli/vexo_tool.h"

namespace vexo::test {
namespace {

// Runs the schedule check on sample files and on variants written to a scratch directory, and
// compares status, output and error text. A good week must print the table in kWeekTable and then
// a verdict; a bad file must print nothing but an error naming the file and the reason. block_of()
// turns lines of text into the block form, so one week can be tried in both. Each test makes what
// it needs, so their order does not matter.
std::string sample(const char *name) { return std::string(VEXO_CLI_SAMPLES "/") + name; }

// Touching ranges are printed apart, not merged, as Friday shows with six, the most a day may
// hold. Thursday has the hours around midnight as two ranges, since a single 2200-0600 is refused.
const std::string kWeekTable =
    "Monday    08:00-12:00 13:30-18:00\n"
    "Tuesday   00:00-24:00\n"
    "Wednesday never armed\n"
    "Thursday  00:00-06:00 22:00-24:00\n"
    "Friday    08:00-12:00 12:00-13:00 13:00-14:00 14:00-15:00 15:00-16:00 16:00-17:00\n"
    "Saturday  never armed\n"
    "Sunday    09:00-17:00\n";

// The week's lines as a block of slots.
std::string block_of(const std::string &lines) {
  // Seven slots of 338 bytes make the 2366 bytes that the tool expects of a block. Whatever a line
  // does not fill stays zero, and an empty line leaves its slot all zero.
  std::string block(ARMING_SCHEDULE_DAYS * ARMING_SCHEDULE_SLOT_SIZE, '\0');
  std::istringstream in(lines);
  std::string line;
  for (int day = 0; std::getline(in, line); ++day) {
    // Overwrites as many bytes as the line has, so the size of the block stays the same: day 3
    // (Thursday) starts at byte 1014. A line must fit its slot, and there may be no more than
    // seven, or the text would run into the next slot or lengthen the block.
    block.replace(day * ARMING_SCHEDULE_SLOT_SIZE, line.size(), line);
  }
  return block;
}

TEST(Schedule, WeekIsPrintedDayByDayInEitherForm) {
  ScratchDir dir;
  const std::string lines = read_file(sample("week.txt"));
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string &path :
       {sample("week.txt"), dir.file("week.crlf", crlf), dir.file("week.bin", block_of(lines))}) {
    SCOPED_TRACE(path);
    const ToolRun run = vexo({"schedule", "check", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Must be an ASSERT: on output shorter than the table, the substr() below would throw.
    ASSERT_EQ(run.out.rfind(kWeekTable, 0), 0u) << run.out;
    const std::string verdict = run.out.substr(kWeekTable.size());
    // week.txt is armed at some hours and not at others, so either verdict is right here.
    EXPECT_TRUE(verdict == "armed now\n" || verdict == "not armed now\n") << verdict;
  }
}

TEST(Schedule, VerdictFollowsThePresentTime) {
  // These two samples have the same verdict at any moment, so the test needs no fixed clock and
  // can repeat the check in several time zones.
  for (const char *zone : {"UTC", "Asia/Shanghai", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    const std::vector<std::string> tz = {std::string("TZ=") + zone};
    const ToolRun always = vexo({"schedule", "check", sample("always.txt")}, {}, tz);
    EXPECT_EQ(always.status, 0);
    EXPECT_NE(always.out.find("Wednesday 00:00-24:00\n"), std::string::npos);
    EXPECT_EQ(always.out.substr(always.out.size() - 10), "armed now\n");
    const ToolRun never = vexo({"schedule", "check", sample("never.txt")}, {}, tz);
    EXPECT_EQ(never.status, 0);
    EXPECT_EQ(never.out.substr(never.out.size() - 14), "not armed now\n");
  }
}

// A day out of form is named by its line (its slot in a block) before the library sees it,
// so nothing reaches standard output.
TEST(Schedule, DaysOutOfFormFailByTheirLine) {
  ScratchDir dir;
  const std::string good = "[\"0800-1200\"]\n";
  const std::string hello = "hello\n";
  std::string hellos;
  for (int day = 0; day < ARMING_SCHEDULE_DAYS; ++day) hellos += hello;
  // The week with line `line` (from 1) replaced.
  auto with_line = [&](int line, const std::string &text) {
    std::string lines;
    for (int day = 1; day <= ARMING_SCHEDULE_DAYS; ++day) lines += day == line ? text : good;
    return lines;
  };
  struct Case {
    const char *what;
    std::string content;
    std::string message;
  };
  const char *const form = "a day is written [\"HHMM-HHMM\",...] or left empty";
  const char *const quoted = "a range is written \"HHMM-HHMM\" in quotes";
  const char *const listed = "ranges are separated by ',' and the list ends with ']'";
  // Some messages are cut short, as only the start of the error is compared. 9999-9999 and
  // 2400-2400 also have equal ends, yet they must get the time-of-day message, so that check comes
  // before the one for order.
  const Case cases[] = {
      {"words", hellos, std::string("line 1 (Monday): ") + form},
      {"hours past the day", with_line(2, "[\"9999-9999\"]\n"),
       "line 2 (Tuesday): 9999-9999 is no range of times of day (HH under 24, MM under 60, an "
       "end of 2400)"},
      {"minute 60", with_line(3, "[\"0860-0900\"]\n"), "line 3 (Wednesday): 0860-0900 is no"},
      {"2400 as a start", with_line(3, "[\"2400-2400\"]\n"), "line 3 (Wednesday): 2400-2400 is no"},
      {"reversed", with_line(4, "[\"2200-0600\"]\n"),
       "line 4 (Thursday): 2200-0600 does not start before it ends"},
      {"empty range", with_line(4, "[\"0800-0800\"]\n"),
       "line 4 (Thursday): 0800-0800 does not start before it ends"},
      {"colons", with_line(5, "[\"08:00-12:00\"]\n"), std::string("line 5 (Friday): ") + quoted},
      {"unquoted", with_line(5, "[0800-1200]\n"), std::string("line 5 (Friday): ") + quoted},
      {"seven ranges",
       with_line(6,
                 "[\"0100-0200\",\"0200-0300\",\"0300-0400\",\"0400-0500\",\"0500-0600\","
                 "\"0600-0700\",\"0700-0800\"]\n"),
       "line 6 (Saturday): more than 6 ranges"},
      {"a space", with_line(7, "[\"0800-1200\", \"1300-1400\"]\n"),
       std::string("line 7 (Sunday): ") + quoted},
      {"unclosed", with_line(7, "[\"0800-1200\"\n"), std::string("line 7 (Sunday): ") + listed},
      {"after the list", with_line(7, "[\"0800-1200\"]x\n"),
       std::string("line 7 (Sunday): ") + listed},
      {"no list", with_line(1, "\"0800-1200\"\n"), std::string("line 1 (Monday): ") + form},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bad", c.content);
    const ToolRun run = vexo({"schedule", "check", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vexo schedule: " + path + ": " + c.message, 0), 0u) << run.err;
  }
  // The same fault as the "reversed" case, but in block form, where the message must say slot
  // instead of line.
  const std::string block = dir.file("bad.bin", block_of(with_line(4, "[\"2200-0600\"]\n")));
  const ToolRun run = vexo({"schedule", "check", block});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vexo schedule: " + block +
                         ": slot 4 (Thursday): 2200-0600 does not start before it ends\n");
}

TEST(Schedule, FilesThatHoldNoScheduleFailBeforeTheLibrarySeesThem) {
  ScratchDir dir;
  const std::string week = read_file(sample("week.txt"));
  struct Case {
    std::string path;
    std::string message;
  };
  // Several cases sit just past a limit: an eighth line, a first line of 338 bytes where 337 are
  // allowed, and a block of 2365 bytes. The long file also has eight lines, but its first line
  // must be reported, and the huge one is refused for its size, not for its number of lines.
  const Case cases[] = {
      {sample("six_days.txt"), "6 lines; a schedule has one line per day, Monday to Sunday (7)"},
      {dir.file("eight", week + "[]\n"), "more than 7 lines"},
      {dir.file("long", std::string(ARMING_SCHEDULE_SLOT_SIZE, '[') + "\n" + week),
       "line 1 is longer than 337 bytes"},
      {dir.file("short.bin", block_of(week).substr(1)), "a schedule block is 2366 bytes"},
      {dir.file("huge", std::string(1 << 20, '\n')), "too large for a schedule"},
      {dir.path() + "/missing", "No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const ToolRun run = vexo({"schedule", "check", c.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vexo schedule: " + c.path + ": " + c.message, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace vexo::test
