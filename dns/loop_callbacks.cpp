// dns/loop_callbacks.cpp: what the loop thread does for an open lookup: read its answers
// and count its ticks.
//
// Each readable event reads one datagram. An answer with addresses ends the wait: the
// first calls the success callback, later ones of the same run only add addresses. An
// error ends the run only when no other answer is outstanding, and is reported only if
// the lookup holds no address. The run also ends on its fifth tick. Everything the
// resolver does with the lookup is done before a callback is called, so a callback may
// free its own lookup.
//
// A descriptor that no open lookup owns is left alone: it is not the resolver's to close,
// and its number may already belong to another file.
//
// Lock: the loop thread calls these with the loop's lock held; they take the resolver's
// (core/lock.h), call the application back with both held, and retire an ended run's loop
// entries and socket once the resolver's lock is released.

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/alloc.h"
#include "dns/answer_take.h"
#include "dns/lookup.h"
#include "dns/loop_work.h"
#include "dns/resolver.h"

namespace vexo::dns {
namespace {

void succeed(Lookup *lookup, Retired *retired) {
  if (lookup->pending <= 0) *retired = close_lookup(*lookup);
  if (lookup->next_index != 0) return;  // this run has called back already
  const uint32_t address = next_address(*lookup);
  const dns_success_cb on_success = lookup->on_success;
  if (on_success != nullptr) on_success(address, lookup->user);
}

void fail(Lookup *lookup, int code, Retired *retired) {
  if (lookup->pending > 0) return;  // other servers may still answer
  *retired = close_lookup(*lookup);
  const dns_failure_cb on_failure = lookup->on_failure;
  if (lookup->addr_count == 0 && on_failure != nullptr) on_failure(lookup->user, code);
}

// Reads one datagram for the lookup. Returns its verdict; kFailed carries the code.
Taken read_answer(Lookup *lookup, int fd) {
  auto *buffer = static_cast<uint8_t *>(core::allocate_zeroed(DNS_PACKET_MAX));
  if (buffer == nullptr) return {Verdict::kFailed, DNS_ERR_NOMEM};  // the datagram waits
  sockaddr_in from = {};
  socklen_t from_len = sizeof from;
  const ssize_t got =
      recvfrom(fd, buffer, DNS_PACKET_MAX, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
  if (got < 0) {
    core::release(buffer);
    // A readiness that found nothing to read is no answer.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Verdict::kNotOurs, 0};
    --lookup->pending;
    return {Verdict::kFailed, DNS_ERR_RECV};
  }
  const Taken taken = take_answer(*lookup, buffer, static_cast<size_t>(got), from);
  core::release(buffer);
  return taken;
}

}  // namespace

int dns_on_readable(int fd) {
  if (fd < 0) return 0;
  Retired retired;
  {
    const core::Locked locked(&state().lock);
    Lookup *lookup = find_lookup_by_fd(fd);
    if (lookup == nullptr) return 0;
    const Taken taken = read_answer(lookup, fd);
    if (taken.verdict == Verdict::kAccepted) succeed(lookup, &retired);
    if (taken.verdict == Verdict::kFailed) fail(lookup, taken.code, &retired);
  }
  retire(retired);
  return 0;
}

void dns_on_tick(void *run) {
  Retired retired;
  {
    const core::Locked locked(&state().lock);
    Lookup *lookup = find_lookup_by_run(reinterpret_cast<uintptr_t>(run));
    if (lookup == nullptr) return;  // also for NULL: no run has serial 0
    if (--lookup->ticks_left > 0) return;
    retired = close_lookup(*lookup);
    const dns_failure_cb on_failure = lookup->on_failure;
    if (lookup->addr_count == 0 && on_failure != nullptr) on_failure(lookup->user, DNS_ERR_TIMEOUT);
  }
  retire(retired);
}

}  // namespace vexo::dns
