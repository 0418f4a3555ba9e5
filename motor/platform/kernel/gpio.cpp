// gpio.cpp: GPIO lines that remember every level written, with the time of the write.
//
// A request of several lines is all or nothing: a line that is already requested, or
// held by another driver, fails the request and leaves none of the array requested.
// A granted request makes each line an output at the initial level its flags ask for,
// as the real kernel does; the write log holds only what gpio_set_value wrote.
// Writing a line nobody requested works, as on the real kernel, and is marked so; it is
// also misuse (the line may belong to another driver) and recorded as a warning.
// Looking a line up by number (gpio_to_desc, and gpio_set_value, which does so first) or
// requesting one takes gpiolib's locks, which sleep on a real-time kernel: in atomic
// context (a timer handler, a raw spinlock held, interrupts masked) that is misuse. A line
// a test says can sleep warns on every write, as gpiolib does.
// The write log keeps the last kLogWrites writes and a count per line since it was last
// drained, so a long run that nobody drains stays bounded; draining a log that dropped
// writes records a warning, which fails the test that reads it.
//
// Lock: one mutex for the lines and the write log; the clock is read before taking it.
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

constexpr unsigned kLines = 1024;
constexpr size_t kLogWrites = 4096;
constexpr unsigned long kInitHigh = 1 << 1;  // GPIOF_INIT_HIGH of <linux/gpio.h>

struct Line {
  int level = -1;
  bool requested = false;
};

struct Gpio {
  std::mutex lock;
  std::map<unsigned, Line> lines;
  std::set<unsigned> claimed;
  std::set<unsigned> sleeping;
  std::deque<LineWrite> writes;
  std::map<unsigned, long> counts;
  long dropped = 0;
};

Gpio &lines() {
  static Gpio *instance = new Gpio();
  return *instance;
}

// One descriptor per line number, at a fixed address.
gpio_desc *descriptors() {
  static gpio_desc *table = [] {
    auto *descs = new gpio_desc[kLines];
    for (unsigned i = 0; i < kLines; ++i) descs[i].tp_line = i;
    return descs;
  }();
  return table;
}

void write_line(unsigned line, int value, const char *caller) {
  const int64_t now = clock_now_ns();
  const int level = value ? 1 : 0;
  Gpio &g = lines();
  std::lock_guard guard(g.lock);
  if (line >= kLines) {
    warn((std::string(caller) + " on an invalid line").c_str());
    return;
  }
  Line &state = g.lines[line];
  if (!state.requested) warn((std::string(caller) + " on a line that is not requested").c_str());
  state.level = level;
  g.writes.push_back({now, line, level, state.requested});
  ++g.counts[line];
  if (g.writes.size() > kLogWrites) {
    g.writes.pop_front();
    ++g.dropped;
  }
}

}  // namespace

std::vector<LineWrite> take_line_writes() {
  Gpio &g = lines();
  std::lock_guard guard(g.lock);
  if (g.dropped)
    warn(("the GPIO write log was read after dropping " + std::to_string(g.dropped) + " writes")
             .c_str());
  std::vector<LineWrite> taken(g.writes.begin(), g.writes.end());
  g.writes.clear();
  g.counts.clear();
  g.dropped = 0;
  return taken;
}

long line_writes(unsigned line) {
  std::lock_guard guard(lines().lock);
  auto found = lines().counts.find(line);
  return found == lines().counts.end() ? 0 : found->second;
}

void discard_line_writes() {
  Gpio &g = lines();
  std::lock_guard guard(g.lock);
  g.writes.clear();
  g.counts.clear();
  g.dropped = 0;
}

int line_level(unsigned line) {
  std::lock_guard guard(lines().lock);
  auto found = lines().lines.find(line);
  return found == lines().lines.end() ? -1 : found->second.level;
}

int requested_lines() {
  std::lock_guard guard(lines().lock);
  int count = 0;
  for (const auto &[number, line] : lines().lines) count += line.requested;
  return count;
}

void claim_line(unsigned line) {
  std::lock_guard guard(lines().lock);
  lines().claimed.insert(line);
}

void make_line_sleep(unsigned line) {
  std::lock_guard guard(lines().lock);
  lines().sleeping.insert(line);
}

void release_claims() {
  std::lock_guard guard(lines().lock);
  lines().claimed.clear();
  lines().sleeping.clear();
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" int gpio_request_array(const struct gpio *array, size_t num) {
  might_sleep("gpio_request_array in atomic context");
  Gpio &g = lines();
  std::lock_guard guard(g.lock);
  for (size_t i = 0; i < num; ++i) {
    const unsigned line = array[i].gpio;
    const bool taken = line < kLines && (g.claimed.count(line) || g.lines[line].requested);
    if (line >= kLines || taken) {
      for (size_t j = 0; j < i; ++j) g.lines[array[j].gpio].requested = false;
      return line >= kLines ? -EINVAL : -EBUSY;
    }
    g.lines[line].requested = true;
  }
  for (size_t i = 0; i < num; ++i)
    g.lines[array[i].gpio].level = array[i].flags & kInitHigh ? 1 : 0;
  return 0;
}

extern "C" void gpio_free_array(const struct gpio *array, size_t num) {
  might_sleep("gpio_free_array in atomic context");
  Gpio &g = lines();
  std::lock_guard guard(g.lock);
  for (size_t i = 0; i < num; ++i) {
    Line &line = g.lines[array[i].gpio];
    if (!line.requested) warn("gpio_free of a line that is not requested");
    line.requested = false;
  }
}

extern "C" void gpio_set_value(unsigned int line, int value) {
  might_sleep("gpio_set_value in atomic context: it looks the line up");
  write_line(line, value, "gpio_set_value");
}

extern "C" struct gpio_desc *gpio_to_desc(unsigned int line) {
  might_sleep("gpio_to_desc in atomic context");
  return line < kLines ? &descriptors()[line] : nullptr;
}

extern "C" void gpiod_set_raw_value(struct gpio_desc *desc, int value) {
  if (!desc) {
    warn("gpiod_set_raw_value without a descriptor");
    return;
  }
  if (gpiod_cansleep(desc)) warn("gpiod_set_raw_value on a line that can sleep");
  write_line(desc->tp_line, value, "gpiod_set_raw_value");
}

extern "C" int gpiod_cansleep(const struct gpio_desc *desc) {
  std::lock_guard guard(lines().lock);
  return desc && lines().sleeping.count(desc->tp_line) ? 1 : 0;
}
