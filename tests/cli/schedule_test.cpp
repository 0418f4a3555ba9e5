// vexo schedule check on sample schedules, in both of its forms: seven lines of text, and
// the block of seven zero-padded slots that applications exchange.

#include <gtest/gtest.h>

#include <sstream>

#include <vexo/schedule.h>

#include "cli/tool.h"

namespace vexo::test {
namespace {

// The tests run the tool on checked-in samples or on files built in a scratch directory, and
// compare its status and both output streams. What depends on the clock, the closing verdict, is
// checked apart from the week's table, which is fixed. The streams are checked separately because
// the library's messages arrive on standard output and the tool's own on standard error.
std::string sample(const char *name) { return std::string(VEXO_CLI_SAMPLES "/") + name; }

const std::string kWeekTable =
    "Monday    08:00-12:00 13:30-18:00\n"
    "Tuesday   00:00-24:00\n"
    "Wednesday never armed\n"
    "Thursday  22:00-06:00\n"
    "Friday    08:00-12:00 12:00-13:00 13:00-14:00 14:00-15:00 15:00-16:00 16:00-17:00\n"
    "Saturday  never armed\n"
    "Sunday    09:00-17:00\n";

// The week's lines as a block of slots.
std::string block_of(const std::string &lines) {
  // A slot is 338 bytes, so the block has 7 * 338 = 2366 and Wednesday, day 2, starts at byte 676.
  // Each line overwrites as many zero bytes as it is long, which keeps the size and leaves the
  // rest of the slot as padding. The text must have no more than seven lines, each shorter than a
  // slot.
  std::string block(ARMING_SCHEDULE_DAYS * ARMING_SCHEDULE_SLOT_SIZE, '\0');
  std::istringstream in(lines);
  std::string line;
  for (int day = 0; std::getline(in, line); ++day) {
    block.replace(day * ARMING_SCHEDULE_SLOT_SIZE, line.size(), line);
  }
  return block;
}

TEST(Schedule, WeekIsPrintedDayByDayInEitherForm) {
  ScratchDir dir;
  const std::string lines = read_file(sample("week.txt"));
  std::string crlf;
  // The same week with CR LF line ends; the output must not differ from that of the other two
  // files.
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string &path :
       {sample("week.txt"), dir.file("week.crlf", crlf), dir.file("week.bin", block_of(lines))}) {
    SCOPED_TRACE(path);
    const ToolRun run = vexo({"schedule", "check", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Only the start is compared, since the verdict after the table changes with the time of the
    // run.
    ASSERT_EQ(run.out.rfind(kWeekTable, 0), 0u) << run.out;
    const std::string verdict = run.out.substr(kWeekTable.size());
    EXPECT_TRUE(verdict == "armed now\n" || verdict == "not armed now\n") << verdict;
  }
}

TEST(Schedule, VerdictFollowsThePresentTime) {
  // The zones are far enough apart to differ in hour and often in weekday, yet neither schedule's
  // verdict may depend on that.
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

TEST(Schedule, TextTheLibraryRefusesFailsWithItsMessages) {
  const std::string path = sample("malformed.txt");
  const ToolRun run = vexo({"schedule", "check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "arming_schedule parse error\nparse_rec_plan_section day thursday failed\n");
  EXPECT_EQ(run.err, "vexo schedule: " + path + ": not a valid schedule\n");
}

TEST(Schedule, FilesThatHoldNoScheduleFailBeforeTheLibrarySeesThem) {
  ScratchDir dir;
  const std::string week = read_file(sample("week.txt"));
  struct Case {
    std::string path;
    std::string message;
  };
  // Each file misses the accepted form in one way: an eighth line, a first line of 338 bytes where
  // 337 is the limit, a block one byte short at 2365, and a mebibyte of newlines.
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
    // Empty standard output shows that the library was not reached, as it prints its parse errors
    // there.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vexo schedule: " + c.path + ": " + c.message, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace vexo::test
