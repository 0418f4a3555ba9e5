/**
 * @file
 * vexo/ringbuffer.h: named ring buffers through which one writer thread hands
 * variable-length units of bytes to any number of reader threads without copying.
 *
 * A buffer has a data area of `size` bytes and `count` unit slots describing the newest
 * `count` pushed units. The writer reserves space, writes a unit in place and pushes it;
 * readers attach by the buffer's key and take units in place through their own cursors,
 * putting each back when done. While a reader holds a unit, reservations go around its
 * bytes.
 *
 * Holds belong to slots, not to units: a hold protects a unit's bytes only until its
 * slot is reused, which happens at the count-th push after that unit, whatever its holds.
 * From then on the writer may overwrite the bytes the reader still looks at. Size `count`
 * so that the slowest reader puts every unit back before the writer has pushed `count`
 * more.
 *
 * Locks: a process-wide registry lock (create, destroy, attach, detach) and one lock per
 * buffer (callback registration and removal, the push callbacks, and the latest-unit
 * callbacks' walk); no operation holds both. Reservations, gets and puts take no lock: a
 * reader never makes the writer wait; a get or put waits only on a slot that the writer
 * is rewriting at that moment (a push keeps its new slot until its push callbacks have
 * returned, and only then do readers see the unit). Push callbacks run in the writer's
 * thread with the buffer's lock held (it is not recursive), so they must not call any
 * operation of the same buffer. Nor may they wait for a thread that is waiting for that
 * lock: a push callback that calls into the event loop (inet_del_timer(), for one, takes
 * the loop's lock) deadlocks against a loop callback that reads the same buffer, since the
 * loop thread holds the loop's lock while it waits for the buffer's. Wake readers from a
 * push callback without taking a lock that another buffer user holds while it reads (a
 * condition variable's own mutex, a semaphore, a pipe). Latest-unit callbacks run in a
 * reader's thread without any lock held; they may call any operation of the buffer, and
 * any other function.
 */
#ifndef VEXO_RINGBUFFER_H
#define VEXO_RINGBUFFER_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** Invalid argument: a null pointer, a zero length, or a slot index out of range. */
#define RINGBUFFER_ERR_PARAM (-10086)
/** The reader has already had the newest unit. */
#define RINGBUFFER_ERR_NO_NEW (-10087)
/** The unit asked for is not valid any more, or is no longer the one expected. */
#define RINGBUFFER_ERR_UNAVAILABLE (-10088)
/** No room for the requested length. */
#define RINGBUFFER_ERR_NO_SPACE (-10089)
/** The buffer has been destroyed. */
#define RINGBUFFER_ERR_DESTROYED (-10090)

/** A ring buffer; opaque, made by ringbuffer_create(). */
struct ringbuffer;

/** A push or latest-unit callback; receives the argument given at registration. */
typedef void (*ringbuffer_callback)(void *arg);

/** The writer's space for one unit, filled by ringbuffer_get_empty_buffer(). */
struct ringbuffer_space {
  uint8_t *addr;   /**< where the writer puts the unit's bytes */
  uint32_t len;    /**< bytes reserved; the unit's length when pushed (may be lowered first) */
  uint32_t offset; /**< start of the space within the data area */
};

/** A reader's cursor, filled by ringbuffer_attach() and moved by the gets. */
struct ringbuffer_reader {
  struct ringbuffer *rb; /**< the buffer attached to */
  uint32_t seq;          /**< sequence number of the unit the cursor is on; 0 after attaching */
  uint16_t index;        /**< slot index of that unit; 0 after attaching */
};

/** A unit a reader holds, filled by the gets and handed back to ringbuffer_put_unit(). */
struct ringbuffer_unit {
  uint32_t len;        /**< the unit's length in bytes */
  const uint8_t *addr; /**< the unit's first byte, inside the buffer's data area */
  uint32_t timestamp;  /**< push time, seconds since the Unix epoch */
  uint16_t index;      /**< the slot holding the unit; all that ringbuffer_put_unit() reads */
};

/**
 * Creates and registers a buffer named key with a zeroed data area of size bytes and
 * count slots. Returns the buffer, or NULL for a size or count of 0, a count above
 * 65535, a key already registered, or no memory (nothing then stays allocated).
 */
VEXO_API struct ringbuffer *ringbuffer_create(int32_t key, uint32_t size, uint32_t count);

/**
 * Unregisters rb (its key may be created again at once) and frees it, or, while readers
 * are attached, leaves it to the last ringbuffer_detach(); their gets then return
 * RINGBUFFER_ERR_DESTROYED. Unregister the callbacks first: their entries are not freed
 * here. The writer must not use rb afterwards. NULL does nothing.
 */
VEXO_API void ringbuffer_destroy(struct ringbuffer *rb);

/**
 * Adds fn with arg to the push callbacks, which ringbuffer_push_unit() calls, newest
 * registration first, in the writer's thread with the buffer's lock held: fn calls no
 * operation of this buffer and waits for no thread that may be waiting for the buffer (see
 * the locks above).
 * Returns 0; -1 for a NULL rb or fn, an fn already on the list (whatever its argument),
 * or no memory.
 */
VEXO_API int ringbuffer_register_push_cb(struct ringbuffer *rb, ringbuffer_callback fn, void *arg);

/**
 * Removes fn from the push callbacks; no push is running it once this returns.
 * Returns 0; -1 for a NULL rb or fn, or an fn not on the list.
 */
VEXO_API int ringbuffer_unregister_push_cb(struct ringbuffer *rb, ringbuffer_callback fn);

/**
 * Adds fn with arg to the latest-unit callbacks, which ringbuffer_get_latest_unit() calls,
 * newest registration first and without any lock held, when it finds no newest unit. A
 * callback may call any operation of the buffer, the writer's included; a reader ending
 * the stream may remove its callback, destroy the buffer and detach its own reader from
 * inside it (the rest of the walk still runs; the buffer is freed when the walk ends).
 * Returns 0; -1 for a NULL rb or fn, an fn already on the list (whatever its argument),
 * or no memory.
 */
VEXO_API int ringbuffer_register_latest_cb(struct ringbuffer *rb, ringbuffer_callback fn,
                                           void *arg);

/**
 * Removes fn from the latest-unit callbacks. Once this has returned, fn is never started
 * again for this registration, and a call of fn in progress in another thread has
 * returned, so its argument may be freed at once. Called from inside a latest-unit
 * callback it does not wait: walks already under way may still run fn, and the next walk
 * no longer does. Returns 0; -1 for a NULL rb or fn, or an fn not on the list.
 */
VEXO_API int ringbuffer_unregister_latest_cb(struct ringbuffer *rb, ringbuffer_callback fn);

/**
 * Reserves len contiguous bytes that no reader holds, starting right after the newest
 * unit, or at the front of the data area when they do not fit before its end; units never
 * wrap. Units whose bytes the space covers stop being valid. Nothing is recorded until the
 * push, so asking twice gives the same space. Writer's thread only.
 * Returns 0 with space filled; RINGBUFFER_ERR_PARAM for a NULL rb or space or a len of 0;
 * RINGBUFFER_ERR_NO_SPACE when len exceeds the data area or held units leave no room
 * (space is then untouched and no unit loses its validity).
 */
VEXO_API int ringbuffer_get_empty_buffer(struct ringbuffer *rb, uint32_t len,
                                         struct ringbuffer_space *space);

/**
 * Publishes the unit written at space (its offset and len as they are now) in the next
 * slot, with the next sequence number (modulo 2147483647) and the current time, then calls
 * the push callbacks. NULL arguments do nothing.
 */
VEXO_API void ringbuffer_push_unit(struct ringbuffer *rb, const struct ringbuffer_space *space);

/**
 * Attaches reader to the registered buffer named key: rb set, seq and index 0. Place the
 * cursor with ringbuffer_get_latest_unit() before following it with
 * ringbuffer_get_next_unit(). Returns 0; -1 when no registered buffer has the key (reader
 * untouched); RINGBUFFER_ERR_PARAM for a NULL reader.
 */
VEXO_API int ringbuffer_attach(int32_t key, struct ringbuffer_reader *reader);

/**
 * Detaches reader, once per successful attach, after putting back every unit it holds.
 * The last detach from a destroyed buffer frees it. NULL does nothing.
 */
VEXO_API void ringbuffer_detach(struct ringbuffer_reader *reader);

/**
 * Takes the newest unit: places the cursor on it, adds a hold and fills unit.
 * Returns 0; RINGBUFFER_ERR_PARAM for a NULL argument or a cursor never attached;
 * RINGBUFFER_ERR_DESTROYED after ringbuffer_destroy(); RINGBUFFER_ERR_UNAVAILABLE when
 * nothing has been pushed or the newest unit has been covered, after calling the
 * latest-unit callbacks, and, without calling them, when its slot already has 65535
 * holds. On failure nothing changes.
 */
VEXO_API int ringbuffer_get_latest_unit(struct ringbuffer_reader *reader,
                                        struct ringbuffer_unit *unit);

/**
 * Takes the unit after the cursor's: moves the cursor, adds a hold and fills unit.
 * Returns 0; RINGBUFFER_ERR_PARAM (as for the latest unit, or a cursor index out of
 * range); RINGBUFFER_ERR_DESTROYED; RINGBUFFER_ERR_NO_NEW when the cursor is on the newest
 * unit; RINGBUFFER_ERR_UNAVAILABLE when the reader has been overtaken (that slot reused,
 * or the unit covered): ringbuffer_get_latest_unit() then skips to the newest unit;
 * also when that slot already has 65535 holds. On failure nothing changes.
 */
VEXO_API int ringbuffer_get_next_unit(struct ringbuffer_reader *reader,
                                      struct ringbuffer_unit *unit);

/**
 * Takes the cursor's own unit again: adds a hold and fills unit; the cursor stays.
 * Returns 0; RINGBUFFER_ERR_PARAM; RINGBUFFER_ERR_DESTROYED; RINGBUFFER_ERR_UNAVAILABLE
 * when that slot has been reused, the unit covered, or the slot already has 65535 holds.
 * On failure nothing changes.
 */
VEXO_API int ringbuffer_get_current_unit(struct ringbuffer_reader *reader,
                                         struct ringbuffer_unit *unit);

/**
 * Puts back one hold on the slot unit->index; a slot without holds stays at 0. Works
 * after destruction and after the slot's reuse. Returns 0; RINGBUFFER_ERR_PARAM for a
 * NULL argument, a cursor never attached, or an index not below the buffer's count.
 */
VEXO_API int ringbuffer_put_unit(struct ringbuffer_reader *reader,
                                 const struct ringbuffer_unit *unit);

VEXO_END_DECLS

#endif
