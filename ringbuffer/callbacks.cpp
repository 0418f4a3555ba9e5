// ringbuffer/callbacks.cpp: the push and latest-unit callback lists: registration,
// removal, and the two walks that call them.
//
// Push callbacks run under the buffer's lock, so removal (which takes it) can never meet a
// running one; the push takes the lock only when the count of push entries, kept beside
// the list, is not 0. Latest-unit callbacks run with the lock released, so a walk pins the entry
// it is about to call (`running`) before letting go of the lock. Removal clears the
// entry's function at once, so no walk starts it afterwards, and then waits until no walk
// has it pinned before freeing it. A removal from inside a latest-unit callback cannot
// wait (it might wait for itself): it leaves the entry to the last walk that lets go of it.
// Walks never allocate: the pinned entry stays linked, so the walk finds its way on.
//
// Lock: the buffer's own lock, held for every list change and for every step of a walk
// between two calls. A latest-unit walk takes the registry lock before it starts and after
// it ends, never while it holds the buffer's (core/lock.h).

#include "core/alloc.h"
#include "ringbuffer/record.h"

namespace vexo::ringbuffer {
namespace {

// How many latest-unit callbacks this thread is inside, over all buffers.
thread_local uint32_t t_latest_depth = 0;

CallbackEntry *find_entry(list_head *list, ringbuffer_callback fn) {
  return core::find_entry<CallbackEntry>(
      *list, [&](const CallbackEntry &entry) { return entry.fn == fn; });
}

void unlink_and_free(CallbackEntry *entry) {
  list_del(&entry->node);
  core::release(entry);
}

int register_callback(::ringbuffer *rb, list_head Record::*list, ringbuffer_callback fn,
                      void *arg) {
  if (rb == nullptr || fn == nullptr) return -1;
  Record *record = record_of(rb);
  Locked lock(&record->lock);
  if (find_entry(&(record->*list), fn)) return -1;
  auto *entry = static_cast<CallbackEntry *>(core::allocate_zeroed(sizeof(CallbackEntry)));
  if (entry == nullptr) return -1;
  entry->fn = fn;
  entry->arg = arg;
  list_add(&entry->node, &(record->*list));
  if (list == &Record::push_cbs) push_callbacks_of(record).fetch_add(1);
  return 0;
}

int unregister_callback(::ringbuffer *rb, list_head Record::*list, ringbuffer_callback fn) {
  if (rb == nullptr || fn == nullptr) return -1;
  Record *record = record_of(rb);
  Locked lock(&record->lock);
  CallbackEntry *entry = find_entry(&(record->*list), fn);
  if (entry == nullptr) return -1;
  if (list == &Record::push_cbs) push_callbacks_of(record).fetch_sub(1);
  entry->fn = nullptr;
  if (entry->running != 0 && t_latest_depth != 0) {
    entry->orphaned = true;
    return 0;
  }
  while (entry->running != 0) pthread_cond_wait(&record->walk_done, &record->lock);
  unlink_and_free(entry);
  return 0;
}

}  // namespace

// A walk of its own: the lock is let go around each call, so the successor fetched before
// the call may be gone by its end; it is read again from the pinned entry. The walk counts
// as a reader attached of its own: a callback may destroy the buffer and detach the
// caller's reader, the last one, and the record then stays until the walk has let go of it.
void run_latest_callbacks(Record *record) {
  pin_record(record);
  {
    const Locked lock(&record->lock);
    list_head *link = record->latest_cbs.next;
    while (link != &record->latest_cbs) {
      CallbackEntry *entry = entry_of(link);
      link = link->next;
      if (entry->fn == nullptr) continue;  // removed, its remover waiting for another walk
      const ringbuffer_callback fn = entry->fn;
      void *const arg = entry->arg;
      ++entry->running;
      {
        const core::Unlocked calling(&record->lock);
        ++t_latest_depth;
        fn(arg);
        --t_latest_depth;
      }
      // Pinned, the entry stayed linked: its next link is current again now.
      link = entry->node.next;
      if (--entry->running == 0 && entry->fn == nullptr) {
        if (entry->orphaned) {
          unlink_and_free(entry);
        } else {
          pthread_cond_broadcast(&record->walk_done);
        }
      }
    }
  }
  unpin_record(record);
}

}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" {

VEXO_API int ringbuffer_register_push_cb(ringbuffer *rb, ringbuffer_callback fn, void *arg) {
  return register_callback(rb, &Record::push_cbs, fn, arg);
}

VEXO_API int ringbuffer_unregister_push_cb(ringbuffer *rb, ringbuffer_callback fn) {
  return unregister_callback(rb, &Record::push_cbs, fn);
}

VEXO_API int ringbuffer_register_latest_cb(ringbuffer *rb, ringbuffer_callback fn, void *arg) {
  return register_callback(rb, &Record::latest_cbs, fn, arg);
}

VEXO_API int ringbuffer_unregister_latest_cb(ringbuffer *rb, ringbuffer_callback fn) {
  return unregister_callback(rb, &Record::latest_cbs, fn);
}

}  // extern "C"
