/*
 * dns_step.c: a name resolved through the library's resolver, from the demo's own DNS
 * server on a loopback address.
 *
 * The server callback names only that server; the resolver also asks the build's two
 * fallback resolvers, which in every build that runs here are loopback addresses where
 * nobody listens. So no query ever leaves this machine. Port 53 needs root: without it
 * the step says so and is skipped.
 *
 * Lock: `lookup.lock` guards the outcome the resolver's callbacks leave; they take it
 * with the resolver's and the loop's locks held, the main thread without either.
 */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vexo/dns.h>
#include <vexo/sysutil.h>

#include "camera_sim.h"
#include "dns_responder.h"

/* Not 127.0.0.53: that is where a system's own stub resolver often listens. */
#define SERVER_ADDRESS "127.0.0.153"
#define DEMO_NAME "nvr.vexo.test"
#define DEMO_ADDRESS "127.1.0.10"

enum { ANSWER_TIMEOUT_S = 10 };

static struct {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int finished;
  uint32_t address;
  int code;
  int64_t finished_us;
} lookup = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, 0};

static uint32_t server_address;

static int give_servers(uint32_t *first, uint32_t *second, uint32_t *third) {
  (void)second;
  (void)third;
  *first = server_address;
  return 0;
}

static void finish(uint32_t address, int code) {
  pthread_mutex_lock(&lookup.lock);
  lookup.address = address;
  lookup.code = code;
  lookup.finished_us = vexo_get_us();
  lookup.finished = 1;
  pthread_cond_broadcast(&lookup.changed);
  pthread_mutex_unlock(&lookup.lock);
}

static void on_found(uint32_t address, void *user) {
  (void)user;
  finish(address, 0);
}

static void on_failed(void *user, int code) {
  (void)user;
  finish(0, code);
}

static const char *reason(int code) {
  switch (code) {
    case DNS_ERR_NOMEM:
      return "out of memory";
    case DNS_ERR_NO_SERVER:
      return "no DNS server";
    case DNS_ERR_PARAM:
      return "bad arguments or resolver not set up";
    case DNS_ERR_RECV:
      return "reading an answer failed";
    case DNS_ERR_RESPONSE:
      return "the server answered with an error";
    case DNS_ERR_NO_ADDR:
      return "the answer held no address";
    case DNS_ERR_TIMEOUT:
      return "no answer in time";
    case DNS_ERR_SEND:
      return "no query could be sent";
    case DNS_ERR_ADD_SOCKET:
      return "the loop refused the socket";
    case DNS_ERR_ADD_TIMER:
      return "the loop refused the tick timer";
    default:
      return "unknown reason";
  }
}

/* Waits for the callback; 0, or -1 if none came in time. */
static int wait_for_outcome(void) {
  struct timespec deadline;
  int result = 0;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += ANSWER_TIMEOUT_S;
  pthread_mutex_lock(&lookup.lock);
  while (!lookup.finished && result == 0)
    if (pthread_cond_timedwait(&lookup.changed, &lookup.lock, &deadline) != 0) result = -1;
  pthread_mutex_unlock(&lookup.lock);
  return result;
}

static int is_loopback(const char *text) {
  struct in_addr address;
  return inet_pton(AF_INET, text, &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

enum outcome run_dns_step(const struct options *options, struct summary_line *line) {
  struct dns_responder server;
  uint32_t expected;
  char text[INET_ADDRSTRLEN];
  (void)options;

  if (!loop_is_running()) return step_failed(line, "needs the event loop, which is not running");
  if (!is_loopback(VEXO_DNS_PRIMARY) || !is_loopback(VEXO_DNS_SECONDARY))
    return step_failed(line, "the build's fallback resolvers %s and %s are not loopback addresses",
                       VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY);
  inet_pton(AF_INET, SERVER_ADDRESS, &server_address);
  inet_pton(AF_INET, DEMO_ADDRESS, &expected);

  int error = dns_responder_start(&server, SERVER_ADDRESS, DEMO_NAME, expected);
  if (error == EACCES || error == EPERM) {
    printf("  SKIPPED: a DNS server on %s:53 needs root, and this run is not root\n",
           SERVER_ADDRESS);
    summarise(line, "port 53 needs root; run as root to see this step");
    return STEP_SKIPPED;
  }
  if (error != 0)
    return step_failed(line, "cannot serve DNS on %s:53: %s", SERVER_ADDRESS, strerror(error));
  printf("  our DNS server on %s:53 knows %s = %s\n", SERVER_ADDRESS, DEMO_NAME, DEMO_ADDRESS);
  printf("  the resolver also asks the build's fallbacks %s and %s (loopback, nobody there)\n",
         VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY);

  enum outcome outcome = STEP_PASSED;
  if (dns_list_init() != 0 || register_get_dns_server_handle(give_servers) != 0) {
    outcome = step_failed(line, "the resolver could not be set up");
  } else {
    int64_t started_us = vexo_get_us();
    dns_query_start(DEMO_NAME, on_found, on_failed, NULL);
    int answered = wait_for_outcome() == 0;
    /* Ends the run (still open for the fallbacks' answers) and frees its record. */
    dns_query_free(DEMO_NAME, on_found, on_failed, NULL);
    pthread_mutex_lock(&lookup.lock);
    double took_ms = (double)(lookup.finished_us - started_us) / 1000.0;
    uint32_t address = lookup.address;
    int code = lookup.code;
    pthread_mutex_unlock(&lookup.lock);
    inet_ntop(AF_INET, &address, text, sizeof text);
    if (!answered)
      outcome = step_failed(line, "no callback within %d s for %s", ANSWER_TIMEOUT_S, DEMO_NAME);
    else if (code != 0)
      outcome =
          step_failed(line, "looking up %s failed with %d (%s)", DEMO_NAME, code, reason(code));
    else if (address != expected)
      outcome = step_failed(line, "%s resolved to %s, not %s", DEMO_NAME, text, DEMO_ADDRESS);
    else {
      printf("  dns_query_start(\"%s\") answered in %.2f ms: %s\n", DEMO_NAME, took_ms, text);
      summarise(line, "%s -> %s in %.2f ms from %s:53", DEMO_NAME, text, took_ms, SERVER_ADDRESS);
    }
  }
  dns_responder_stop(&server);
  printf("  our server answered %u %s for %s, %u for other names\n", server.answered,
         server.answered == 1 ? "query" : "queries", DEMO_NAME, server.other);
  return outcome;
}
