/**
 * @file
 * vexo/inet.h: the process-wide event loop ("inetd").
 *
 * One thread gives itself to inet_start_loop() and from then on runs every timer and
 * socket callback. Any thread may add and delete timers and socket watchers; deletion only
 * marks an entry and the loop thread frees it on its next pass. Once a delete has
 * returned, that entry's callbacks never start again, so the caller may close the
 * descriptor or free the timer's argument at once. A delete made by a callback on the
 * loop thread takes effect when that callback returns; a watcher whose own socket callback
 * deletes it still gets its post_select call in that pass, and then none.
 *
 * Locks: every timer callback, socket callback, pre_select and post_select runs on the
 * loop thread with the loop's recursive lock held, and every inet_ function but the two
 * timer adds takes that lock, so callbacks may call every inet_ function. (A timer add
 * takes only a short lock of its own, never held while the loop runs anything else.) A
 * callback that waits for a lock of its own blocks the loop, and every thread's other
 * inet_ calls, until it gets it: if the holder of that lock calls one of them meanwhile,
 * both wait for ever. Ring buffers are the library's case (vexo/ringbuffer.h): a push
 * callback runs with the buffer's lock held, so a push callback that deletes a timer
 * while a loop callback reads the same buffer deadlocks. Take such locks in one order in
 * every thread: never call an inet_ function while holding a lock that a loop callback
 * takes. The resolver's callbacks keep that order (vexo/dns.h).
 */
#ifndef VEXO_INET_H
#define VEXO_INET_H

#include <stdint.h>
#include <sys/select.h>
#include <vexo/export.h>
#include <vexo/list.h>

VEXO_BEGIN_DECLS

/** Timer mode: fire every interval until deleted. */
#define INET_TIMER_PERIODIC (-1)
/** Timer mode: fire once after the interval, then the entry is removed. */
#define INET_TIMER_ONESHOT 1

/**
 * The longest timer interval, in milliseconds (about 146,000 years). Its microsecond
 * count, added to any reading of the monotonic clock, still fits in 64 bits, so a timer
 * never falls due early and its period is never zero.
 */
#define INET_TIMER_MAX_MS (INT64_MAX / 2000)

/** Timer callback: receives the argument given at registration. */
typedef void (*inet_timer_cb)(void *arg);
/** Socket callback: receives the watched descriptor; its result is ignored. */
typedef int (*inet_socket_cb)(int fd);
/** Runs while the descriptor sets are built; may add descriptors, returns the new highest one. */
typedef int (*inet_pre_select_cb)(int maxfd, fd_set *read_set, fd_set *write_set);
/**
 * Runs after every wait that reported readiness and whose sets held the watcher, with the
 * read set as select left it.
 */
typedef int (*inet_post_select_cb)(fd_set *read_set);

/**
 * Sets up the loop: lists, recursive lock and the wake-up socket bound to
 * "/tmp/inet_triger_<pid>", never on descriptor 0. A socket file left there by an earlier
 * process with the same id (nothing bound to it) is replaced; one that a live process
 * holds makes the set-up fail. The loop's own wake-ups do not go through the path, so
 * removing the file later does not stop them.
 * Call once, before any other inet_ operation. Returns 0, also on every later call
 * (which prints "inetd has been initialized."); -1 if the wake-up socket could not be set
 * up, in which case the loop still works but added timers do not interrupt a wait.
 */
VEXO_API int inet_init(void);

/**
 * Adds a timer firing after interval_ms milliseconds, once (INET_TIMER_ONESHOT) or every
 * interval_ms (INET_TIMER_PERIODIC). Wakes a waiting loop; never waits while the loop
 * runs its timers or callbacks.
 * Returns a handle >= 0, or -1 for a NULL callback, a zero interval, an interval above
 * INET_TIMER_MAX_MS, another mode, no memory, or a loop not initialised.
 */
VEXO_API int inet_add_high_precision_timer(inet_timer_cb callback, void *arg, uint64_t interval_ms,
                                           int mode);

/** inet_add_high_precision_timer() with an interval of seconds * 1000 ms (no overflow). */
VEXO_API int inet_add_timer(inet_timer_cb callback, void *arg, uint32_t seconds, int mode);

/** Marks a timer deleted. 0 if the handle is present (also deleted but not yet reaped), else -1. */
VEXO_API int inet_del_timer(int handle);

/**
 * Watches fd for reading (descriptor 0 only through pre_select). pre_select and
 * post_select are optional. Sends no wake-up: a watcher added while the loop waits joins
 * when the loop next builds its sets, and is not called for that wait, even when the
 * number it watches was ready in it under an earlier owner.
 * Returns a handle >= 0; -1 for a NULL callback, a negative descriptor, one of
 * FD_SETSIZE or more, a descriptor already watched (printed as
 * "inet_add_socket():sock <fd> add failed, duplicate."), no memory, or a loop not
 * initialised.
 */
VEXO_API int inet_add_socket(int fd, inet_socket_cb callback, inet_pre_select_cb pre_select,
                             inet_post_select_cb post_select);

/** Marks a socket watcher deleted; does not close the descriptor. 0 if present, else -1. */
VEXO_API int inet_del_socket(int handle);

/** Runs the loop in the calling thread, named "inet_loop"; never returns once initialised. */
VEXO_API void inet_start_loop(void);

/**
 * Prints "[func()]:[line]:message" to standard output, the message cut to 498 characters,
 * no newline added. Returns 0, or -1 without printing if func or format is NULL.
 */
VEXO_API int inetd_debug(const char *func, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/**
 * Adds fd to set when fd > 0 and returns the larger of fd and maxfd; otherwise returns
 * maxfd with the set unchanged. Descriptors of FD_SETSIZE or more are never set.
 */
VEXO_API int sock_fd_add(int fd, int maxfd, fd_set *set);

VEXO_END_DECLS

#endif
