// kernel_control.h: what tests and the simulator use to drive and watch the test kernel.
//
// The test kernel is one per process. Its clock runs in one of three modes: free
// (virtual time that jumps to the next expiry or wake-up once every worker and every
// joined thread is blocked, so a move of thousands of steps takes milliseconds, every
// period is exact and a run depends on its commands alone), stepped (virtual time that moves only
// when the test fires the next timer expiry) and real time (for interactive use).
#ifndef TILTPAN_PLATFORM_KERNEL_CONTROL_H
#define TILTPAN_PLATFORM_KERNEL_CONTROL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel_api.h"

namespace tiltpan::platform {

// --- log: printk lines with their level (-1: no level given) and kernel warnings ---
struct LogLine {
  int level;
  std::string text;
};
std::vector<LogLine> take_log();
std::vector<std::string> take_warnings();

// --- faults: make the next call at a site fail (after `skip` calls that succeed) ---
void arm_fault(tp_fault_site site, int skip = 0);
void clear_faults();

// --- clock and timers ---
enum class ClockMode { free_running, stepped, real_time };
// The calling thread takes part in virtual time: while it runs outside the kernel's
// blocking calls, free-running time stands still (a command thread between commands).
void join_timeline();
void leave_timeline();
void set_clock_mode(ClockMode mode);
int64_t clock_now_ns();
// Stepped mode: waits until a timer is armed or a thread that steps from process context
// waits in cond_resched, then fires the earliest expiry, or else lets that thread make
// its next step and returns once it waits again. False when neither came within a
// generous real-time bound.
bool step_expiry();
int armed_timers();
// Called after each expiry handler, while timer handlers are still excluded; period_ns
// is the distance to the next expiry, 0 when the timer was not re-armed.
using ExpiryObserver = void (*)(void *context, const hrtimer *timer, int64_t now_ns,
                                int64_t period_ns);
void set_expiry_observer(ExpiryObserver observer, void *context);

// Sets hrtimer_resolution, the granularity the module reads at load.
void set_timer_resolution(unsigned ns);

// --- work queue ---
void wait_work_idle();
int busy_works();
// Works queued on the ordinary system queue (system_wq) since the last call.
int take_ordinary_queue_uses();

// --- GPIO lines ---
// A write to a line nobody requested (or an invalid one) is logged, marked so and also
// recorded as a warning: the module must write only lines it holds. So is a line looked up
// (gpio_to_desc, or gpio_set_value, which looks it up) or requested in atomic context, and
// any write to a line that can sleep.
struct LineWrite {
  int64_t ns;
  unsigned line;
  int level;
  bool requested;
};
// The writes since the last drain, oldest first: at most the last 4096. Draining after
// older ones were dropped records a kernel warning, so a test cannot miss them silently.
std::vector<LineWrite> take_line_writes();
long line_writes(unsigned line);  // writes to the line since the last drain, dropped or not
void discard_line_writes();       // empties the log without reading it
int line_level(unsigned line);    // -1 when never written
int requested_lines();
void claim_line(unsigned line);       // held by another driver from now on
void make_line_sleep(unsigned line);  // on a chip that can sleep from now on
void release_claims();                // no line is held by another driver or sleeps

// --- character devices ---
void hold_region(unsigned major, unsigned minor);  // held by another driver
void release_held_regions();
bool find_node(const std::string &name, uint32_t *dev);
std::vector<std::string> node_names();
// Opens like the VFS: the result of the driver's open, with *out set on success.
int open_device(uint32_t dev, unsigned f_mode, file **out);
long ioctl_file(file *filp, unsigned cmd, unsigned long arg);
// The same call from a 32-bit program on a 64-bit kernel: -ENOTTY without a compat entry.
long compat_ioctl_file(file *filp, unsigned cmd, unsigned long arg);
int release_file(file *filp);

// --- memory ---
void poison(const void *start, size_t size);  // user copies fail from there
void unpoison_all();

// --- module parameters and information ---
// Sets a registered parameter from its text; false for an unknown name or bad text.
bool set_param(const std::string &name, const std::string &text, std::string *error);
bool param_perm(const std::string &name, unsigned *perm, std::string *type);
std::vector<std::string> param_names();
void reset_params();
std::string module_info(const std::string &tag);

// --- command threads that act at exact virtual times ---
// Runs each body on a thread of its own that takes part in virtual time from its
// creation: time moves only once every one of them waits in the kernel, so what they
// do happens at the same virtual instants on every run. Returns when all have ended.
void run_command_threads(const std::vector<std::function<void()>> &bodies);

// --- tasks: a fatal signal (SIGKILL) for a thread that may be waiting in the kernel ---
task_struct *current_task();  // the calling thread's, valid while the thread lives
void send_fatal_signal(task_struct *task);

// What the module holds now; all zero after a clean unload.
struct Holdings {
  int regions, cdevs, classes, nodes, allocations, requested_lines, armed_timers, busy_works;
  bool operator==(const Holdings &) const = default;
};
Holdings holdings();

}  // namespace tiltpan::platform

#endif  // TILTPAN_PLATFORM_KERNEL_CONTROL_H
