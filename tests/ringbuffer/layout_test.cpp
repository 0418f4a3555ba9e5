// The ring buffer's public records and result codes, checked as the file compiles: the
// documented field order and widths, on 32 and 64 bits.

#include <cstddef>

#include <vexo/ringbuffer.h>

namespace {

// Fixes the layout that callers of the ring buffer are compiled against; any change of field
// order, width or result code stops the build. Offsets are written in terms of the pointer size,
// so one set of checks serves both 32 and 64 bits.
constexpr size_t kPtr = sizeof(void *);

static_assert(offsetof(ringbuffer_space, addr) == 0);
static_assert(offsetof(ringbuffer_space, len) == kPtr);
static_assert(offsetof(ringbuffer_space, offset) == kPtr + 4);
static_assert(sizeof(ringbuffer_space) == (kPtr == 4 ? 12 : 16));

static_assert(offsetof(ringbuffer_reader, rb) == 0);
static_assert(offsetof(ringbuffer_reader, seq) == kPtr);
static_assert(offsetof(ringbuffer_reader, index) == kPtr + 4);
static_assert(sizeof(ringbuffer_reader) == (kPtr == 4 ? 12 : 16));

static_assert(offsetof(ringbuffer_unit, len) == 0);
// With 8-byte pointers, four bytes of padding follow len, giving 8 + 8 + 4 + 4 = 24 bytes; with
// 4-byte pointers there is no padding and the total is 16.
static_assert(offsetof(ringbuffer_unit, addr) == kPtr);
static_assert(offsetof(ringbuffer_unit, timestamp) == 2 * kPtr);
static_assert(offsetof(ringbuffer_unit, index) == 2 * kPtr + 4);
static_assert(sizeof(ringbuffer_unit) == (kPtr == 4 ? 16 : 24));

static_assert(sizeof(ringbuffer_callback) == kPtr);

static_assert(RINGBUFFER_ERR_PARAM == -10086 && RINGBUFFER_ERR_NO_NEW == -10087 &&
              RINGBUFFER_ERR_UNAVAILABLE == -10088 && RINGBUFFER_ERR_NO_SPACE == -10089 &&
              RINGBUFFER_ERR_DESTROYED == -10090);

}  // namespace
