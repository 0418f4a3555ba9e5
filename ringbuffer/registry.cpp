// ringbuffer/registry.cpp: the process-wide set of buffers; creation, destruction, and
// readers attaching and detaching.
//
// A buffer's memory lives while it is registered or has readers attached: destroy only
// unregisters it when readers are still there, and the last detach frees it. So a key can
// be created again at once while old readers finish with the old buffer. A walk of the
// latest-unit callbacks counts as a reader attached while it runs.
//
// Lock: ringbuffer_registry_lock guards the registry, every `attached` and the writes of
// `alive`; no buffer's own lock is taken with it (core/lock.h).

#include "core/alloc.h"
#include "ringbuffer/record.h"
#include "ringbuffer/unit_order.h"

namespace vexo::ringbuffer {
namespace {

list_head g_registry = {&g_registry, &g_registry};
pthread_mutex_t ringbuffer_registry_lock = PTHREAD_MUTEX_INITIALIZER;

Record *find_registered(int32_t key) {
  return core::find_entry<Record>(g_registry,
                                  [&](const Record &record) { return record.key == key; });
}

Record *allocate_record(uint32_t size, uint32_t count) {
  auto *record = static_cast<Record *>(core::allocate_zeroed(record_bytes(count)));
  if (record == nullptr) return nullptr;
  place_shared_words(record, count);
  record->data = static_cast<uint8_t *>(core::allocate_zeroed(size));
  if (record->data == nullptr) {
    core::release(record);
    return nullptr;
  }
  return record;
}

}  // namespace

void free_record(Record *record) {
  pthread_cond_destroy(&record->walk_done);
  pthread_mutex_destroy(&record->lock);
  core::release(record->data);
  core::release(record);
}

void pin_record(Record *record) {
  Locked registry(&ringbuffer_registry_lock);
  ++record->attached;
}

void unpin_record(Record *record) {
  Locked registry(&ringbuffer_registry_lock);
  --record->attached;
  if (record->attached == 0 && alive_of(record).load() == 0) free_record(record);
}

}  // namespace vexo::ringbuffer

using namespace vexo::ringbuffer;

extern "C" {

VEXO_API ringbuffer *ringbuffer_create(int32_t key, uint32_t size, uint32_t count) {
  if (count == 0 || size == 0 || count > kMaxCount) return nullptr;
  Locked registry(&ringbuffer_registry_lock);
  if (find_registered(key)) return nullptr;
  Record *record = allocate_record(size, count);
  if (record == nullptr) return nullptr;
  record->size = size;
  pthread_mutex_init(&record->lock, nullptr);
  pthread_cond_init(&record->walk_done, nullptr);
  record->latest = static_cast<uint16_t>(count - 1);
  record->key = key;
  record->count = static_cast<uint16_t>(count);
  // The "newest unit" before the first push ends at size, so the first space starts at 0
  // and the first unit gets sequence number 1.
  record->slots[count - 1].offset = size;
  record->mine[count - 1].offset = size;
  record->attached = 0;
  published_word(record).store(published_of(record->latest, 0));
  order_init(record);
  alive_of(record).store(1);
  INIT_LIST_HEAD(&record->push_cbs);
  INIT_LIST_HEAD(&record->latest_cbs);
  list_add(&record->node, &g_registry);
  return handle_of(record);
}

VEXO_API void ringbuffer_destroy(ringbuffer *rb) {
  if (rb == nullptr) return;
  Record *record = record_of(rb);
  Locked registry(&ringbuffer_registry_lock);
  alive_of(record).store(0);
  list_del(&record->node);
  if (record->attached == 0) free_record(record);
}

VEXO_API int ringbuffer_attach(int32_t key, ringbuffer_reader *reader) {
  if (reader == nullptr) return RINGBUFFER_ERR_PARAM;
  Locked registry(&ringbuffer_registry_lock);
  Record *record = find_registered(key);
  if (record == nullptr) return -1;
  reader->rb = handle_of(record);
  reader->seq = 0;
  reader->index = 0;
  ++record->attached;
  return 0;
}

VEXO_API void ringbuffer_detach(ringbuffer_reader *reader) {
  if (reader == nullptr || reader->rb == nullptr) return;
  unpin_record(record_of(reader->rb));
}

}  // extern "C"
