/*
 * tools/vexo/resolve.c: vexo resolve NAME --server IP..., a name looked up through the
 * library's resolver on its event loop, as the camera's applications do it.
 *
 * The loop runs on a thread of its own. The first answer with addresses calls back with
 * one of them; the run stays open to merge the addresses of the other servers' answers.
 * So after the first, the tool waits a while (--wait), stops the run, and collects the
 * rest the way the library hands them out: one per further start of the same lookup,
 * before that start returns. A start that does not call back at once has found nothing
 * left and begun a new run, which the tool frees unanswered.
 *
 * Lock: `lock` guards the outcome the callbacks record. It is taken only inside the
 * callbacks (which run with the loop's and the resolver's locks held) and by the main
 * thread while it holds no library lock, so it always comes last.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <vexo/dns.h>
#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "tools/vexo/cli.h"

#define DEFAULT_WAIT_MS 1000
/* The resolver gives up after DNS_QUERY_TICKS seconds; this only guards against a hang. */
#define OUTCOME_LIMIT_S (DNS_QUERY_TICKS + 5)

static uint32_t servers[3];

static int give_servers(uint32_t *first, uint32_t *second, uint32_t *third)
{
	*first = servers[0];
	*second = servers[1];
	*third = servers[2];
	return 0;
}

enum phase { AWAITING, ANSWERED, COLLECTING };

struct answer {
	int failure;       /* a DNS_ERR_ code, or 0 */
	uint32_t address;  /* the latest address called back */
	int in_caller;     /* it came before dns_query_start returned */
	int64_t first_us;  /* when the first address came */
};

struct outcome {
	pthread_mutex_t lock;
	pthread_cond_t changed;
	pthread_t caller;  /* the thread that starts lookups */
	enum phase phase;
	struct answer got;
};

static struct outcome outcome = {
	PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, AWAITING, { 0, 0, 0, 0 },
};

static void on_success(uint32_t address, void *user)
{
	struct outcome *o = user;
	const int in_caller = pthread_equal(pthread_self(), o->caller);

	pthread_mutex_lock(&o->lock);
	if (o->phase == AWAITING) {
		o->phase = ANSWERED;
		o->got.address = address;
		o->got.in_caller = in_caller;
		o->got.first_us = vexo_get_us();
		pthread_cond_signal(&o->changed);
	} else if (o->phase == COLLECTING && in_caller) {
		/* Only what a start hands out before it returns counts: the answer of a new
		 * run, on the loop thread, is not wanted. */
		o->got.address = address;
		o->got.in_caller = 1;
	}
	pthread_mutex_unlock(&o->lock);
}

static void on_failure(void *user, int code)
{
	struct outcome *o = user;

	pthread_mutex_lock(&o->lock);
	if (o->phase == AWAITING) {
		o->got.failure = code;
		pthread_cond_signal(&o->changed);
	}
	pthread_mutex_unlock(&o->lock);
}

static const char *failure_text(int code)
{
	switch (code) {
	case DNS_ERR_NOMEM: return "out of memory";
	case DNS_ERR_NO_SERVER: return "no DNS server to ask";
	case DNS_ERR_PARAM: return "the resolver refused the request";
	case DNS_ERR_RECV: return "reading an answer failed";
	case DNS_ERR_RESPONSE: return "the servers answered with an error (no such name?)";
	case DNS_ERR_NO_ADDR: return "the answers hold no IPv4 address";
	case DNS_ERR_TIMEOUT: return "no answer in time";
	case DNS_ERR_SEND: return "no query could be sent";
	case DNS_ERR_ADD_SOCKET:
	case DNS_ERR_ADD_TIMER: return "the event loop refused the lookup";
	default: return "failed";
	}
}

static void *run_loop(void *unused)
{
	(void)unused;
	inet_start_loop();
	return NULL;
}

/* Waits for the first outcome; 0 when none came within the limit. */
static int await_outcome(struct outcome *o, struct answer *first)
{
	struct timespec deadline;
	int timed_out = 0, came;

	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += OUTCOME_LIMIT_S;
	pthread_mutex_lock(&o->lock);
	while (o->phase == AWAITING && o->got.failure == 0 && !timed_out)
		timed_out = pthread_cond_timedwait(&o->changed, &o->lock, &deadline) == ETIMEDOUT;
	*first = o->got;
	came = o->phase != AWAITING || o->got.failure != 0;
	pthread_mutex_unlock(&o->lock);
	return came;
}

static void print_address(const char *name, uint32_t address)
{
	char text[INET_ADDRSTRLEN];
	struct in_addr in = { address };

	inet_ntop(AF_INET, &in, text, sizeof text);
	printf("%s has address %s\n", name, text);
}

static void sleep_ms(int ms)
{
	struct timespec pause = { ms / 1000, (long)(ms % 1000) * 1000000L };

	while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
		;
}

/* Hands out the addresses the lookup holds beyond the first; returns how many. */
static int collect_rest(const char *name, struct outcome *o)
{
	int count = 0;

	pthread_mutex_lock(&o->lock);
	o->phase = COLLECTING;
	pthread_mutex_unlock(&o->lock);
	while (1 + count < DNS_MAX_ADDRS) {
		int served;
		uint32_t address;

		pthread_mutex_lock(&o->lock);
		o->got.in_caller = 0;
		pthread_mutex_unlock(&o->lock);
		dns_query_start(name, on_success, on_failure, o);
		pthread_mutex_lock(&o->lock);
		served = o->got.in_caller;
		address = o->got.address;
		pthread_mutex_unlock(&o->lock);
		if (!served)
			break;
		print_address(name, address);
		count++;
	}
	return count;
}

static int resolve(const struct command *cmd, const char *name, int wait_ms)
{
	pthread_t loop;
	struct answer first;
	int64_t start_us;
	int more = 0;

	if (inet_init() != 0)
		return cli_fail(cmd, "cannot set up the event loop");
	dns_list_init();
	register_get_dns_server_handle(give_servers);
	outcome.caller = pthread_self();
	if (pthread_create(&loop, NULL, run_loop, NULL) != 0)
		return cli_fail(cmd, "cannot start the event loop's thread");
	pthread_detach(loop);

	start_us = vexo_get_us();
	dns_query_start(name, on_success, on_failure, &outcome);
	if (!await_outcome(&outcome, &first))
		return cli_fail(cmd, "%s: the resolver never called back", name);
	if (first.failure != 0)
		return cli_fail(cmd, "%s: %s [%d]", name, failure_text(first.failure),
				first.failure);
	print_address(name, first.address);
	/* A first address before the start returned is NAME itself: there is no lookup. */
	if (!first.in_caller) {
		sleep_ms(wait_ms);
		dns_query_stop(name, on_success, on_failure, &outcome);
		more = collect_rest(name, &outcome);
		dns_query_free(name, on_success, on_failure, &outcome);
	}
	printf("%d address%s, the first after %.1f ms\n", 1 + more, more ? "es" : "",
	       (double)(first.first_us - start_us) / 1000.0);
	return CLI_OK;
}

static int run_resolve(const struct command *cmd, int argc, char **argv)
{
	const char *name = NULL;
	int server_count = 0, wait_ms = DEFAULT_WAIT_MS, status;
	char wakeup_path[64];

	for (int at = 0; at < argc; ++at) {
		const char *value;
		int option;

		if ((option = cli_option(argc, argv, &at, "--server", &value)) != 0) {
			if (option < 0)
				return cli_usage(cmd, "--server needs an address");
			if (server_count == 3)
				return cli_usage(cmd, "three servers at most");
			if (!cli_parse_ipv4(value, &servers[server_count]) ||
			    servers[server_count] == 0)
				return cli_usage(cmd, "not a server address: %s", value);
			server_count++;
		} else if ((option = cli_option(argc, argv, &at, "--wait", &value)) != 0) {
			if (option < 0 || !cli_parse_count(value, &wait_ms))
				return cli_usage(cmd, "--wait takes milliseconds");
		} else if (cli_is_option(argv[at])) {
			return cli_usage(cmd, "unknown option %s", argv[at]);
		} else if (name != NULL) {
			return cli_usage(cmd, "one NAME only");
		} else {
			name = argv[at];
		}
	}
	if (name == NULL)
		return cli_usage(cmd, "NAME is missing");
	if (server_count == 0)
		return cli_usage(cmd, "--server is missing");

	/* The loop's wake-up socket is named after the process: a dead process's file of
	 * the same name would keep it from binding, and ours goes when we do. */
	snprintf(wakeup_path, sizeof wakeup_path, "/tmp/inet_triger_%d", (int)getpid());
	unlink(wakeup_path);
	status = resolve(cmd, name, wait_ms);
	unlink(wakeup_path);
	return status;
}

const struct command resolve_command = {
	"resolve",
	"look up a host name through the library's resolver",
	"usage: vexo resolve NAME --server IP [--server IP [--server IP]] [--wait MS]\n"
	"Looks NAME up (IPv4) by asking up to three DNS servers at once, and the resolver's two\n"
	"built-in fallback servers, on the library's event loop. Prints the first address as\n"
	"soon as it comes, then, MS milliseconds later (default 1000), the other addresses the\n"
	"answers brought, and how long the first one took. An address written as NAME is\n"
	"its own answer. Exits 1 when no address comes (after at most about 5 s).\n",
	run_resolve,
};
