// Models and geometry: lookups, angle and speed conversion, limits derived at load.
#include <gtest/gtest.h>

#include <cstring>

#include "motor/platform/kernel_control.h"
#include "motor/platform/kernel_types.h"

extern "C" {
#include "motor/model.h"
}

namespace {

// Builds a configuration from a model name and a gear, leaving the angles to the test. The braces
// zero the other fields first, so a test may leave out an angle that is 0. The name is what the
// gear and step count messages start with. The lookup result is stored as it comes, so model has
// to be a name from motor_models.
motor_config config_for(const char *model, uint16_t master = 1, uint16_t slave = 1) {
  motor_config config{};
  std::strcpy(config.name, "x-motor");
  config.model = find_motor_model(model);
  config.master_teeth = master;
  config.slave_teeth = slave;
  config.drive_beats = MOTOR_DRIVE_BEATS;
  config.forward_direction = 1;
  return config;
}

// The whole name is compared as written: a null name, another letter case, a trailing space and a
// bare prefix each give a null pointer, not the nearest model.
TEST(MotorModel, NamesMatchExactly) {
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(find_motor_model("24BYJ48_64"), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48_64")->response_freq, 1000);
  EXPECT_EQ(find_motor_model("35BYJ46_22P3")->r_ration_div, 10);
  EXPECT_EQ(find_motor_model(nullptr), nullptr);
  EXPECT_EQ(find_motor_model("24byj48_64"), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48_64 "), nullptr);
  EXPECT_EQ(find_motor_model("24BYJ48"), nullptr);
}

// One conversion: of an angle to steps, or of a speed to a step rate.
struct ConversionCase {
  const char *model;
  // The gear multiplies the step count by slave / master, so 10 and 80 mean eight times the steps
  // of 1 and 1.
  uint16_t master, slave;
  // Whole degrees for an angle, tenths of a degree per second for a speed: 300 with 24BYJ48_64 at
  // 1:1 is 30 degrees a second, and 30 x 4096 / 360 gives 341 steps.
  int16_t in;
  int out;
};

// A full turn of 24BYJ48_64 is 4096 steps, so 1 degree is 11.38 steps and gives 11. With 10:80
// teeth the same degree is 91.02 steps and gives 91: the gear is applied before the fraction is
// cut, since 8 x 11 would be 88.
constexpr ConversionCase kAngleCases[] = {
    {"24BYJ48_64", 1, 1, 360, 4096}, {"24BYJ48_64", 1, 1, 1, 11},
    {"24BYJ48_64", 1, 1, -1, -11},  // truncation toward zero, not floor
    {"24BYJ48_64", 1, 1, 10, 113},   {"35BYJ46_22P3", 1, 1, 360, 2140},    // 2140.8 truncated
    {"24BYJ48_64", 10, 80, 1, 91},   {"24BYJ48_64", 10, 80, 360, -32768},  // 32768 wraps at 16 bits
};

TEST(AngleToSteps, TruncatesTowardZeroAndWraps) {
  for (const ConversionCase &c : kAngleCases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.in << " deg");
    const motor_config config = config_for(c.model, c.master, c.slave);
    EXPECT_EQ(angle_to_steps(&config, c.in), c.out);
  }
}

// Speed 0 asks for the top rate, and the sign is dropped: -100 gives the same 113 as 100. Speed
// 1000 would be 1137 steps a second and is held at the model's 1000.
TEST(SpeedToFreq, CapsAtTheTopRateAndWhenTheStepCountWraps) {
  const motor_config config = config_for("24BYJ48_64");
  const std::pair<int16_t, int> cases[] = {{0, 1000},    {1, 1},       {100, 113}, {300, 341},
                                           {1000, 1000}, {3000, 1000}, {-100, 113}};
  for (auto [speed, freq] : cases) EXPECT_EQ(speed_to_freq(&config, speed), freq) << speed;
  const motor_config big = config_for("35BYJ46_22P3");
  EXPECT_EQ(speed_to_freq(&big, 0), 1200);
}

// Rates under one step a second are raised to 1, and large step counts have to end at the cap
// instead of wrapping to a small rate: 5761 x 4096 / 360 is 65547, which would be 11 in 16 bits.
constexpr ConversionCase kSpeedCases[] = {
    {"35BYJ46_22P3", 1, 1, 1, 1},       // 0.59 steps a second: the slowest rate, not the top one
    {"35BYJ46_22P3", 1, 1, 2, 1},       // 1.18
    {"35BYJ46_22P3", 1, 1, 17, 10},     // 10.1
    {"24BYJ48_64", 1, 1, 5761, 1000},   // 6554 a second: its 65547 steps leave 16 bits
    {"24BYJ48_64", 1, 1, 5770, 1000},   // 6564
    {"24BYJ48_64", 1, 1, 32767, 1000},  // 37281
    {"24BYJ48_64", 1, 9, 300, 1000},    // a 9:1 gear: 3072 steps a second
    {"24BYJ48_64", 9, 1, 300, 37},      // 1:9 turns 37.9
    {"24BYJ48_64", 9, 1, 2, 1},         // 0.25
};

TEST(SpeedToFreq, SlowSpeedsRunSlowestAndFastOnesAtTheCap) {
  for (const ConversionCase &c : kSpeedCases) {
    SCOPED_TRACE(testing::Message()
                 << c.model << " " << c.master << ":" << c.slave << " speed " << c.in);
    const motor_config config = config_for(c.model, c.master, c.slave);
    EXPECT_EQ(speed_to_freq(&config, c.in), c.out);
  }
}

// Every model, with gears that slow it, keep it and speed it up: a faster speed never
// gives a lower rate, and every nonzero speed runs between 1 step a second and the cap.
TEST(SpeedToFreq, NeverFallsAsTheSpeedRises) {
  const std::pair<uint16_t, uint16_t> gears[] = {{1, 1},   {1, 9},     {9, 1},
                                                 {10, 80}, {65535, 1}, {1, 65535}};
  for (const motor_model &model : motor_models)
    for (auto [master, slave] : gears) {
      SCOPED_TRACE(testing::Message() << model.name << " " << master << ":" << slave);
      const motor_config config = config_for(model.name, master, slave);
      // The expected top rate is response_freq scaled by the ratio of the drive's beats to the
      // model's. Multiplying first leaves a single integer division to cut the fraction.
      const int cap = MOTOR_DRIVE_BEATS * model.response_freq / model.beats;
      // Starting at 1 makes the first comparison the check for the lowest allowed rate; the later
      // ones inherit it, as no rate may drop below the one before.
      int previous = 1;
      // The counter is an int because an int16_t could not pass 32767 to end the loop.
      for (int speed = 1; speed <= 32767; ++speed) {
        const int freq = speed_to_freq(&config, static_cast<int16_t>(speed));
        ASSERT_GE(freq, previous) << "speed " << speed;
        ASSERT_LE(freq, cap) << "speed " << speed;
        previous = freq;
      }
    }
}

// Expected results in steps, except step0, which is the angle in degrees at which position 0 lies.
struct Geometry {
  int8_t forward;
  int16_t phy_min, phy_max, max_steps, step0;
};

// Positions count from the start angle when forward is 1 and from the end angle when it is -1, so
// the margins swap. For 1, the stops at -10 and 355 degrees become -113 and 4039. For -1, position
// 0 is at 350: the stop at 355 lies 5 degrees behind it, -56 steps, and the one at -10 lies 360
// degrees ahead, 4096 steps.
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
    // Setup leaves the user limits at the whole usable range.
    EXPECT_EQ(config.limit_min, 0);
    EXPECT_EQ(config.limit_max, g.max_steps);
    EXPECT_EQ(config.step0_angle, g.step0);
  }
}

// An end equal to the start is accepted, unlike an end below it. That both are 40 does not matter:
// positions count from the start angle, so 40 degrees is step 0.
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

struct RefusedGeometry {
  const char *what;
  int16_t phy_start, start, end, phy_end;
  uint16_t master, slave;
  const char *message;
};

// The message is compared whole, so the order of the checks matters when a row breaks several
// rules: lower stop, upper stop, then calibration. With 65535 teeth both stops are out of range
// and the lower is named. From -180 to 180 degrees at 1:8 each side is 16384 steps and fits, but
// 32768 plus 910 for the extra 10 degrees is 33678.
const RefusedGeometry kRefusedGeometry[] = {
    {"a stop inside the usable range", 10, 0, 350, 355, 1, 1,
     "motor angle error: phy start:10 phy end:355 usr start:0 usr end:350\n"},
    {"the end beyond its stop", -10, 0, 360, 355, 1, 1,
     "motor angle error: phy start:-10 phy end:355 usr start:0 usr end:360\n"},
    {"the end below the start", -10, 50, 40, 355, 1, 1,
     "motor angle error: phy start:-10 phy end:355 usr start:50 usr end:40\n"},
    {"no teeth on the motor", -10, 0, 350, 355, 0, 1,
     "x-motor gear teeth error: master teeth:0 slave teeth:1\n"},
    {"no teeth on the head", -10, 0, 350, 355, 1, 0,
     "x-motor gear teeth error: master teeth:1 slave teeth:0\n"},
    {"a 9:1 gear over 365 degrees", -10, 0, 350, 355, 1, 9,
     "x-motor step count error: phy_max_steps:36352\n"},
    {"a 9:1 gear over 350 degrees", 0, 0, 350, 350, 1, 9,
     "x-motor step count error: phy_max_steps:35840\n"},
    {"a 9:1 gear below position 0", -355, 0, 0, 0, 1, 9,
     "x-motor step count error: phy_min_steps:-36352\n"},
    {"a usable range of 32768 steps", 0, 0, 360, 360, 1, 8,
     "x-motor step count error: phy_max_steps:32768\n"},
    // each end in range, but a calibration drives across the whole of it and 10 degrees more
    {"a calibration past 16 bits", -180, 0, 0, 180, 1, 8,
     "x-motor step count error: calibration_steps:33678\n"},
    // 10 degrees x 8 x 65535 x 8 x 64 leave 32 bits before the division by 360
    {"a product beyond 32 bits", -10, 0, 1, 1, 1, 65535,
     "x-motor step count error: phy_min_steps:-7456426\n"},
};

TEST(Geometry, RefusesWhatCannotWorkNamingTheAxisAndTheValue) {
  // Drops lines logged earlier, so the count of one below covers this test's own calls.
  tiltpan::platform::take_log();
  for (const RefusedGeometry &c : kRefusedGeometry) {
    SCOPED_TRACE(c.what);
    motor_config config = config_for("24BYJ48_64", c.master, c.slave);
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

// Ranges whose every count fits, a calibration's included.
TEST(Geometry, LoadsRangesWhoseCountsFitIn16Bits) {
  motor_config config = config_for("24BYJ48_64", 1, 8);
  config.phy_start_angle = config.start_angle = 0;
  config.end_angle = config.phy_end_angle = 349;  // 31766 steps, 32676 with the margin
  ASSERT_EQ(motor_setup_geometry(&config), 0);
  EXPECT_EQ(config.max_steps, 31766);
  EXPECT_EQ(config.phy_max_steps, 31766);
  // These teeth have to give the same counts as 1:1, although 355 x 4096 x 65535 is about 95
  // billion before it is divided.
  config = config_for("24BYJ48_64", 65535, 65535);  // 1:1 in teeth that leave 32 bits
  config.phy_start_angle = -10;
  config.end_angle = 350;
  config.phy_end_angle = 355;
  ASSERT_EQ(motor_setup_geometry(&config), 0);
  EXPECT_EQ(config.phy_min_steps, -113);
  EXPECT_EQ(config.phy_max_steps, 4039);
  EXPECT_EQ(config.max_steps, 3982);
}

// With phy false the result is the overlap of the user limits with 0 to max_steps, so -50 to 30000
// becomes 0 to 3982. With phy true it is the span between the stops, and the user limits play no
// part. The step fields are set by hand to test this function without motor_setup_geometry.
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
  config.max_steps = 40;  // stored limits beyond the range: lowest above highest
  config.limit_min = 50;
  config.limit_max = 60;
  int16_t lowest, highest;
  motor_target_range(&config, false, &lowest, &highest);
  // The higher of 0 and 50 is 50, and the lower of 40 and 60 is 40. The crossed pair comes back as
  // it is, neither swapped nor pulled together.
  EXPECT_EQ(lowest, 50);
  EXPECT_EQ(highest, 40);
}

}  // namespace
