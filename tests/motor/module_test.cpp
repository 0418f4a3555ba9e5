// Module lifecycle: parameters, the load sequence and its failure paths, unload.
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

// Packs a device number as the kernel does, with the minor in the low 20 bits and the major above
// it: major 151 with minor 1 is 158334977. A minor of 2^20 or more would spill into the major.
constexpr uint32_t dev(unsigned major, unsigned minor) { return (major << 20) | minor; }

class Module : public SimTest {};

TEST_F(Module, DeclaresItsInformationAndItsParameters) {
  // Prepares the module without running its init, so its declarations can be read although these
  // defaults cannot load.
  ASSERT_EQ(tp_sim_prepare(""), 0);
  EXPECT_EQ(kernel::module_info("license"), "GPL v2");
  EXPECT_EQ(kernel::module_info("description"), "STEPMOTOR driver");
  EXPECT_EQ(kernel::module_info("author"), "vexo developers");
  EXPECT_EQ(kernel::module_info("version"), TILTPAN_TEST_VERSION);  // the package's
  // The type decides which texts a load accepts: a ushort MAX_SPEED, for example, turns away -1.
  const std::pair<const char *, const char *> kinds[] = {{"SUPPORT", "int"},
                                                         {"INTERFACE", "int"},
                                                         {"GPIO_A", "int"},
                                                         {"GPIO_B", "int"},
                                                         {"GPIO_C", "int"},
                                                         {"GPIO_D", "int"},
                                                         {"GPIO_OPP", "int"},
                                                         {"MAX_SPEED", "ushort"},
                                                         {"DIRECTION", "int"},
                                                         {"FORWARD_DIRECTION", "int"},
                                                         {"MODEL", "charp"},
                                                         {"START_ANGLE", "short"},
                                                         {"END_ANGLE", "short"},
                                                         {"PHY_START_ANGLE", "short"},
                                                         {"PHY_END_ANGLE", "short"},
                                                         {"CONSTRUCT_MASTER_TEETH", "ushort"},
                                                         {"CONSTRUCT_SLAVE_TEETH", "ushort"},
                                                         {"ACC_AND_DEC_DISABLE", "int"},
                                                         {"PWM_SET", "int"}};
  // 19 per axis and one for the whole module
  EXPECT_EQ(kernel::param_names().size(), 39u);
  std::vector<std::pair<std::string, std::string>> params = {
      {"CONFIG_MOTOR_PROCESS_STEPPING", "int"}};
  for (const char *axis : {"CONFIG_X_MOTOR_", "CONFIG_Y_MOTOR_"})
    for (auto [name, type] : kinds) params.emplace_back(std::string(axis) + name, type);
  // The count above and this walk work together: the walk shows that each listed parameter exists,
  // and the count that there is none beyond the list. A new parameter needs a row in the table and
  // a new total.
  for (const auto &[name, type] : params) {
    unsigned perm = 0;
    std::string found;
    ASSERT_TRUE(kernel::param_perm(name, &perm, &found)) << name;
    // Mode 0644 lets root write the value after the load, though such a write does not reach a
    // loaded motor, as ParametersAreReadOnlyAtLoad shows.
    EXPECT_EQ(perm, 0644u) << name;
    EXPECT_EQ(found, type) << name;
    // modinfo says what each one means and what it is when not given
    const std::string description = kernel::module_info("parm:" + name);
    // Searching from character 20 demands some explanation before the bracket: a description that
    // opens with its default right away finds no match and fails.
    EXPECT_NE(description.find(" (", 20), std::string::npos) << name << ": " << description;
    EXPECT_EQ(description.back(), ')') << name;
  }
  EXPECT_EQ(tp_sim_init(), -1);  // the defaults name no model
}

// x-motor is number 0 and is checked first, so its missing model ends the load before motor 1 is
// mentioned. Without a value the model is a null string, which the log prints as (null).
TEST_F(Module, LoadingWithoutParametersFailsAtTheFirstMotor) {
  EXPECT_EQ(load(""), -1);
  EXPECT_EQ(log(), (std::vector<std::string>{"3:motor model (null) match failed\n",
                                             "3:motor 0 init failed\n"}));
  EXPECT_EQ(tp_sim_loaded(), 0);
}

struct RefusedLoad {
  // The fragments kX and kY end in a space, so an override can follow directly, and it wins
  // because the last value given for a name counts. An override placed before kY has to bring its
  // own space.
  std::string params;
  // The exact log, each text led by its level: first the reason, then the line with the motor's
  // number, 0 for x-motor and 1 for y-motor.
  std::vector<std::string> messages;
};

// Each is refused before any motor is registered: x-motor, whose configuration is good,
// never gets a node that a process could open while the load fails at y-motor.
const RefusedLoad kRefusedLoads[] = {
    {kX + "CONFIG_Y_MOTOR_MODEL=24byj48_64",
     {"3:motor model 24byj48_64 match failed\n", "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_PHY_START_ANGLE=1",
     {"3:motor angle error: phy start:1 phy end:95 usr start:0 usr end:90\n",
      "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_START_ANGLE=50 CONFIG_Y_MOTOR_END_ANGLE=40",
     {"3:motor angle error: phy start:-5 phy end:95 usr start:50 usr end:40\n",
      "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=0",
     {"3:y-motor gear teeth error: master teeth:0 slave teeth:1\n", "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=0",
     {"3:y-motor gear teeth error: master teeth:1 slave teeth:0\n", "3:motor 1 init failed\n"}},
    {kX + "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=9 " + kY,  // a 9:1 gear over 365 degrees
     {"3:x-motor step count error: phy_max_steps:36352\n", "3:motor 0 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=70",
     {"3:y-motor step count error: phy_max_steps:39545\n", "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_MAX_SPEED=32768",
     {"3:y-motor max speed error: max speed:32768\n", "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_MAX_SPEED=65535",
     {"3:y-motor max speed error: max speed:65535\n", "3:motor 1 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_GPIO_D=600",
     {"3:invalid motor gpio 600\n", "3:motor 1 init failed\n"}},
    {kX + "CONFIG_X_MOTOR_GPIO_A=-1 " + kY,
     {"3:invalid motor gpio -1\n", "3:motor 0 init failed\n"}},
    {kX + kY + "CONFIG_Y_MOTOR_GPIO_C=12",  // x-motor's coil C
     {"3:y-motor gpio error: gpio 12 named twice\n", "3:motor 1 init failed\n"}},
    {kX + "CONFIG_X_MOTOR_GPIO_B=10 " + kY,  // its own coil A
     {"3:x-motor gpio error: gpio 10 named twice\n", "3:motor 0 init failed\n"}},
};

// A configuration error in either motor fails the whole load with -1, unlike a failure to obtain a
// resource, which skips one motor. With 70 slave teeth, for example, y-motor's stop at 95 degrees
// becomes 95 x 2140.8 / 360 x 70 = 39545 steps, above the 32767 that a signed 16-bit count can
// hold.
TEST_F(Module, ConfigurationErrorsFailTheLoadBeforeAnyMotorIsRegistered) {
  for (const RefusedLoad &c : kRefusedLoads) {
    SCOPED_TRACE(c.messages[0]);
    EXPECT_EQ(load(c.params), -1);
    EXPECT_EQ(log(), c.messages);
    // The failed load has to hand back whatever it took by itself, since no unload follows it.
    EXPECT_EQ(kernel::holdings(), kernel::Holdings{});
  }
}

// The values next to the refused ones load, and the lines of an axis that is not
// supported may be any.
TEST_F(Module, LoadsTheLastValuesThatWork) {
  for (const std::string &params :
       {kX + kY + "CONFIG_Y_MOTOR_MAX_SPEED=32767",
        kX + "CONFIG_Y_MOTOR_SUPPORT=0 CONFIG_Y_MOTOR_GPIO_A=10 CONFIG_Y_MOTOR_GPIO_B=600"}) {
    SCOPED_TRACE(params);
    ASSERT_EQ(load(params), 0);
    ASSERT_EQ(unload(), 0);
  }
}

struct DirectionCase {
  // Kept as text because it goes into both the parameter and the expected message: -8 and 256 have
  // to be logged as given, not reduced to a byte.
  const char *direction;
  bool turns;
};

// The coils turn unless the low byte of DIRECTION moves the phase by whole cycles; such
// a motor still counts its position, and the load says once that nothing will move.
TEST_F(Module, CoilsThatCannotTurnAreReportedOnceAtLoad) {
  // A whole cycle is 8 phases. 8, -8 and 256 are multiples of it and leave the coils as they were,
  // while 4 is half a cycle and -100 is 4 away from a multiple of 8, so both of these turn.
  const DirectionCase cases[] = {{"0", false}, {"8", false},  {"-8", false}, {"256", false},
                                 {"1", true},  {"-1", true},  {"2", true},   {"-2", true},
                                 {"4", true},  {"-100", true}};
  for (const DirectionCase &c : cases) {
    SCOPED_TRACE(c.direction);
    ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_DIRECTION=" + c.direction), 0);
    std::vector<std::string> expected;
    if (!c.turns)
      expected.push_back("4:x-motor: direction " + std::string(c.direction) +
                         " does not turn the coils; positions count, nothing moves\n");
    expected.push_back("6:Registered character driver x-motor\n");
    const int x = open();
    EXPECT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT, 0, 20), 0);
    EXPECT_EQ(state(x).steps, 20);
    // Read after the move, so the comparison also shows that moving logs nothing further. The
    // warning has to come before the registration line.
    EXPECT_EQ(log(), expected);
    ASSERT_EQ(unload(), 0);
  }
}

TEST_F(Module, UnsupportedAxisLeavesOnlyTheOther) {
  ASSERT_EQ(load("CONFIG_X_MOTOR_SUPPORT=0 " + kY), 0);
  EXPECT_EQ(kernel::node_names(), std::vector<std::string>{"y-motor"});
  uint32_t number = 0;
  ASSERT_TRUE(kernel::find_node("y-motor", &number));
  // The minor belongs to the axis, not to the number of motors found: y-motor keeps minor 1 even
  // when it is alone.
  EXPECT_EQ(number, dev(151, 1));
  const int y = open("y-motor");
  // 2140.8 steps a turn x 90 / 360 is 535.2, cut to 535, and the move to the end below has to stop
  // at the same count.
  EXPECT_EQ(info(y).max_steps, 535);  // 90 degrees of 35BYJ46_22P3
  EXPECT_EQ(act(y, MOTOR_ACTION_TO_END, MOTOR_FLAG_WAIT, 0, 1), 0);
  EXPECT_EQ(state(y).steps, 535);
  EXPECT_EQ(open("x-motor"), -ENOENT);
  EXPECT_EQ(log(), std::vector<std::string>{"6:Registered character driver y-motor\n"});
}

// Each motor asks for its own minor under major 151, so both have to be held here to lose both
// motors. A lost region does not count as a configuration error: the load returns 0 with no motor
// registered.
TEST_F(Module, TakenMajorSkipsBothMotorsAndStillLoads) {
  kernel::hold_region(151, 0);
  kernel::hold_region(151, 1);
  EXPECT_EQ(load(kX + kY), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"3:can't get major 151 for gpio motor\n",
                                             "3:can't get major 151 for gpio motor\n"}));
  EXPECT_EQ(kernel::holdings(), kernel::Holdings{});
}

TEST_F(Module, MajorZeroIsObtainedOnceAndShared) {
  ASSERT_EQ(tp_sim_prepare((kX + kY).c_str()), 0);
  // The major has to be changed between prepare and init, because init takes the device numbers.
  // Zero asks for a free major; the first motor obtains one and the second reuses it, so their
  // numbers differ in the minor alone.
  tp_peek_set_major(0);
  ASSERT_EQ(tp_sim_init(), 0);
  const int major = tp_peek_major();
  EXPECT_NE(major, 0);
  EXPECT_NE(major, 151);
  EXPECT_EQ(peek(0).devno, dev(major, 0));
  EXPECT_EQ(peek(1).devno, dev(major, 1));
}

TEST_F(Module, TroubleWithOneMotorSkipsOnlyThatMotor) {
  struct Case {
    const char *what;
    std::string params;
    int fault;  // a tp_fault_site, or -1
    std::vector<std::string> messages;
  };
  const std::string y = "6:Registered character driver y-motor\n";
  // An armed fault strikes once. x-motor is set up first and takes it, then y-motor passes the
  // same call and registers, so each row ends with y-motor's line. The failed allocation is the
  // one row in which x-motor logs nothing.
  const Case cases[] = {
      {"no memory", kX + kY, TP_FAULT_KZALLOC, {y}},
      {"cdev", kX + kY, TP_FAULT_CDEV_ADD, {"3:Error -12 adding x-motor dev\n", y}},
      {"class", kX + kY, TP_FAULT_CLASS_CREATE, {"3:failed in creating class.\n", y}},
      {"device", kX + kY, TP_FAULT_DEVICE_CREATE, {"3:failed in creating device.\n", y}},
      {"interface 1",
       kX + kY + "CONFIG_X_MOTOR_INTERFACE=1",
       -1,
       {"3:failed to init motor hw\n", y}},
      {"interface 7",
       kX + kY + "CONFIG_X_MOTOR_INTERFACE=7",
       -1,
       {"3:failed to init motor hw\n", y}},
      {"interface -1",
       kX + kY + "CONFIG_X_MOTOR_INTERFACE=-1",
       -1,
       {"3:failed to init motor hw\n", y}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fault >= 0) kernel::arm_fault(static_cast<tp_fault_site>(c.fault));
    ASSERT_EQ(load(c.params), 0);
    EXPECT_EQ(log(), c.messages);
    EXPECT_EQ(kernel::node_names(), std::vector<std::string>{"y-motor"});
    // One of each is y-motor's share. A second would mean that x-motor kept something it had
    // obtained before the step that failed.
    const kernel::Holdings held = kernel::holdings();
    EXPECT_EQ(held.regions, 1);
    EXPECT_EQ(held.cdevs, 1);
    EXPECT_EQ(held.classes, 1);
    EXPECT_EQ(held.allocations, 1);
    ASSERT_EQ(unload(), 0);
    EXPECT_EQ(kernel::holdings(), kernel::Holdings{});
  }
}

// x-motor already fails at its region, so unload has to pass over a motor that was not set up and
// free nothing on its behalf.
TEST_F(Module, UnloadAfterASkippedMotorReleasesOnlyTheOther) {
  kernel::hold_region(151, 0);
  ASSERT_EQ(load(kX + kY), 0);
  EXPECT_EQ(kernel::node_names(), std::vector<std::string>{"y-motor"});
  ASSERT_EQ(unload(), 0);  // the fixture checks that nothing is left
}

// The load requests the four coil lines, writes the idle level to each once and lets them go
// again, which is why none is still requested afterwards. GPIO_OPP=1 inverts the lines, so their
// idle level is 1.
TEST_F(Module, LinesAreCheckedAndIdledOnceAtLoad) {
  kernel::take_line_writes();
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_GPIO_OPP=1"), 0);
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), 4u);
  for (const auto &write : writes) {
    EXPECT_EQ(write.level, 1);
    EXPECT_TRUE(write.requested);
  }
  EXPECT_EQ(kernel::requested_lines(), 0);
  ASSERT_EQ(unload(), 0);
  // Empties the log, so the count of two below covers the second load alone.
  log();

  // Lines the load could not request are left alone.
  kernel::claim_line(12);
  ASSERT_EQ(load(kX + kYOff), 0);
  EXPECT_EQ(log().size(), 2u);  // the refusal, then the registration
  EXPECT_EQ(kernel::take_line_writes().size(), 0u);
  ASSERT_EQ(unload(), 0);
  kernel::release_claims();
}

struct CoarseCase {
  unsigned resolution_ns;
  bool process_stepping;
  // Each motor is judged by its own shortest period: 1000000 ns for x-motor at 1000 steps a
  // second, and 1000000000 / 1200, cut to 833333 ns, for y-motor.
  bool x_warned, y_warned;
};

// The message names the parameter that steps from process context, or says it is set.
TEST_F(Module, CoarseTimersAreReportedOncePerMotorAtLoad) {
  // Points at the row being run. The lambda reads it through its reference capture to choose the
  // wording, so it has to be set before coarse is called.
  const CoarseCase *now = nullptr;
  const auto coarse = [&](const char *motor, unsigned resolution, unsigned period) {
    return "4:" + std::string(motor) + ": timer resolution " + std::to_string(resolution) +
           " ns is coarser than the shortest step period " + std::to_string(period) +
           (now->process_stepping
                ? " ns; moves step from process context (CONFIG_MOTOR_PROCESS_STEPPING=1)\n"
                : " ns; step periods are rounded to it (CONFIG_MOTOR_PROCESS_STEPPING=1 steps "
                  "from process context)\n");
  };
  // A warning needs a resolution strictly above the period, so 833333 passes, and 900000 lies
  // between the periods of the two motors. The parameter changes the wording, not whether a
  // warning appears.
  const CoarseCase cases[] = {
      {1, false, false, false},      // high-resolution timers
      {1, true, false, false},       // ... where the parameter changes nothing
      {833333, true, false, false},  // exactly y-motor's shortest period is fine
      {900000, false, false, true},  // coarser than y-motor's 1200 steps/s only
      {900000, true, false, true},   //
      {4000000, false, true, true},  // a 250 Hz tick
      {4000000, true, true, true},   //
      {10000000, true, true, true},  // a 100 Hz tick
  };
  for (const CoarseCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution_ns << " " << c.process_stepping);
    now = &c;
    kernel::set_timer_resolution(c.resolution_ns);
    ASSERT_EQ(load(kX + kY + "CONFIG_MOTOR_PROCESS_STEPPING=" + (c.process_stepping ? "1" : "0")),
              0);
    const int handle = open();
    // The move has to finish at every resolution, with the parameter on or off. As it runs before
    // the log is checked, a warning repeated for each move would show up there.
    EXPECT_EQ(act(handle, MOTOR_ACTION_REL_MOVE, MOTOR_FLAG_WAIT, 0, 10), 0);
    std::vector<std::string> expected;
    // Each motor's warning stands right before its own registration line, with x-motor first.
    if (c.x_warned) expected.push_back(coarse("x-motor", c.resolution_ns, 1000000));
    expected.push_back("6:Registered character driver x-motor\n");
    if (c.y_warned) expected.push_back(coarse("y-motor", c.resolution_ns, 833333));
    expected.push_back("6:Registered character driver y-motor\n");
    EXPECT_EQ(log(), expected);
    ASSERT_EQ(unload(), 0);
  }
}

TEST_F(Module, ParametersAreReadOnlyAtLoad) {
  ASSERT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_PWM_SET=5"), 0);
  const int x = open();
  const motor_info before = info(x);
  std::string error;
  // The write itself succeeds but changes just the parameter. The motor goes on with the values
  // taken at load, so a new speed or angle needs a new load.
  ASSERT_TRUE(kernel::set_param("CONFIG_X_MOTOR_MAX_SPEED", "7", &error));
  ASSERT_TRUE(kernel::set_param("CONFIG_X_MOTOR_END_ANGLE", "10", &error));
  const motor_info after = info(x);
  EXPECT_EQ(after.max_speed, before.max_speed);
  EXPECT_EQ(after.max_steps, before.max_steps);
  EXPECT_EQ(before.max_speed, 1000);
}

// These texts fail while they are parsed, so the result is -EINVAL and not the -1 of a
// configuration that init turns down: 40000 exceeds a short, -1 is below a ushort, and ten is not
// a number. An unknown name is merely reported, and the load goes on.
TEST_F(Module, BadParameterTextFailsTheLoad) {
  EXPECT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_START_ANGLE=40000"), -EINVAL);
  EXPECT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_MAX_SPEED=-1"), -EINVAL);
  EXPECT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_GPIO_A=ten"), -EINVAL);
  // Drops whatever the refused loads logged, so the check below sees the last load alone.
  log();
  EXPECT_EQ(load(kX + kYOff + "CONFIG_X_MOTOR_COLOUR=red"), 0);
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "4:tiltpan: unknown parameter 'CONFIG_X_MOTOR_COLOUR' ignored\n",
                       "6:Registered character driver x-motor\n"}));
}

TEST_F(Module, UnloadRightAfterAMoveWasQueuedStopsItCleanly) {
  // At 1000 steps a second, x-motor's top rate, 2000 steps take at least two seconds of motor
  // time, so unload can meet the move in full run. A move of 3 steps can be ending or over by
  // then.
  for (int distance : {2000, 3}) {
    ASSERT_EQ(load(kX + kY), 0);
    const int x = open();
    const int y = open("y-motor");
    ASSERT_EQ(act(x, MOTOR_ACTION_ABS_MOVE, 0, 0, static_cast<int16_t>(distance)), 0);
    // Neither call waits, so unload can find both motors busy, one moving and one calibrating.
    ASSERT_EQ(act(y, MOTOR_ACTION_CALIB_STAY, 0, 0, 1), 0);
    // Both handles have to be closed first, or the unload would be refused with -EBUSY.
    close(x);
    close(y);
    EXPECT_EQ(tp_sim_unload(), 0);
    EXPECT_EQ(kernel::holdings(), kernel::Holdings{});
  }
}

// An open node keeps the module in place. The refused unload has to leave it working, since the
// handle is still closed through it and the second unload then succeeds.
TEST_F(Module, UnloadWaitsForTheLastClose) {
  ASSERT_EQ(load(kX + kYOff), 0);
  const int x = open();
  EXPECT_EQ(tp_sim_unload(), -EBUSY);
  close(x);
  EXPECT_EQ(tp_sim_unload(), 0);
}

}  // namespace
}  // namespace tiltpan::test
