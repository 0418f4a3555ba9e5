// tiltpanctl --sim: the documented sequence, its output, its plot and its table; then the
// commands whose words once got lost or misread, and the options that belong to one kind
// of device only. The documented run happens once for the suite; its tests read what it
// printed and wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "cli/tool_run.h"

namespace vexo::test {
namespace {

using Args = std::vector<std::string>;

const char kParams[] =
    "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
    "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 "
    "CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=350 CONFIG_X_MOTOR_PHY_END_ANGLE=355 "
    "CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 "
    "CONFIG_X_MOTOR_GPIO_B=11 CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 "
    "CONFIG_Y_MOTOR_SUPPORT=0";

ToolRun sim(Args args) {
  args.insert(args.begin(), {"--sim", kParams});
  return run_tool(VEXO_TILTPANCTL_SIM, args);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

std::string waits(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " --wait";
  return words;
}

class TiltpanctlSim : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const ScratchDir dir;
    const std::string plot = dir.path() + "/profile.svg", table = dir.path() + "/profile.csv";
    run_ = sim({"--plot", plot, "--csv", table, "calib stay 1 --wait", "move abs 2000 --wait",
                "state", "move abs 5000", "info"});
    svg_ = read_file(plot);
    rows_ = lines(read_file(table));
  }

  inline static ToolRun run_;
  inline static std::string svg_;
  inline static std::vector<std::string> rows_;
};

// Data on stdout, nothing else; the kernel's log and the refusal on stderr, and the
// refused move ends the run with status 1.
TEST_F(TiltpanctlSim, TheRefusedMoveEndsTheRunWithItsReasonOnStandardError) {
  SCOPED_TRACE(run_.out + run_.err);
  EXPECT_EQ(run_.status, 1);
  EXPECT_EQ(run_.out, "steps:2000 speed:0 is_rotating:0 is_calibrating:0 direction:-1\n");
  for (const char *expected :
       {"kernel: Registered character driver x-motor\n",
        "kernel: error: abs mv steps_pos:5000 invalid\ntiltpanctl: move: invalid argument"}) {
    EXPECT_NE(run_.err.find(expected), std::string::npos) << "stderr lacks '" << expected << "'";
  }
}

// The plot: time across with the step index below it, the calibration labelled as one
// and ending at the stop, the move after it, a legend of the phases that occur only (the
// moves ask the top rate, so none runs at a constant one).
TEST_F(TiltpanctlSim, ThePlotLabelsTheCalibrationTheMoveAndTheirPhases) {
  const std::string &svg = svg_;
  for (const char *expected :
       {"<svg ", "<title>x-motor: step frequency, ", " steps in 1 calibration and 1 move over ",
        "<polyline ", "time (s); grey: step index", "step frequency (steps per second)", ">step 1<",
        "calibration 1: ", " steps to 4039<", "move 2: 2039 steps to 2000<", ">accelerating<",
        ">cruising<", ">decelerating<", "</svg>"}) {
    EXPECT_NE(svg.find(expected), std::string::npos) << "the plot lacks '" << expected << "'";
  }
  EXPECT_EQ(svg.find(">constant<"), std::string::npos) << "the legend holds a constant phase";
}

// Headroom: the top of the scale lies above the highest rate (990 steps/s).
TEST_F(TiltpanctlSim, ThePlotsScaleTopsAboveTheHighestRate) {
  const std::string &svg = svg_;
  std::smatch highest;
  ASSERT_TRUE(std::regex_search(svg, highest, std::regex("highest ([0-9]+) steps/s"))) << svg;
  EXPECT_EQ(std::stol(highest[1]), 990);
  const std::regex tick("text-anchor=\"end\">([0-9]+)<");
  long top = -1;
  for (std::sregex_iterator at(svg.begin(), svg.end(), tick), end; at != end; ++at) {
    top = std::stol((*at)[1]);
  }
  EXPECT_GT(top, std::stol(highest[1])) << "the scale tops at " << top;
}

// The table: one row per step in the plot's order, time never going back, the last
// position where the move ended.
TEST_F(TiltpanctlSim, TheTableHasARowPerStepInOrder) {
  const std::vector<std::string> &rows = rows_;
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "step,move,time_s,position,frequency_steps_per_s,phase");
  std::smatch steps;
  ASSERT_TRUE(std::regex_search(svg_, steps, std::regex("frequency, ([0-9]+) steps")));
  EXPECT_EQ(rows.size() - 1, std::stoul(steps[1])) << "rows against steps in the plot";
  const std::regex row_form(
      "([0-9]+),[12],([0-9]+\\.[0-9]+),-?[0-9]+,[0-9]+,(accelerating|cruising|decelerating)");
  double previous = 0;
  for (size_t index = 1; index < rows.size(); ++index) {
    std::smatch row;
    ASSERT_TRUE(std::regex_match(rows[index], row, row_form))
        << "row " << index << " reads '" << rows[index] << "'";
    EXPECT_EQ(row[1], std::to_string(index)) << rows[index];
    const double time = std::stod(row[2]);
    EXPECT_GE(time, previous) << "row " << index << " goes back in time: " << rows[index];
    previous = time;
  }
  EXPECT_TRUE(
      std::regex_match(rows.back(), std::regex("[0-9]+,2,[0-9.]+,2000,[0-9]+,decelerating")))
      << "the table's last row is '" << rows.back() << "'";
  // The calibration drives past the stop and loses the surplus steps against it: the head
  // stays at the stop (4039, where the module's counter is set), never beyond it.
  std::string calibration_end;
  for (size_t index = 1; index < rows.size(); ++index) {
    std::vector<std::string> cells;
    std::istringstream row(rows[index]);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 6u) << rows[index];
    EXPECT_LE(std::stol(cells[3]), 4039) << rows[index];
    if (cells[1] == "1") calibration_end = cells[3];
  }
  EXPECT_EQ(calibration_end, "4039");
}

// One move is "1 move".
TEST(TiltpanctlSimCommands, APlotOfOneMoveSaysOneMove) {
  ScratchDir dir;
  const std::string plot = dir.path() + "/profile.svg";
  const ToolRun run = sim({"--plot", plot, "move rel 50 --wait"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(read_file(plot).find(" steps in 1 move over "), std::string::npos);
}

// Words past the sixteenth of a command still count, numbers are decimal, and a move at a
// low speed runs every step at its own rate.
TEST(TiltpanctlSimCommands, LateWordsCountNumbersAreDecimalAndSlowStepsAreConstant) {
  ScratchDir dir;
  const std::string csv = dir.path() + "/profile.csv";
  const ToolRun run = sim({"--csv", csv, "move rel 20" + waits(20) + " --speed 5", "state",
                           "move abs 010 --wait", "state"});
  SCOPED_TRACE(run.out + run.err);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "steps:20 speed:5 is_rotating:0 is_calibrating:0 direction:1\n"
            "steps:10 speed:0 is_rotating:0 is_calibrating:0 direction:-1\n");
  const std::vector<std::string> rows = lines(read_file(csv));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1], "1,1,0.000000,1,5,constant") << "the slow move's first step";
}

// With a 4 ms tick the step timer holds the head to one step per tick, which the table's
// times show; stepping from process context gives the table of high-resolution timers.
TEST(TiltpanctlSimCommands, ACoarseTickSlowsTheTableUnlessTheMovesStepFromProcessContext) {
  ScratchDir dir;
  const std::string csv = dir.path() + "/profile.csv";
  const auto table = [&](const std::string &extra, const std::string &resolution) {
    Args args = {"--sim", kParams + extra, "--csv", csv, "move rel 400 --wait"};
    if (!resolution.empty()) args.insert(args.begin() + 2, {"--timer-resolution", resolution});
    const ToolRun run = run_tool(VEXO_TILTPANCTL_SIM, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return lines(read_file(csv));
  };
  const auto fine = table("", "");
  const auto coarse = table("", "4000000");
  const auto process = table(" CONFIG_MOTOR_PROCESS_STEPPING=1", "4000000");
  ASSERT_EQ(fine.size(), 401u);
  EXPECT_EQ(process, fine);
  ASSERT_EQ(coarse.size(), fine.size());
  const auto seconds = [](const std::string &row) {
    return std::stod(row.substr(row.find(',', row.find(',') + 1) + 1));
  };
  EXPECT_GE(seconds(coarse.back()), 399 * 0.004);                 // one step per tick
  EXPECT_LT(seconds(fine.back()), 0.6 * seconds(coarse.back()));  // 341 steps/s, ramps
}

// A plot that cannot be written is a failure that names the program and the file.
TEST(TiltpanctlSimCommands, AnUnwritablePlotFailsNamingTheFile) {
  ScratchDir dir;
  const std::string plot = dir.path() + "/missing/profile.svg";
  const ToolRun run = sim({"--plot", plot, "move rel 5 --wait"});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string expected = "tiltpanctl: " + plot + ": No such file or directory";
  EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
}

// Options that belong to one kind of device only.
TEST(TiltpanctlSimCommands, OptionsOfTheOtherKindOfDeviceAreUsageErrors) {
  const ScratchDir dir;
  const std::string plot = dir.path() + "/p",
                    again =
                        dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) + "/p";
  const struct {
    std::string expected;
    Args args;
  } cases[] = {
      {"--plot works with --sim only", {"--plot", "p.svg", "state"}},
      {"--timer-resolution works with --sim only", {"--timer-resolution", "4000000", "state"}},
      {"--timer-resolution takes 1 to 1000000000 ns, not '4ms'",
       {"--sim", kParams, "--timer-resolution", "4ms", "state"}},
      {"--device drives a real node: it does not go with --sim",
       {"--sim", kParams, "--device", "/dev/x-motor", "state"}},
      {"--hold-gpio works with --sim only", {"--hold-gpio", "12", "state"}},
      {"--plot and --csv name the same file",
       {"--sim", kParams, "--plot", plot, "--csv", again, "state"}},
      {"--plot and --csv name the same file",
       {"--sim", kParams, "--plot=" + plot, "--csv=" + plot, "state"}},
  };
  for (const auto &c : cases) {
    const ToolRun run = run_tool(VEXO_TILTPANCTL_SIM, c.args);
    SCOPED_TRACE(c.args[0] + " ...\n" + run.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("tiltpanctl: " + c.expected), std::string::npos);
  }
}

// A move waited for that ends away from its target says where it ended and fails; one
// that reaches it, to an end of a range or clamped, is no failure.
TEST(TiltpanctlSimCommands, AWaitedMoveThatEndsAwayFromItsTargetFails) {
  struct Case {
    Args args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--hold-gpio", "12", "move abs 2000 --wait", "state"},
       1,
       "tiltpanctl: move: ended at step 0, away from its target 2000\n"},
      {{"--hold-gpio", "13", "move end 1 --wait"},
       1,
       "tiltpanctl: move: ended at step 0, away from its target 3982\n"},
      {{"move rel 300 --wait", "limit 10 200", "move end -1 --wait", "move rel 500 --wait",
        "move rel -50 --no-clamp --wait", "limit 0 0", "move end 1 --phy --wait"},
       0,
       ""},
  };
  for (const Case &c : cases) {
    Args args = c.args;
    const ToolRun run = sim(args);
    SCOPED_TRACE(args[0] + " " + args[1] + "\n" + run.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.err), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vexo::test
