// command_threads.cpp: several command threads started together on the timeline.
//
// Every thread is counted as starting before the first of them is created, so none can
// run and wait, and let virtual time move, while another has yet to join.
//
// Lock: the timeline's lock, while counting and while each thread joins.
#include <thread>

#include "../kernel_control.h"
#include "timeline.h"

namespace tiltpan::platform {

void run_command_threads(const std::vector<std::function<void()>> &bodies) {
  {
    std::lock_guard guard(timeline_lock());
    for (size_t i = 0; i < bodies.size(); ++i) count_new_thread_locked();
  }
  std::vector<std::thread> threads;
  for (const std::function<void()> &body : bodies)
    threads.emplace_back([&body] {
      {
        std::unique_lock held(timeline_lock());
        join_counted_timeline(held);
      }
      body();
      leave_timeline();
    });
  for (std::thread &thread : threads) thread.join();
}

}  // namespace tiltpan::platform
