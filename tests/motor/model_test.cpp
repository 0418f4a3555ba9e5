// Models and geometry: lookups, angle and speed conversion, limits derived at load.
#include <gtest/gtest.h>

#include "motor/platform/kernel_control.h"
#include "motor/platform/kernel_types.h"

extern "C" {
#include "motor/model.h"
}

namespace {

// The angles and limits stay zero from the value initialisation, so a geometry test must fill in
// the four angles before it calls motor_setup_geometry. The model pointer is stored as looked up,
// so the name must be one that find_motor_model knows.
motor_config config_for(const char *model, uint16_t master = 1, uint16_t slave = 1) {
  motor_config config{};
  config.model = find_motor_model(model);
  config.master_teeth = master;
  config.slave_teeth = slave;
  config.drive_beats = MOTOR_DRIVE_BEATS;
  config.forward_direction = 1;
  return config;
}

TEST(MotorModel, NamesMatchExactly) {
  // Asserted, because the next line reads through the pointer.
  ASSERT_NE(find_motor_model("24BYJ48_64"), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48_64")->response_freq, 1000);
  EXPECT_EQ(find_motor_model("35BYJ46_22P3")->r_ration_div, 10);
  EXPECT_EQ(find_motor_model(nullptr), nullptr);
  EXPECT_EQ(find_motor_model("24byj48_64"), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48_64 "), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48"), nullptr);
}

struct AngleCase {
  const char *model;
  uint16_t master, slave;
  int16_t angle;
  int16_t steps;
};

// With equal gears 24BYJ48_64 takes 4096 steps for 360 degrees, so 10 degrees are 113.7 and give
// 113. Teeth 10 to 80 multiply by 8: one degree is 91.02 steps, and a full turn is 32768, one more
// than int16_t holds.
constexpr AngleCase kAngleCases[] = {
    {"24BYJ48_64", 1, 1, 360, 4096}, {"24BYJ48_64", 1, 1, 1, 11},
    {"24BYJ48_64", 1, 1, -1, -11},  // truncation toward zero, not floor
    {"24BYJ48_64", 1, 1, 10, 113},   {"35BYJ46_22P3", 1, 1, 360, 2140},    // 2140.8 truncated
    {"24BYJ48_64", 10, 80, 1, 91},   {"24BYJ48_64", 10, 80, 360, -32768},  // 32768 wraps at 16 bits
};

TEST(AngleToSteps, TruncatesTowardZeroAndWraps) {
  for (const AngleCase &c : kAngleCases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.angle << " deg");
    const motor_config config = config_for(c.model, c.master, c.slave);
    EXPECT_EQ(angle_to_steps(&config, c.angle), c.steps);
  }
}

// Speeds count in tenths of a degree per second: 100 gives 4096 * 100 / 3600 = 113.7, cut to 113.
// 1000 would give 1137 and is held at the model's response_freq of 1000. Zero selects that top
// rate, and a negative speed counts by its size.
TEST(SpeedToFreq, CapsAtTheTopRateAndWhenTheStepCountWraps) {
  const motor_config config = config_for("24BYJ48_64");
  const std::pair<int16_t, int> cases[] = {{0, 1000},    {1, 1},       {100, 113}, {300, 341},
                                           {1000, 1000}, {3000, 1000}, {-100, 113}};
  for (auto [speed, freq] : cases) EXPECT_EQ(speed_to_freq(&config, speed), freq) << speed;
  const motor_config big = config_for("35BYJ46_22P3");
  EXPECT_EQ(speed_to_freq(&big, 0), 1200);
}

struct Geometry {
  int8_t forward;
  int16_t phy_min, phy_max, max_steps, step0;
};

// Forward 1 measures from the start angle: -10 degrees are -113 steps and 355 are 4039. Forward -1
// measures back from the end angle: the physical end lies 355 - 350 = 5 degrees behind it, -56
// steps, and the physical start 350 + 10 = 360 degrees ahead, 4096 steps. The usable span is 350
// degrees, 3982 steps, both ways, and step0_angle names the angle at step 0.
TEST(Geometry, DerivesLimitsForBothForwardDirections) {
  for (const Geometry &g : {Geometry{1, -113, 4039, 3982, 0}, Geometry{-1, -56, 4096, 3982, 350}}) {
    SCOPED_TRACE(int{g.forward});
    motor_config config = config_for("24BYJ48_64");
    config.forward_direction = g.forward;
    config.phy_start_angle = -10;
    config.start_angle = 0;
    config.end_angle = 350;
    config.phy_end_angle = 355;
    ASSERT_EQ(motor_setup_geometry(&config), 0);
    EXPECT_EQ(config.phy_min_steps, g.phy_min);
    EXPECT_EQ(config.phy_max_steps, g.phy_max);
    EXPECT_EQ(config.max_steps, g.max_steps);
    EXPECT_EQ(config.limit_min, 0);
    EXPECT_EQ(config.limit_max, g.max_steps);
    EXPECT_EQ(config.step0_angle, g.step0);
  }
}

// A span of zero is valid and must load, unlike an end outside the physical range; the target
// range then shrinks to 0..0.
TEST(Geometry, EqualStartAndEndGiveTheSinglePositionZero) {
  motor_config config = config_for("24BYJ48_64");
  config.phy_start_angle = -5;
  config.start_angle = config.end_angle = 40;
  config.phy_end_angle = 45;
  ASSERT_EQ(motor_setup_geometry(&config), 0);
  EXPECT_EQ(config.max_steps, 0);
  int16_t lowest, highest;
  motor_target_range(&config, false, &lowest, &highest);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 0);
}

// Each row breaks one rule: a physical start above the user start, a user end above the physical
// end, and a zero master gear, which would be a divisor. The last reports the same angle message
// although its angles are in order.
TEST(Geometry, RefusesInconsistentAnglesAndZeroDivisors) {
  struct Bad {
    int16_t phy_start, start, end, phy_end;
    uint16_t master;
    const char *message;
  };
  const Bad cases[] = {
      {10, 0, 350, 355, 1, "motor angle error: phy start:10 phy end:355 usr start:0 usr end:350\n"},
      {-10, 0, 360, 355, 1,
       "motor angle error: phy start:-10 phy end:355 usr start:0 usr end:360\n"},
      {-10, 0, 350, 355, 0,
       "motor angle error: phy start:-10 phy end:355 usr start:0 usr end:350\n"},
  };
  // These tests have no fixture to drain the log, so lines left by earlier tests would upset the
  // count of one below.
  tiltpan::platform::take_log();
  for (const Bad &c : cases) {
    motor_config config = config_for("24BYJ48_64", c.master);
    config.phy_start_angle = c.phy_start;
    config.start_angle = c.start;
    config.end_angle = c.end;
    config.phy_end_angle = c.phy_end;
    EXPECT_EQ(motor_setup_geometry(&config), -1);
    const auto lines = tiltpan::platform::take_log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].text, c.message);
  }
}

TEST(TargetRange, UserLimitsApplyOnlyInsideTheUsableRange) {
  motor_config config = config_for("24BYJ48_64");
  config.phy_min_steps = -113;
  config.phy_max_steps = 4039;
  config.max_steps = 3982;
  struct Case {
    int16_t limit_min, limit_max;
    bool phy;
    int16_t lowest, highest;
  };
  const Case cases[] = {
      {0, 3982, false, 0, 3982}, {-50, 30000, false, 0, 3982}, {100, 200, false, 100, 200},
      {50, 60, false, 50, 60},   {0, 3982, true, -113, 4039},  {100, 200, true, -113, 4039},
  };
  for (const Case &c : cases) {
    config.limit_min = c.limit_min;
    config.limit_max = c.limit_max;
    int16_t lowest, highest;
    motor_target_range(&config, c.phy, &lowest, &highest);
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(highest, c.highest);
  }
  // Each bound is clamped on its own: the lower is the larger of 0 and 50, the upper the smaller
  // of 40 and 60. The pair is not put in order, so a caller must expect an empty range.
  config.max_steps = 40;  // stored limits beyond the range: lowest above highest
  config.limit_min = 50;
  config.limit_max = 60;
  int16_t lowest, highest;
  motor_target_range(&config, false, &lowest, &highest);
  EXPECT_EQ(lowest, 50);
  EXPECT_EQ(highest, 40);
}

}  // namespace
