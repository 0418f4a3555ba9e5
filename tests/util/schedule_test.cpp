// Arming schedules: the text's slots to the table's rows, and the check against a frozen clock.

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vexo/schedule.h>

#include "support/time_seams.h"

namespace vexo::test {
namespace {

// Builds schedule texts of seven fixed-size slots, turns them into the table and checks the rows,
// the messages and the armed state at a chosen minute. Slots run from Monday to Sunday while rows
// start on Sunday, so row_of links the two. The transform tests fill the table with 0xAB
// beforehand, which shows what the call wrote, cleared or left alone. The check tests first freeze
// the clock with at, then parse a day's text and ask whether that moment is armed.
static_assert(sizeof(arming_segment) == 8 && offsetof(arming_segment, end) == 4);
// 4 bytes for user_word and 7 days of 6 segments of 8 bytes: 4 + 336 = 340.
static_assert(sizeof(arming_schedule) == 340 && offsetof(arming_schedule, days) == 4);

constexpr size_t kSlot = ARMING_SCHEDULE_SLOT_SIZE;
constexpr size_t kText = kSlot * ARMING_SCHEDULE_DAYS;

enum Slot { kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday, kSunday };
// Monday is slot 0 and row 1; Sunday is slot 6 and wraps to (6 + 1) % 7 = row 0.
constexpr int row_of(Slot slot) { return (slot + 1) % 7; }  // rows start on Sunday

// Seven zero-padded slots, Monday first.
std::string week(std::array<std::string_view, 7> slots) {
  std::string text(kText, '\0');
  // Replaces as many bytes as it inserts, so the text keeps its length and the later slots keep
  // their places. A slot text may be at most kSlot long, or it would run into the next day.
  for (size_t i = 0; i < slots.size(); ++i) text.replace(i * kSlot, slots[i].size(), slots[i]);
  return text;
}

std::string one_day(Slot slot, std::string_view day) {
  std::array<std::string_view, 7> slots = {};
  slots[slot] = day;
  return week(slots);
}

using Row = std::vector<std::pair<int, int>>;

// The filled segments of a row; fails if an empty one comes before a filled one.
Row filled(const arming_schedule &schedule, int row) {
  Row out;
  bool ended = false;
  for (const arming_segment &s : schedule.days[row]) {
    // A segment of two zeros counts as empty, so a row filled by the text 0000-0000 would look
    // like an unused one.
    if (s.start == 0 && s.end == 0) {
      ended = true;
      continue;
    }
    EXPECT_FALSE(ended) << "a filled segment after an empty one in row " << row;
    out.emplace_back(s.start, s.end);
  }
  return out;
}

struct Transformed {
  int result;
  arming_schedule schedule;
  std::string output;
};

Transformed transform(const char *text) {
  Transformed t;
  // Segments that the call fails to clear keep this pattern and show up in filled as ranges that
  // nobody expects.
  memset(&t.schedule, 0xAB, sizeof t.schedule);
  testing::internal::CaptureStdout();
  t.result = transform_arming_schedule(text, &t.schedule);
  t.output = testing::internal::GetCapturedStdout();
  return t;
}

struct DayCase {
  const char *what;
  Slot slot;
  const char *text;
  Row row;
};

// Times become minutes of the day: 1330 is 13 * 60 + 30 = 810. The digits are not limited to real
// times, so 9999 gives 99 * 60 + 99 = 6039. Text outside quotes is skipped, which is why a day
// without quotes is empty and yet succeeds. Reading stops after six ranges, so the malformed
// seventh cannot fail the day.
const DayCase kDayCases[] = {
    {"the whole of Monday", kMonday, R"(["0000-2400"])", {{0, 1440}}},
    {"the whole of Sunday, row 0", kSunday, R"(["0000-2400"])", {{0, 1440}}},
    {"two ranges, brackets and commas",
     kWednesday,
     R"([ "0800-1200" , "1330-1800" ])",
     {{480, 720}, {810, 1080}}},
    {"no quotes at all", kMonday, "[0800-1200]", {}},
    {"an empty slot", kFriday, "", {}},
    {"a lone quote at the end",
     kTuesday,
     R"(["0800-1200","1300-1400"],")",
     {{480, 720}, {780, 840}}},
    {"start after end is kept as it is", kThursday, R"(["2200-0600"])", {{1320, 360}}},
    {"numbers are not validated", kSaturday, R"(["9999-0099"])", {{6039, 99}}},
    {"seven ranges keep the first six",
     kMonday,
     R"(["0000-0100","0100-0200","0200-0300","0300-0400","0400-0500","0500-0600","0600-0700"])",
     {{0, 60}, {60, 120}, {120, 180}, {180, 240}, {240, 300}, {300, 360}}},
    {"a seventh range is not even read",
     kMonday,
     R"(["0000-0100","0100-0200","0200-0300","0300-0400","0400-0500","0500-0600","07:00"])",
     {{0, 60}, {60, 120}, {120, 180}, {180, 240}, {240, 300}, {300, 360}}},
};

TEST(ScheduleTransform, FillsTheDaysRowFromItsSlot) {
  for (const DayCase &c : kDayCases) {
    SCOPED_TRACE(c.what);
    const std::string text = one_day(c.slot, c.text);
    const Transformed t = transform(text.data());
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.output, "");
    EXPECT_EQ(t.schedule.user_word, 0);
    for (int row = 0; row < 7; ++row) {
      // All seven rows are compared, so a range put in the wrong row fails twice: once where it is
      // missing and once where it turned up.
      EXPECT_EQ(filled(t.schedule, row), row == row_of(c.slot) ? c.row : Row{}) << "row " << row;
    }
  }
}

TEST(ScheduleTransform, AMalformedRangeFailsItsDayAndKeepsTheDaysBefore) {
  const char *const names[] = {"monday", "tuesday",  "wednesday", "thursday",
                               "friday", "saturday", "sunday"};
  // Colons in the times, no dash, an end of only two digits and a single digit. Each is tried on
  // each day among six good ones.
  const char *const malformed[] = {R"(["08:00-12:00"])", R"(["08001200"])", R"(["0800-12"])",
                                   R"(["1"])"};
  for (const char *bad : malformed) {
    for (int failing = kMonday; failing <= kSunday; ++failing) {
      SCOPED_TRACE(std::string(bad) + " on " + names[failing]);
      std::array<std::string_view, 7> slots;
      slots.fill(R"(["0100-0200"])");
      slots[failing] = bad;
      const std::string text = week(slots);
      const Transformed t = transform(text.data());
      EXPECT_EQ(t.result, -1);
      EXPECT_EQ(t.output, std::string("arming_schedule parse error\nparse_rec_plan_section day ") +
                              names[failing] + " failed\n");
      for (int slot = kMonday; slot <= kSunday; ++slot) {
        // Days are handled in slot order and the first failure ends the work. With Wednesday bad,
        // Monday and Tuesday hold 60 to 120, while Wednesday and the days after it are empty
        // although their own text is good. Empty also means cleared, not left at 0xAB.
        const Row expected = slot < failing ? Row{{60, 120}} : Row{};
        EXPECT_EQ(filled(t.schedule, row_of(Slot(slot))), expected) << "slot " << slot;
      }
    }
  }
}

TEST(ScheduleTransform, NullArgumentsAreRefusedWithoutWriting) {
  const std::string text = one_day(kMonday, R"(["0800-1200"])");
  Transformed t = transform(nullptr);
  EXPECT_EQ(t.result, -1);
  EXPECT_EQ(t.output, "Parameter p_ppd_arming_schedule should not be NULL.\n");
  // The first field still holds the fill pattern, so the null text was refused before the table
  // was cleared.
  EXPECT_EQ(t.schedule.user_word, static_cast<int32_t>(0xABABABAB));  // untouched

  testing::internal::CaptureStdout();
  EXPECT_EQ(transform_arming_schedule(text.data(), nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Parameter p_ppd_arming_schedule should not be NULL.\n");
}

// A slot without its terminating zero is read up to its own end and no further.
TEST(ScheduleTransform, AnUnterminatedSlotIsNotReadPastItsEnd) {
  // Monday ends in a quote and Tuesday's bytes go on with digits: read on, they would make
  // a Monday range out of Tuesday's text.
  std::string text = week({});
  // The slot is full to its last byte, and that byte is an opening quote with nothing left of the
  // slot behind it.
  text.replace(0, kSlot, std::string(kSlot - 1, 'x') + '"');
  // Taken alone, Tuesday has just one quote, at the end of the digits, and so yields no range
  // either.
  text.replace(kSlot, 10, "0800-1200\"");
  Transformed t = transform(text.data());
  EXPECT_EQ(t.result, 0);
  for (int row = 0; row < 7; ++row) EXPECT_EQ(filled(t.schedule, row), Row{}) << "row " << row;

  // Sunday, the last slot, runs right up to an unreadable page: a read past it would fault.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds the text size up to whole pages; one more page is mapped behind it as the barrier.
  const size_t span = (kText + page - 1) / page * page;
  void *map =
      mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char *>(map) + span, page, PROT_NONE), 0);
  // Places the text so that its last byte is the last readable one. With pages of 4096 bytes and a
  // text of 2366, it starts at offset 1730.
  char *end_text = static_cast<char *>(map) + span - kText;
  std::string sunday(kSlot, 'x');
  // A good range early in the slot shows that Sunday really is parsed. The quote in the last byte
  // then tempts the parser to look for digits beyond it.
  sunday.replace(100, 11, "\"0800-1200\"");
  sunday.back() = '"';
  text = week({});
  text.replace(kSunday * kSlot, kSlot, sunday);
  memcpy(end_text, text.data(), kText);
  t = transform(end_text);
  EXPECT_EQ(t.result, 0);
  EXPECT_EQ(filled(t.schedule, 0), (Row{{480, 720}}));
  munmap(map, span + page);
}

// The check, with the wall clock frozen and a zone eight hours east of UTC.
class ScheduleCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // POSIX zone strings count westward, so -8 means eight hours ahead of UTC. The zone has no
    // summer time, which lets at work with plain multiples of a day.
    setenv("TZ", "XST-8", 1);
    tzset();
  }
  void TearDown() override { thaw_time(); }

  // Freezes the clock at a local time of the week of Monday 2024-07-15 (day 0), -1 for the
  // Sunday before.
  static void at(int day, int hour, int minute) {
    constexpr int64_t kMondayMidnight = 1720972800;  // 2024-07-15 00:00 at UTC+8
    // Day -1 at 23:59 gives 1720972740, one minute before Monday begins.
    freeze_time(kMondayMidnight + day * 86400 + hour * 3600 + minute * 60);
  }

  // Uses the clock as it stands, so at has to be called first. The parse must succeed silently, or
  // a text that was refused could pass for a day that is not armed.
  static int check(Slot slot, const char *day_text) {
    const std::string text = one_day(slot, day_text);
    arming_schedule schedule;
    testing::internal::CaptureStdout();
    EXPECT_EQ(transform_arming_schedule(text.data(), &schedule), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return check_arming_schedule(&schedule);
  }
};

struct CheckCase {
  const char *what;
  Slot slot;
  const char *text;
  int day, hour, minute;
  int armed;
};

// A range holds its start but not its end: 08:00 is minute 480 and matches 480 to 720, while 12:00
// is 720 and does not. So 2400, minute 1440, is needed to cover 23:59, and an empty segment of 0
// to 0 holds nothing even at midnight. For 2200-0600, no minute is both at least 1320 and below
// 360.
constexpr CheckCase kCheckCases[] = {
    {"a range's start is inside", kMonday, R"(["0800-1200"])", 0, 8, 0, 1},
    {"its last minute is inside", kMonday, R"(["0800-1200"])", 0, 11, 59, 1},
    {"its end is outside", kMonday, R"(["0800-1200"])", 0, 12, 0, 0},
    {"the next range starts there", kMonday, R"(["0800-1200","1200-1300"])", 0, 12, 0, 1},
    {"before the start", kMonday, R"(["0800-1200"])", 0, 7, 59, 0},
    {"a range across midnight never matches, late", kMonday, R"(["2200-0600"])", 0, 23, 0, 0},
    {"a range across midnight never matches, early", kMonday, R"(["2200-0600"])", 0, 3, 0, 0},
    {"a whole day at its first minute", kMonday, R"(["0000-2400"])", 0, 0, 0, 1},
    {"a whole day at its last minute", kMonday, R"(["0000-2400"])", 0, 23, 59, 1},
    {"not the Sunday before", kMonday, R"(["0000-2400"])", -1, 23, 59, 0},
    {"not the Tuesday after", kMonday, R"(["0000-2400"])", 1, 0, 0, 0},
    {"Sunday is row 0", kSunday, R"(["0000-2400"])", -1, 12, 0, 1},
    {"Saturday is row 6", kSaturday, R"(["1000-1100"])", 5, 10, 30, 1},
    {"empty segments never match midnight", kMonday, "", 0, 0, 0, 0},
    // 04:00 on Monday here is 20:00 on Sunday in UTC.
    {"local time, not UTC", kMonday, R"(["0000-0600"])", 0, 4, 0, 1},
};

TEST_F(ScheduleCheck, ArmsInsideTodaysRangesOnly) {
  for (const CheckCase &c : kCheckCases) {
    SCOPED_TRACE(c.what);
    at(c.day, c.hour, c.minute);
    EXPECT_EQ(check(c.slot, c.text), c.armed);
  }
}

TEST_F(ScheduleCheck, NullIsNotArmedAndSaysSoWithoutALineEnd) {
  testing::internal::CaptureStdout();
  // Null reads as not armed, with result 0, whereas the transform answers null with -1.
  EXPECT_EQ(check_arming_schedule(nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Parameter p_ppd_arming_schedule should not be NULL.");
}

}  // namespace
}  // namespace vexo::test
