// inet/loop_lock.h: taking the loop's lock from another subsystem of the library.
//
// The loop runs every callback with its recursive lock held. A client that has a lock of
// its own and both calls into the loop and is called back by it (the DNS resolver) takes
// the loop's lock first, then its own, on every path; the loop thread already holds the
// loop's lock when it calls back. Both orders are then the same and cannot cross.
#pragma once

namespace vexo::inet {

// Takes the loop's recursive lock and returns true. Before inet_init there is no lock and
// nothing to guard: returns false and takes nothing.
bool lock_loop();
// Releases a lock taken by lock_loop() that returned true.
void unlock_loop();

class LoopGuard {
 public:
  LoopGuard() : held_(lock_loop()) {}
  ~LoopGuard() {
    if (held_) unlock_loop();
  }
  LoopGuard(const LoopGuard &) = delete;
  LoopGuard &operator=(const LoopGuard &) = delete;

 private:
  bool held_;
};

}  // namespace vexo::inet
