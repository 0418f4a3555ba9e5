/*
 * tools/vexo/resolve.c: vexo resolve [-a] -s IP... NAME, a name looked up through the
 * library's resolver.
 *
 * By default as the camera's applications do it: one start of a lookup on the library's
 * event loop, which runs on a thread of its own, asks every server at once and calls back
 * with the first address that comes. With --all the tool sends one query of its own to
 * the first server (dns_query_async), waits for that server's answer and prints every
 * address in it. Either way one resolve is one round of queries: the held addresses a
 * later start would hand out are never asked for, since the start that finds none left
 * would send a second round.
 *
 * The answer of --all is the tool's to check, as the resolver checks its own: only a
 * response from port 53 of the server asked, with the query's ID, counts, and its
 * addresses are read from the bytes that arrived (answer_read.c), never past them.
 *
 * Lock: `lock` guards the outcome the callbacks record. It is taken only inside the
 * callbacks (which run with the loop's and the resolver's locks held) and by the main
 * thread while it holds no library lock, so it always comes last.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <vexo/dns.h>
#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "tools/vexo/answer_read.h"
#include "tools/vexo/cli.h"

/* The resolver gives up after DNS_QUERY_TICKS seconds; this only guards against a hang. */
#define OUTCOME_LIMIT_S (DNS_QUERY_TICKS + 5)
#define DNS_PORT 53
#define HEADER_SIZE 12
/* The one query of --all is the first of the process, and the first query ID of a
 * process is 3 (vexo/dns.h). */
#define ALL_QUERY_ID 3
/* The longest name a query carries, and the longest label. */
#define NAME_MAX_CHARACTERS 254
#define LABEL_MAX_CHARACTERS 63

#define RCODE_SERVFAIL 2
#define RCODE_NXDOMAIN 3
#define RCODE_REFUSED 5

static uint32_t servers[3];

static int give_servers(uint32_t *first, uint32_t *second, uint32_t *third) {
  *first = servers[0];
  *second = servers[1];
  *third = servers[2];
  return 0;
}

struct outcome {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  int came;         /* a callback has run */
  int failure;      /* a DNS_ERR_ code, or 0 */
  uint32_t address; /* the address called back */
  int64_t at_us;    /* when */
};

static struct outcome outcome = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, 0,
};

static void record(struct outcome *o, int failure, uint32_t address) {
  pthread_mutex_lock(&o->lock);
  if (!o->came) {
    o->came = 1;
    o->failure = failure;
    o->address = address;
    o->at_us = vexo_get_us();
    pthread_cond_signal(&o->changed);
  }
  pthread_mutex_unlock(&o->lock);
}

static void on_success(uint32_t address, void *user) { record(user, 0, address); }

static void on_failure(void *user, int code) { record(user, code, 0); }

static const char *failure_text(int code) {
  switch (code) {
    case DNS_ERR_NOMEM:
      return "out of memory";
    case DNS_ERR_NO_SERVER:
      return "no DNS server to ask";
    case DNS_ERR_PARAM:
      return "the resolver refused the request";
    case DNS_ERR_RECV:
      return "reading an answer failed";
    case DNS_ERR_RESPONSE:
      return "the servers answered with an error (no such name?)";
    case DNS_ERR_NO_ADDR:
      return "the answers hold no IPv4 address";
    case DNS_ERR_TIMEOUT:
      return "no answer in time";
    case DNS_ERR_SEND:
      return "no query could be sent";
    case DNS_ERR_ADD_SOCKET:
    case DNS_ERR_ADD_TIMER:
      return "the event loop refused the lookup";
    default:
      return "failed";
  }
}

static int report_failure(const struct command *cmd, const char *name, int code) {
  return cli_fail(cmd, "%s: %s (resolver error %d)", name, failure_text(code), code);
}

static void *run_loop(void *unused) {
  (void)unused;
  inet_start_loop();
  return NULL;
}

/* Waits for the callback; 0 when none came within the limit. */
static int await_outcome(struct outcome *o) {
  struct timespec deadline;
  int timed_out = 0, came;

  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += OUTCOME_LIMIT_S;
  pthread_mutex_lock(&o->lock);
  while (!o->came && !timed_out)
    timed_out = pthread_cond_timedwait(&o->changed, &o->lock, &deadline) == ETIMEDOUT;
  came = o->came;
  pthread_mutex_unlock(&o->lock);
  return came;
}

static void print_address(const char *name, uint32_t address) {
  char text[INET_ADDRSTRLEN];
  struct in_addr in = {address};

  inet_ntop(AF_INET, &in, text, sizeof text);
  printf("%s has address %s\n", name, text);
}

static void print_summary(int count, const char *which, int64_t start_us, int64_t end_us) {
  printf("%d address%s, %s after %.1f ms\n", count, count == 1 ? "" : "es", which,
         (double)(end_us - start_us) / 1000.0);
}

/* One start of a lookup on the library's loop: the first address. */
static int resolve_first(const struct command *cmd, const char *name) {
  pthread_t loop;
  int64_t start_us;

  if (inet_init() != 0) return cli_fail(cmd, "cannot set up the event loop");
  dns_list_init();
  register_get_dns_server_handle(give_servers);
  if (pthread_create(&loop, NULL, run_loop, NULL) != 0)
    return cli_fail(cmd, "cannot start the event loop's thread");
  pthread_detach(loop);

  start_us = vexo_get_us();
  dns_query_start(name, on_success, on_failure, &outcome);
  if (!await_outcome(&outcome)) return cli_fail(cmd, "%s: the resolver never called back", name);
  dns_query_free(name, on_success, on_failure, &outcome);
  if (outcome.failure != 0) return report_failure(cmd, name, outcome.failure);
  print_address(name, outcome.address);
  print_summary(1, "the first", start_us, outcome.at_us);
  return CLI_OK;
}

/* The library's rule for a name that is an address of its own: not 0, 127, 240 or more. */
static int is_own_answer(const char *name, uint32_t *address) {
  struct in_addr in;
  unsigned int first;

  if (inet_pton(AF_INET, name, &in) != 1) return 0;
  first = ((const unsigned char *)&in.s_addr)[0];
  *address = in.s_addr;
  return first != 0 && first != 127 && first < 240;
}

/*
 * Whether the resolver can put name on the wire (vexo/dns.h): the part before any '/'
 * is 1 to 254 characters in labels of 1 to 63 characters.
 */
static int can_be_sent(const char *name) {
  const size_t host = strcspn(name, "/");
  size_t label = 0;

  if (host == 0 || host > NAME_MAX_CHARACTERS) return 0;
  for (size_t i = 0; i <= host; ++i) {
    if (i < host && name[i] != '.') {
      label++;
      continue;
    }
    if (label == 0 || label > LABEL_MAX_CHARACTERS) return 0;
    label = 0;
  }
  return 1;
}

/* One trailing dot of the host part names the same host: it goes. */
static void drop_trailing_dot(char *name) {
  const size_t host = strcspn(name, "/");

  if (host > 0 && name[host - 1] == '.')
    memmove(name + host - 1, name + host, strlen(name + host) + 1);
}

/* Whether a datagram is the server's response to the query of --all. */
static int is_response(const struct sockaddr_in *from, const unsigned char *packet, ssize_t got) {
  return from->sin_family == AF_INET && from->sin_addr.s_addr == servers[0] &&
         from->sin_port == htons(DNS_PORT) && got >= HEADER_SIZE &&
         (packet[0] << 8 | packet[1]) == ALL_QUERY_ID && (packet[2] & 0x80) != 0;
}

/* Waits for the server's response on fd: its length, or 0 with a DNS_ERR_ code. */
static size_t receive_answer(int fd, unsigned char *packet, int *code) {
  const int64_t deadline_us = vexo_get_us() + (int64_t)DNS_QUERY_TICKS * 1000000;

  for (;;) {
    struct pollfd readable = {fd, POLLIN, 0};
    struct sockaddr_in from;
    socklen_t from_size = sizeof from;
    const int64_t left_ms = (deadline_us - vexo_get_us()) / 1000;
    ssize_t got;

    if (left_ms <= 0) {
      *code = DNS_ERR_TIMEOUT;
      return 0;
    }
    if (poll(&readable, 1, (int)left_ms) < 0 && errno != EINTR) {
      *code = DNS_ERR_RECV;
      return 0;
    }
    memset(&from, 0, sizeof from);
    got = recvfrom(fd, packet, DNS_PACKET_MAX, 0, (struct sockaddr *)&from, &from_size);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (got < 0) {
      *code = DNS_ERR_RECV;
      return 0;
    }
    if (is_response(&from, packet, got)) return (size_t)got;
  }
}

/* A response code other than 0, in words. */
static int report_code(const struct command *cmd, const char *name, int rcode) {
  switch (rcode) {
    case RCODE_NXDOMAIN:
      return cli_fail(cmd, "%s: no such name (the server answered NXDOMAIN)", name);
    case RCODE_SERVFAIL:
      return cli_fail(cmd, "%s: the server could not answer (SERVFAIL)", name);
    case RCODE_REFUSED:
      return cli_fail(cmd, "%s: the server refused to answer (REFUSED)", name);
    default:
      return cli_fail(cmd, "%s: the server answered with response code %d", name, rcode);
  }
}

/* One query to the first server: every address of its answer. */
static int resolve_all(const struct command *cmd, const char *name) {
  unsigned char packet[DNS_PACKET_MAX];
  uint32_t addresses[ANSWER_MAX_ADDRESSES];
  const int64_t start_us = vexo_get_us();
  int fd, count = 0, code = 0, bad_length = 0;
  size_t length;

  if (is_own_answer(name, &addresses[0])) {
    print_address(name, addresses[0]);
    print_summary(1, "the answer", start_us, vexo_get_us());
    return CLI_OK;
  }
  if (dns_query_async(name, servers[0], &fd) != 0) return report_failure(cmd, name, DNS_ERR_SEND);
  length = receive_answer(fd, packet, &code);
  close(fd);
  if (length == 0) return report_failure(cmd, name, code);
  if ((packet[3] & 0x0F) != 0) return report_code(cmd, name, packet[3] & 0x0F);
  switch (answer_read(packet, length, addresses, &count, &bad_length)) {
    case ANSWER_CUT_SHORT:
      return cli_fail(cmd, "%s: the server's answer is cut short", name);
    case ANSWER_ADDRESS_LENGTH:
      return cli_fail(cmd, "%s: the server's answer has an address record of %d bytes", name,
                      bad_length);
    case ANSWER_READ:
      break;
  }
  if (count == 0) return report_failure(cmd, name, DNS_ERR_NO_ADDR);
  for (int i = 0; i < count; ++i) print_address(name, addresses[i]);
  print_summary(count, "the answer", start_us, vexo_get_us());
  return CLI_OK;
}

static int run_resolve(const struct command *cmd, int argc, char **argv) {
  static const struct option options[] = {
      {"server", required_argument, NULL, 's'},
      {"all", no_argument, NULL, 'a'},
      {NULL, 0, NULL, 0},
  };
  int server_count = 0, all = 0, option, status;
  char wakeup_path[64];
  char *name;

  while ((option = cli_next_option(cmd, argc, argv, "s:a", options)) != -1) {
    if (option == CLI_OPTION_ERROR) return CLI_USAGE;
    if (option == 'a') {
      all = 1;
      continue;
    }
    if (server_count == 3) return cli_usage(cmd, "three servers at most");
    if (!cli_parse_ipv4(optarg, &servers[server_count]) || servers[server_count] == 0)
      return cli_usage(cmd, "not a server address: %s", optarg);
    server_count++;
  }
  if (optind == argc) return cli_usage(cmd, "NAME is missing");
  if (argc - optind > 1) return cli_usage(cmd, "one NAME only");
  if (server_count == 0) return cli_usage(cmd, "--server is missing");
  name = strdup(argv[optind]);
  if (name == NULL) return cli_fail(cmd, "out of memory");
  drop_trailing_dot(name);
  if (!can_be_sent(name)) {
    free(name);
    return cli_fail(cmd, "%s: invalid name", argv[optind]);
  }
  if (all) {
    status = resolve_all(cmd, name);
  } else {
    /* The loop's wake-up socket is named after the process: a dead process's file of
     * the same name would keep it from binding, and ours goes when we do. */
    snprintf(wakeup_path, sizeof wakeup_path, "/tmp/inet_triger_%d", (int)getpid());
    unlink(wakeup_path);
    status = resolve_first(cmd, name);
    unlink(wakeup_path);
  }
  free(name);
  return status;
}

const struct command resolve_command = {
    "resolve",
    "look up a host name through the library's resolver",
    "usage: vexo resolve [-a] -s IP [-s IP [-s IP]] NAME\n"
    "Looks NAME up (IPv4 address records) through the library's resolver and prints\n"
    "\"NAME has address A\" lines, then how many and how long the lookup took.\n"
    "  -s, --server IP   a DNS server to ask (up to three)\n"
    "  -a, --all         ask only the first server, with one query, and print every\n"
    "                    address of its answer\n"
    "Without --all, does what the camera's applications do: one lookup on the library's\n"
    "event loop asks every server and the resolver's two built-in fallback servers at\n"
    "once, and the first address that comes is printed. Either way one round of queries.\n"
    "A dotted quad as NAME is its own answer unless its first number is 0, 127 or 240 to\n"
    "255: those are sent to the servers like any name. One trailing dot changes nothing.\n"
    "--all takes only a response from port 53 of that server with its query's ID, and\n"
    "tells no such name (NXDOMAIN), a failing server (SERVFAIL) and a refusal (REFUSED)\n"
    "apart. Exits 1 when no address comes (after at most about 5 s), naming the reason\n"
    "and, where the resolver gave one, its error number.\n",
    run_resolve,
};
