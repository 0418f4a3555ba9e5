// loader.cpp: loading the module's shared object into the test kernel, and the
// user-space side of its device nodes.
//
// Each load opens a fresh copy of the module (dlopen of a library nobody else holds),
// so its data starts zero or at its initial values exactly as a kernel load would; the
// parameters register themselves as the copy opens and are set before its init runs.
// After the exit the copy is closed, and a later load starts from scratch.
//
// Lock: one mutex for the loaded copy and the handle table; never held while the
// module's code runs, except for init and exit, which run alone.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "../kernel_control.h"
#include "peek.h"
#include "sim.h"

using namespace tiltpan::platform;

namespace {

struct Loader {
  std::mutex lock;
  void *handle = nullptr;
  bool initialised = false;
  std::vector<file *> files;
  std::mutex observer_lock;  // the observer's fields, for steps from process context
  void (*step_observer)(void *, const tp_sim_step *) = nullptr;
  void *step_context = nullptr;
  int (*process_steps[2])(void *) = {nullptr, nullptr};  // the module's, hooked
};

Loader &loader() {
  static Loader *instance = new Loader();
  return *instance;
}

const char *module_path() {
  const char *path = getenv("TILTPAN_SIM_MODULE");
  return path && *path ? path : TILTPAN_SIM_MODULE_PATH;
}

void close_copy_locked(Loader &l) {
  dlclose(l.handle);
  l.handle = nullptr;
  l.initialised = false;
  reset_params();
}

// The step of `motor` that has just run, to the observer; the caller keeps the observer.
void report_step(const Loader &l, int motor, int64_t now_ns, int64_t period_ns, int process) {
  tp_sim_step step{};
  step.motor = motor;
  tp_peek state{};
  if (step.motor < 0 || tp_peek_motor(step.motor, &state) != 0) return;
  step.time_ns = now_ns;
  step.period_ns = period_ns;
  step.freq = state.curr_freq;
  step.ramp_state = state.ramp_state;
  step.accel_index = state.accel_index;
  step.steps = state.steps;
  step.process = process;
  l.step_observer(l.step_context, &step);
}

void observe_expiry(void *context, const hrtimer *timer, int64_t now_ns, int64_t period_ns) {
  report_step(*static_cast<Loader *>(context), tp_peek_timer_motor(timer), now_ns, period_ns, 0);
}

// In place of the step function of a motor that steps from process context: the step,
// then its report, with the period its rate asks for next.
int observed_process_step(void *context) {
  Loader &l = loader();
  const int motor = tp_peek_step_motor(context);
  const int again = l.process_steps[motor](context);
  std::lock_guard guard(l.observer_lock);
  if (!l.step_observer) return again;
  tp_peek state{};
  int64_t period = 0;
  if (again == 1 && tp_peek_motor(motor, &state) == 0 && state.curr_freq > 0)
    period = 1000000000 / state.curr_freq;
  report_step(l, motor, clock_now_ns(), period, 1);
  return again;
}

}  // namespace

extern "C" void tp_sim_set_clock(enum tp_sim_clock mode) {
  set_clock_mode(mode == TP_SIM_REAL_TIME ? ClockMode::real_time : ClockMode::free_running);
}

extern "C" void tp_sim_set_timer_resolution(unsigned int ns) { set_timer_resolution(ns); }

extern "C" void tp_sim_command_thread(void) { join_timeline(); }

extern "C" int tp_sim_prepare(const char *params) {
  Loader &l = loader();
  std::lock_guard guard(l.lock);
  if (l.handle) return -EEXIST;
  reset_params();
  l.handle = dlopen(module_path(), RTLD_NOW | RTLD_LOCAL);
  if (!l.handle) {
    printk("tiltpan: cannot open %s: %s\n", module_path(), dlerror());
    return -ENOENT;
  }
  std::istringstream words(params ? params : "");
  std::string word;
  while (words >> word) {
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string text = equals == std::string::npos ? "" : word.substr(equals + 1);
    std::string error;
    if (set_param(name, text, &error)) continue;
    if (error.rfind("unknown", 0) == 0) {
      printk("\0014tiltpan: unknown parameter '%s' ignored\n", name.c_str());
      continue;
    }
    printk("\0013tiltpan: %s\n", error.c_str());
    close_copy_locked(l);
    return -EINVAL;
  }
  return 0;
}

extern "C" int tp_sim_init(void) {
  Loader &l = loader();
  std::lock_guard guard(l.lock);
  if (!l.handle) return -ENOENT;
  if (l.initialised) return -EEXIST;
  auto *init = static_cast<int (*const *)(void)>(dlsym(l.handle, "tp_module_init"));
  const int result = init ? (*init)() : -ENOEXEC;
  if (result != 0) {
    close_copy_locked(l);
    return result;
  }
  l.initialised = true;
  tp_peek_hook_process_steps(observed_process_step, l.process_steps);
  return 0;
}

extern "C" int tp_sim_load(const char *params) {
  const int prepared = tp_sim_prepare(params);
  return prepared != 0 ? prepared : tp_sim_init();
}

extern "C" int tp_sim_unload(void) {
  Loader &l = loader();
  std::lock_guard guard(l.lock);
  if (!l.initialised) return -ENOENT;
  for (file *opened : l.files)
    if (opened) return -EBUSY;
  auto *exit = static_cast<void (*const *)(void)>(dlsym(l.handle, "tp_module_exit"));
  if (exit) (*exit)();
  close_copy_locked(l);
  return 0;
}

extern "C" int tp_sim_loaded(void) {
  std::lock_guard guard(loader().lock);
  return loader().initialised;
}

extern "C" void *tp_sim_symbol(const char *name) {
  // Read without the lock: callers use it only while the copy stays loaded.
  void *handle = loader().handle;
  return handle ? dlsym(handle, name) : nullptr;
}

extern "C" int tp_sim_open(const char *node, int flags) {
  uint32_t dev;
  if (!find_node(node, &dev)) return -ENOENT;
  unsigned f_mode = 0;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      f_mode = TP_FMODE_READ;
      break;
    case O_WRONLY:
      f_mode = TP_FMODE_WRITE;
      break;
    default:
      f_mode = TP_FMODE_READ | TP_FMODE_WRITE;
      break;
  }
  file *opened = nullptr;
  const int result = open_device(dev, f_mode, &opened);
  if (result != 0) return result;
  Loader &l = loader();
  std::lock_guard guard(l.lock);
  for (size_t i = 0; i < l.files.size(); ++i) {
    if (!l.files[i]) {
      l.files[i] = opened;
      return static_cast<int>(i);
    }
  }
  l.files.push_back(opened);
  return static_cast<int>(l.files.size() - 1);
}

static file *file_of(int handle) {
  Loader &l = loader();
  std::lock_guard guard(l.lock);
  if (handle < 0 || static_cast<size_t>(handle) >= l.files.size()) return nullptr;
  return l.files[handle];
}

extern "C" long tp_sim_ioctl(int handle, unsigned int cmd, void *arg) {
  file *opened = file_of(handle);
  if (!opened) return -EBADF;
  return ioctl_file(opened, cmd, reinterpret_cast<unsigned long>(arg));
}

extern "C" int tp_sim_close(int handle) {
  file *opened = file_of(handle);
  if (!opened) return -EBADF;
  const int result = release_file(opened);
  std::lock_guard guard(loader().lock);
  loader().files[handle] = nullptr;
  return result;
}

extern "C" void tp_sim_sleep_ms(unsigned int ms) { msleep(ms); }

extern "C" void tp_sim_settle(void) { wait_work_idle(); }

extern "C" void tp_sim_take_log(void (*sink)(void *, int, const char *), void *context) {
  for (const LogLine &line : take_log()) sink(context, line.level, line.text.c_str());
}

extern "C" void tp_sim_observe_steps(void (*observer)(void *, const tp_sim_step *), void *context) {
  Loader &l = loader();
  set_expiry_observer(nullptr, nullptr);
  {
    std::lock_guard guard(l.observer_lock);
    l.step_observer = observer;
    l.step_context = context;
  }
  if (observer) set_expiry_observer(observe_expiry, &l);
}
