// ioctl_fuzzer.cpp: sequences of ioctls on both device nodes of the simulated module:
// real, random and mis-sized command words, null and partly poisoned caller buffers,
// virtual sleeps between them. Every result must be one the driver documents, records
// going out must have zero reserved bytes and flags of 0 or 1, and once the input's
// moves are stopped and the work queue has settled nothing may still run or be held.
//
// The module is loaded once (its coverage counters register once); after each input
// both motors are brought back to position 0 with the whole range as their limits, so
// every input starts from the same state. This thread is the simulator's command
// thread, so an input's run depends on its bytes alone.
//
// One input may spend kInputBudgetNs of virtual time. A second thread that takes part in
// virtual time keeps that budget: it sleeps until the running input's deadline and then
// stops both motors, which ends whatever wait the input is in; the input's remaining
// bytes are not run, and the run is settled and checked like any other. Valid inputs
// would otherwise outlast libFuzzer's time-out: a relative move of 32767 steps without
// clamping, waited for, runs for half a minute of virtual time. The two threads take
// turns (each runs only while the other waits in the kernel), so the budget ends an input
// at the same point on every run.
#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "motor/platform/kernel_control.h"
#include "motor/platform/sim/peek.h"
#include "motor/platform/sim/sim.h"
#include "motor/uapi/tiltpan_ioctl.h"

namespace {

namespace kernel = tiltpan::platform;

// Short ranges and high top speeds keep every move and calibration a few hundred steps.
const char kParams[] =
    "CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
    "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-2 "
    "CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=20 CONFIG_X_MOTOR_PHY_END_ANGLE=22 "
    "CONFIG_X_MOTOR_MAX_SPEED=1000 CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 "
    "CONFIG_X_MOTOR_GPIO_B=11 CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13 "
    "CONFIG_Y_MOTOR_MODEL=35BYJ46_22P3 CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=1 "
    "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_Y_MOTOR_PHY_START_ANGLE=-2 "
    "CONFIG_Y_MOTOR_START_ANGLE=0 CONFIG_Y_MOTOR_END_ANGLE=10 CONFIG_Y_MOTOR_PHY_END_ANGLE=12 "
    "CONFIG_Y_MOTOR_MAX_SPEED=1000 CONFIG_Y_MOTOR_DIRECTION=-1 CONFIG_Y_MOTOR_GPIO_A=20 "
    "CONFIG_Y_MOTOR_GPIO_B=21 CONFIG_Y_MOTOR_GPIO_C=22 CONFIG_Y_MOTOR_GPIO_D=23";

const unsigned kWords[] = {MOTOR_IOC_GET_INFO, MOTOR_IOC_GET_STATE, MOTOR_IOC_SET_LIMIT,
                           MOTOR_IOC_ACTION,   MOTOR_IOC_DUMP,      MOTOR_IOC_GET_RUN_TIME};
constexpr long kDocumented[] = {0, -14, -16, -22, -25, -515};
constexpr size_t kRecord = 16;

const char *const kNodes[2] = {"x-motor", "y-motor"};
int handles[2] = {-1, -1};

// About 2200 steps a second of both motors, and as many again to bring them back: a
// budget stays well inside libFuzzer's ten seconds of real time even on a busy machine.
constexpr int64_t kInputBudgetNs = 2'000'000'000;
constexpr unsigned kInputBudgetMs = kInputBudgetNs / 1'000'000;

// Shared by the command thread and the budget's keeper.
std::atomic<int64_t> input_deadline{0};  // virtual ns at which the running input is stopped
std::atomic<bool> input_running{false};
std::atomic<bool> budget_spent{false};     // the keeper stopped the running input
std::atomic<bool> keeper_stopping{false};  // its stops have not all returned yet
int keeper_handles[2] = {-1, -1};          // its own: the input closes and reopens the others

[[noreturn]] void fail(const char *what, unsigned cmd, long result) {
  std::fprintf(stderr, "ioctl_fuzzer: %s (command 0x%08x, result %ld)\n", what, cmd, result);
  std::abort();
}

void check(bool ok, const char *what, unsigned cmd = 0, long result = 0) {
  if (!ok) fail(what, cmd, result);
}

// Bytes of the input, read front to back; zeros once it is used up.
struct Input {
  const uint8_t *data;
  size_t size;
  uint8_t byte() {
    if (!size) return 0;
    --size;
    return *data++;
  }
  uint16_t half() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t word() { return half() | static_cast<uint32_t>(half()) << 16; }
};

bool zero(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i]) return false;
  return true;
}

// What a successful query wrote: reserved bytes zero, flags 0 or 1.
void check_reply(unsigned cmd, const uint8_t *reply) {
  switch (cmd) {
    case MOTOR_IOC_GET_INFO: {
      motor_info info;
      std::memcpy(&info, reply, sizeof info);
      check(zero(info.reserved, sizeof info.reserved), "info reserved bytes", cmd);
      check(info.forward_direction == 1 || info.forward_direction == -1, "info direction", cmd);
      break;
    }
    case MOTOR_IOC_GET_STATE: {
      motor_state state;
      std::memcpy(&state, reply, sizeof state);
      check(zero(state.reserved, sizeof state.reserved), "state reserved bytes", cmd);
      check(state.is_rotating == 0 || state.is_rotating == 1, "is_rotating not 0 or 1", cmd);
      check(state.is_calibrating == 0 || state.is_calibrating == 1, "is_calibrating not 0 or 1",
            cmd);
      check(state.direction >= -1 && state.direction <= 1, "direction out of range", cmd);
      break;
    }
    case MOTOR_IOC_GET_RUN_TIME: {
      motor_run_time run_time;
      std::memcpy(&run_time, reply, sizeof run_time);
      check(zero(run_time.reserved, sizeof run_time.reserved), "run time reserved bytes", cmd);
      break;
    }
    default:
      break;
  }
}

// An action the input shaped: a type from one below the known ones to a few above,
// and a speed of 0 (the top rate) or at least 5 degrees a second, so that no move over
// the short ranges outlasts a few seconds of virtual time. Everything else about it is
// the input's.
void shape_action(uint8_t *record) {
  motor_action action;
  std::memcpy(&action, record, sizeof action);
  action.type = static_cast<int32_t>(static_cast<uint32_t>(action.type) % 9) - 1;
  if (action.speed) action.speed = static_cast<uint16_t>(50 + action.speed % 1000);
  std::memcpy(record, &action, sizeof action);
}

void one_ioctl(Input &in) {
  alignas(8) static uint8_t buffer[64];
  const uint8_t op = in.byte();
  const int node = op & 1;
  unsigned cmd = kWords[(op >> 1) % 6];
  switch ((op >> 4) % 4) {
    case 1:
      cmd = in.word();
      break;  // any word
    case 2:
      cmd = (cmd & ~(0x3fffu << 16)) | (in.half() & 0x3fffu) << 16;
      break;  // size
    default:
      break;
  }
  for (uint8_t &b : buffer) b = 0xa5;
  for (size_t i = 0; i < kRecord; ++i) buffer[i] = in.byte();
  if (cmd == MOTOR_IOC_ACTION) shape_action(buffer);
  void *arg = buffer;
  const bool null = (op >> 6) == 1;
  const bool poisoned = (op >> 6) == 2;
  if (null) arg = nullptr;
  const size_t good = in.byte() % kRecord;
  if (poisoned) kernel::poison(buffer + good, sizeof buffer - good);
  const long result = tp_sim_ioctl(handles[node], cmd, arg);
  kernel::unpoison_all();
  bool documented = false;
  for (long code : kDocumented) documented |= result == code;
  check(documented, "a result the driver does not document", cmd, result);
  if ((null || poisoned) && result == 0)
    check(cmd == MOTOR_IOC_DUMP, "a bad caller buffer was accepted", cmd, result);
  if (result == 0 && !null && !poisoned) check_reply(cmd, buffer);
}

long act(int handle, int type, int flags, int16_t value) {
  motor_action action{};
  action.type = type;
  action.flags = flags;
  action.value = value;
  return tp_sim_ioctl(handle, MOTOR_IOC_ACTION, &action);
}

// The budget's keeper, for the life of the process.
[[noreturn]] void keep_budget() {
  tp_sim_command_thread();
  for (;;) {
    const int64_t now = kernel::clock_now_ns();
    const int64_t deadline = input_deadline;
    if (now < deadline) {
      tp_sim_sleep_ms(static_cast<unsigned>((deadline - now + 999'999) / 1'000'000));
      continue;
    }
    if (input_running && !budget_spent) {
      keeper_stopping = true;
      budget_spent = true;
      for (int handle : keeper_handles) {
        const long stopped = act(handle, MOTOR_ACTION_STOP, 0, 0);
        check(stopped == 0 || stopped == -16, "budget stop refused", MOTOR_IOC_ACTION, stopped);
      }
      keeper_stopping = false;
    }
    // The next input's deadline lies a whole budget after it starts: waking once a budget
    // never sleeps past it.
    tp_sim_sleep_ms(kInputBudgetMs);
  }
}

// Ends what the input started and brings both motors back to the common start: the
// module's stop ends the running move and every one queued before it returns.
void settle_and_check() {
  for (int handle : handles) {
    const long stopped = act(handle, MOTOR_ACTION_STOP, 0, 0);
    check(stopped == 0 || stopped == -16, "stop refused", MOTOR_IOC_ACTION, stopped);
  }
  tp_sim_settle();
  for (int motor = 0; motor < 2; ++motor) {
    tp_peek state{};
    check(tp_peek_motor(motor, &state) == 0, "motor vanished");
    check(state.is_rotating == 0 && state.is_calibrating == 0, "still moving after settling");
    check(state.request_pending == 0 && state.timer_active == 0, "request left after settling");
  }
  const kernel::Holdings held = kernel::holdings();
  check(held.armed_timers == 0, "a timer left armed");
  check(held.busy_works == 0, "work left queued");
  check(held.requested_lines == 0, "lines left requested");
  check(kernel::take_warnings().empty(), "the kernel saw misuse");
  for (int handle : handles) {
    motor_limit whole{};
    check(tp_sim_ioctl(handle, MOTOR_IOC_SET_LIMIT, &whole) == 0, "limits not restored");
    check(act(handle, MOTOR_ACTION_ABS_MOVE, MOTOR_FLAG_WAIT | MOTOR_FLAG_PHY_RANGE, 0) == 0,
          "return to 0 refused");
  }
  tp_sim_settle();
  kernel::take_log();
  kernel::discard_line_writes();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  tp_sim_set_clock(TP_SIM_VIRTUAL);
  tp_sim_command_thread();
  const int loaded = tp_sim_load(kParams);
  for (const kernel::LogLine &line : kernel::take_log()) std::fputs(line.text.c_str(), stderr);
  check(loaded == 0, "the simulated module did not load", 0, loaded);
  for (int node = 0; node < 2; ++node) {
    handles[node] = tp_sim_open(kNodes[node], O_RDONLY);
    keeper_handles[node] = tp_sim_open(kNodes[node], O_RDONLY);
    check(handles[node] >= 0 && keeper_handles[node] >= 0, "a node did not open");
  }
  std::thread(keep_budget).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  budget_spent = false;
  input_deadline = kernel::clock_now_ns() + kInputBudgetNs;
  input_running = true;
  for (int op = 0; in.size && op < 32 && !budget_spent; ++op) {
    const uint8_t what = in.byte();
    if (what < 0xe0) {
      one_ioctl(in);
    } else if (what < 0xf8) {
      tp_sim_sleep_ms(in.byte() * 4u);  // up to about a second of virtual time
    } else {
      const int node = what & 1;  // close and reopen: the release idles the lines
      check(tp_sim_close(handles[node]) == 0, "close failed");
      handles[node] = tp_sim_open(kNodes[node], O_RDONLY);
      check(handles[node] >= 0, "a node did not reopen");
    }
  }
  input_running = false;
  while (keeper_stopping) tp_sim_sleep_ms(1);
  settle_and_check();
  return 0;
}
