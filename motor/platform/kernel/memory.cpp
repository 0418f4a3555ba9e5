// memory.cpp: kernel allocations, counted so that unload can be checked for leaks, and
// the user-copy helpers, which fail at a poisoned address the way a copy from an
// unmapped page does: they copy what lies before it and report the rest as not copied.
//
// Lock: one mutex for the live allocations and the poisoned ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

constexpr uintptr_t kFirstUserAddress = 4096;

struct Memory {
  std::mutex lock;
  std::set<const void *> live;
  std::vector<std::pair<uintptr_t, size_t>> poisoned;
};

Memory &memory() {
  static Memory *instance = new Memory();
  return *instance;
}

// Bytes from `address` that can be copied before the first bad one.
unsigned long copyable(const void *address, unsigned long size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  if (start < kFirstUserAddress) return 0;
  std::lock_guard guard(memory().lock);
  unsigned long good = size;
  for (const auto &[first, length] : memory().poisoned) {
    if (first + length <= start || first >= start + size) continue;
    good = std::min<unsigned long>(good, first <= start ? 0 : first - start);
  }
  return good;
}

}  // namespace

void poison(const void *start, size_t size) {
  std::lock_guard guard(memory().lock);
  memory().poisoned.emplace_back(reinterpret_cast<uintptr_t>(start), size);
}

void unpoison_all() {
  std::lock_guard guard(memory().lock);
  memory().poisoned.clear();
}

int live_allocations() {
  std::lock_guard guard(memory().lock);
  return static_cast<int>(memory().live.size());
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" void *kzalloc(size_t size, unsigned int) {
  might_sleep("kzalloc in atomic context");
  if (tp_fault_hit(TP_FAULT_KZALLOC)) return nullptr;
  void *block = calloc(1, size);
  std::lock_guard guard(memory().lock);
  memory().live.insert(block);
  return block;
}

extern "C" void kfree(const void *block) {
  if (!block) return;
  {
    std::lock_guard guard(memory().lock);
    if (!memory().live.erase(block)) {
      warn("kfree of a block that is not allocated");
      return;
    }
  }
  free(const_cast<void *>(block));
}

extern "C" unsigned long copy_from_user(void *to, const void *from, unsigned long size) {
  might_sleep("copy_from_user in interrupt context");
  const unsigned long good = copyable(from, size);
  if (good) memcpy(to, from, good);
  return size - good;
}

extern "C" unsigned long copy_to_user(void *to, const void *from, unsigned long size) {
  might_sleep("copy_to_user in interrupt context");
  const unsigned long good = copyable(to, size);
  if (good) memcpy(to, from, good);
  return size - good;
}
