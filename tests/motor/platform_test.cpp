// The test kernel's own checks: what it records as misuse, and how its interrupt masking,
// spinlocks, work queues and timer resolution behave. The module's suites rely on these
// to fail where a real kernel would warn or race.
#include <atomic>

#include "motor/platform/kernel_control.h"
#include "tests/motor/sim_fixture.h"

namespace tiltpan::test {
namespace {

using Warnings = std::vector<std::string>;

TEST(TestKernel, WritingALineNobodyHoldsIsMisuse) {
  kernel::take_warnings();
  kernel::discard_line_writes();
  const gpio held[] = {{40, 0, "held"}};  // an output, initially low
  ASSERT_EQ(gpio_request_array(held, 1), 0);
  gpio_set_value(40, 1);
  EXPECT_EQ(kernel::take_warnings(), Warnings{});
  gpio_free_array(held, 1);
  gpio_set_value(40, 0);
  gpio_set_value(41, 1);
  gpio_set_value(5000, 1);
  EXPECT_EQ(kernel::take_warnings(), (Warnings{"gpio_set_value on a line that is not requested",
                                               "gpio_set_value on a line that is not requested",
                                               "gpio_set_value on an invalid line"}));
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), 3u);  // the invalid line has no level to record
  EXPECT_TRUE(writes[0].requested);
  EXPECT_FALSE(writes[1].requested);
  EXPECT_FALSE(writes[2].requested);
}

TEST(TestKernel, SpinlockMisuseIsRecorded) {
  kernel::take_warnings();
  raw_spinlock_t lock;
  tp_raw_spin_lock_init(&lock);
  tp_raw_spin_lock(&lock);
  tp_raw_spin_lock(&lock);  // a second take on one CPU would spin for ever
  msleep(1);                // sleeping while atomic
  tp_raw_spin_unlock(&lock);
  EXPECT_EQ(kernel::take_warnings(),
            (Warnings{"raw_spin_lock recursion on one CPU", "msleep in interrupt context"}));
  const unsigned long flags = tp_irq_save();
  msleep(1);  // also with interrupts masked
  tp_irq_restore(flags);
  msleep(1);  // and not once both are given back
  EXPECT_EQ(kernel::take_warnings(), Warnings{"msleep in interrupt context"});
}

// Calls that may sleep on a real-time kernel: each is misuse in a timer handler, under a
// raw spinlock and with interrupts masked, and fine in plain process context.
struct SleepingCall {
  const char *warning;
  void (*call)();
};

const SleepingCall kSleepingCalls[] = {
    {"gpio_to_desc in atomic context", [] { gpio_to_desc(41); }},
    {"gpio_set_value in atomic context: it looks the line up", [] { gpio_set_value(41, 1); }},
    {"gpio_request_array in atomic context",
     [] {
       const gpio invalid[] = {{5000, 0, "invalid"}};  // refused, so nothing is held after
       gpio_request_array(invalid, 1);
     }},
    {"mutex_lock in interrupt context",
     [] {
       static mutex lock;
       mutex_init(&lock);
       mutex_lock(&lock);
       mutex_unlock(&lock);
     }},
    {"msleep in interrupt context", [] { msleep(0); }},
    {"kzalloc in atomic context", [] { kfree(kzalloc(8, 0)); }},
};

const SleepingCall *g_sleeping_call;

enum hrtimer_restart make_sleeping_call(hrtimer *) {
  g_sleeping_call->call();
  return HRTIMER_NORESTART;
}

TEST(TestKernel, WhatMaySleepIsMisuseInAtomicContext) {
  static hrtimer timer;
  raw_spinlock_t lock;
  tp_raw_spin_lock_init(&lock);
  const gpio held[] = {{41, 0, "held"}};  // a line written through gpio_set_value's lookup
  ASSERT_EQ(gpio_request_array(held, 1), 0);
  for (const SleepingCall &c : kSleepingCalls) {
    SCOPED_TRACE(c.warning);
    g_sleeping_call = &c;
    kernel::take_warnings();
    c.call();  // process context
    EXPECT_EQ(kernel::take_warnings(), Warnings{});

    kernel::set_clock_mode(kernel::ClockMode::stepped);
    hrtimer_init(&timer, 1, HRTIMER_MODE_REL_HARD);
    timer.function = make_sleeping_call;
    hrtimer_start(&timer, 0, HRTIMER_MODE_REL_HARD);
    ASSERT_TRUE(kernel::step_expiry());
    kernel::set_clock_mode(kernel::ClockMode::free_running);
    EXPECT_EQ(kernel::take_warnings(), Warnings{c.warning}) << "in a timer handler";

    const unsigned long flags = tp_irq_save();
    tp_raw_spin_lock(&lock);
    c.call();
    tp_raw_spin_unlock(&lock);
    c.call();
    tp_irq_restore(flags);
    EXPECT_EQ(kernel::take_warnings(), (Warnings{c.warning, c.warning}))
        << "under a raw spinlock, then with interrupts masked";
  }
  gpio_free_array(held, 1);
  kernel::discard_line_writes();
}

TEST(TestKernel, DescriptorsWriteWithoutALookupAndALineThatCanSleepWarns) {
  kernel::take_warnings();
  kernel::discard_line_writes();
  const gpio held[] = {{43, 0, "held"}, {44, 0, "held"}};
  ASSERT_EQ(gpio_request_array(held, 2), 0);
  gpio_desc *plain = gpio_to_desc(43);
  gpio_desc *sleeping = gpio_to_desc(44);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(gpio_to_desc(5000), nullptr);
  kernel::make_line_sleep(44);
  EXPECT_EQ(gpiod_cansleep(plain), 0);
  EXPECT_NE(gpiod_cansleep(sleeping), 0);

  const unsigned long flags = tp_irq_save();
  gpiod_set_raw_value(plain, 1);  // no lookup: fine in atomic context
  tp_irq_restore(flags);
  EXPECT_EQ(kernel::take_warnings(), Warnings{});
  gpiod_set_raw_value(sleeping, 1);
  EXPECT_EQ(kernel::take_warnings(), Warnings{"gpiod_set_raw_value on a line that can sleep"});
  const auto writes = kernel::take_line_writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].line, 43u);
  EXPECT_EQ(kernel::line_level(43), 1);

  kernel::release_claims();  // no line sleeps any more
  EXPECT_EQ(gpiod_cansleep(sleeping), 0);
  gpio_free_array(held, 2);
  gpiod_set_raw_value(plain, 0);
  EXPECT_EQ(kernel::take_warnings(),
            Warnings{"gpiod_set_raw_value on a line that is not requested"});
  kernel::discard_line_writes();
}

// A timer whose handler takes a spinlock that the test holds with interrupts masked.
struct Contended {
  hrtimer timer;
  raw_spinlock_t lock;
  std::atomic<int> ran{0};
};
Contended *g_contended;

enum hrtimer_restart take_lock(hrtimer *) {
  tp_raw_spin_lock(&g_contended->lock);
  g_contended->ran.fetch_add(1);
  tp_raw_spin_unlock(&g_contended->lock);
  return HRTIMER_NORESTART;
}

TEST(TestKernel, MaskingKeepsHandlersOffTheOwnCpuOnlyAndASpinlockExcludesThem) {
  kernel::take_warnings();
  static Contended contended;
  contended.ran = 0;
  g_contended = &contended;
  tp_raw_spin_lock_init(&contended.lock);
  hrtimer_init(&contended.timer, 1, HRTIMER_MODE_REL_HARD);  // 1: the monotonic clock
  contended.timer.function = take_lock;
  hrtimer_start(&contended.timer, 0, HRTIMER_MODE_REL_HARD);

  // Interrupts masked here do not stop the expiry on another thread.
  unsigned long flags = tp_irq_save();
  std::thread other([] { msleep(1); });
  other.join();
  tp_irq_restore(flags);
  EXPECT_EQ(contended.ran.load(), 1);

  // The spinlock does: the handler waits until it is given back.
  hrtimer_start(&contended.timer, 0, HRTIMER_MODE_REL_HARD);
  flags = tp_irq_save();
  tp_raw_spin_lock(&contended.lock);
  std::thread sleeper([] { msleep(1); });
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(contended.ran.load(), 1);
  tp_raw_spin_unlock(&contended.lock);
  tp_irq_restore(flags);
  sleeper.join();
  EXPECT_EQ(contended.ran.load(), 2);
  EXPECT_EQ(kernel::take_warnings(), Warnings{});

  // Taken with interrupts on, a lock the handler takes would deadlock on one CPU.
  tp_raw_spin_lock(&contended.lock);
  tp_raw_spin_unlock(&contended.lock);
  EXPECT_EQ(kernel::take_warnings(),
            Warnings{"raw spinlock taken in interrupt context and with interrupts on"});
}

void count_run(work_struct *) {}

TEST(TestKernel, OnlyTheOrdinaryQueueIsCounted) {
  kernel::take_ordinary_queue_uses();
  static work_struct work;
  tp_work_init(&work, count_run);
  for (workqueue_struct *queue : {system_long_wq, system_wq, system_long_wq}) {
    queue_work(queue, &work);
    flush_work(&work);
  }
  EXPECT_EQ(kernel::take_ordinary_queue_uses(), 1);
  EXPECT_EQ(kernel::take_ordinary_queue_uses(), 0);
}

}  // namespace
}  // namespace tiltpan::test
