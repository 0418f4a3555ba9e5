// log.cpp: printk with its level, the warnings the real kernel would print for misuse,
// and the faults a test arms.
//
// Lock: one mutex for the log, the warnings and the fault table; nothing else is
// called while it is held.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

struct Log {
  std::mutex lock;
  std::vector<LogLine> lines;
  std::vector<std::string> warnings;
  int fault_skip[TP_FAULT_SITES];
  bool fault_armed[TP_FAULT_SITES];
};

Log &log() {
  static Log *instance = new Log();
  return *instance;
}

thread_local bool t_in_irq = false;
thread_local int t_atomic = 0;

}  // namespace

bool in_irq() { return t_in_irq; }
void set_in_irq(bool value) { t_in_irq = value; }
void enter_atomic() { ++t_atomic; }
void leave_atomic() { --t_atomic; }

void warn(const char *what) {
  std::lock_guard guard(log().lock);
  log().warnings.emplace_back(what);
}

void might_sleep(const char *what) {
  if (t_in_irq || t_atomic > 0) warn(what);
}

std::vector<LogLine> take_log() {
  std::lock_guard guard(log().lock);
  return std::exchange(log().lines, {});
}

std::vector<std::string> take_warnings() {
  std::lock_guard guard(log().lock);
  return std::exchange(log().warnings, {});
}

void arm_fault(tp_fault_site site, int skip) {
  std::lock_guard guard(log().lock);
  log().fault_armed[site] = true;
  log().fault_skip[site] = skip;
}

void clear_faults() {
  std::lock_guard guard(log().lock);
  for (bool &armed : log().fault_armed) armed = false;
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" int tp_fault_hit(tp_fault_site site) {
  std::lock_guard guard(log().lock);
  if (!log().fault_armed[site]) return 0;
  if (log().fault_skip[site] > 0) {
    --log().fault_skip[site];
    return 0;
  }
  log().fault_armed[site] = false;
  return 1;
}

extern "C" int printk(const char *fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  int level = -1;
  const char *body = text;
  if (text[0] == '\001' && text[1] >= '0' && text[1] <= '7') {
    level = text[1] - '0';
    body = text + 2;
  }
  std::lock_guard guard(log().lock);
  log().lines.push_back({level, body});
  return length;
}
