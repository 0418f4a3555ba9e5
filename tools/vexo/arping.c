/*
 * tools/vexo/arping.c: vexo arping [-t MS] IFACE IP, who on the local link holds
 * an IPv4 address.
 *
 * One ARP probe through the library: sent from the interface's own hardware address with
 * sender address 0, the form used to check for an address conflict before taking an
 * address, so it works on an interface that has none yet and teaches no peer anything.
 * The first reply from the probed address names its owner. A probe that could not be sent
 * (a link that is down) or whose wait broke tells nothing about the address: that is a
 * status of its own, 2, as iputils arping has it, never "free".
 */
#include <errno.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vexo/arp.h>

#include "tools/vexo/cli.h"

#define DEFAULT_TIMEOUT_MS 1000
/* The probe went wrong after its socket was open: nothing is known about the address. */
#define PROBE_FAILED 2
/* The probe's link-layer address carries 13 characters of the interface name. */
#define MAX_INTERFACE_NAME 13

/* The interface's Ethernet address; 0 with a message when it has none. */
static int interface_mac(const struct command *cmd, const char *name, uint8_t mac[6]) {
  struct ifreq request;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int asked;

  memset(&request, 0, sizeof request);
  memcpy(request.ifr_name, name, strlen(name));
  asked = fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0;
  if (!asked) cli_fail(cmd, "%s: %s", name, strerror(errno));
  if (fd >= 0) close(fd);
  if (!asked) return 0;
  if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
    cli_fail(cmd, "%s is not an Ethernet interface", name);
    return 0;
  }
  memcpy(mac, request.ifr_hwaddr.sa_data, 6);
  return 1;
}

/* Whether this process may open the probe's packet socket; 0 with a message if not. */
static int packet_socket_opens(const struct command *cmd) {
  const int fd = socket(PF_PACKET, SOCK_PACKET | SOCK_CLOEXEC, htons(ETHERTYPE_ARP));

  if (fd < 0) {
    cli_fail(cmd, "cannot open a packet socket: %s (needs root or CAP_NET_RAW)", strerror(errno));
    return 0;
  }
  close(fd);
  return 1;
}

static int run_arping(const struct command *cmd, int argc, char **argv) {
  static const struct option options[] = {
      {"timeout", required_argument, NULL, 't'},
      {NULL, 0, NULL, 0},
  };
  const char *positional[2];
  int count = 0, timeout_ms = DEFAULT_TIMEOUT_MS, result, option;
  uint32_t target;
  uint8_t own_mac[6], owner[6];

  while ((option = cli_next_option(cmd, argc, argv, "t:", options)) != -1) {
    if (option == CLI_OPTION_ERROR) return CLI_USAGE;
    if (!cli_parse_count(optarg, &timeout_ms))
      return cli_usage(cmd, "--timeout takes milliseconds: %s", optarg);
  }
  for (int at = optind; at < argc; ++at) {
    if (count == 2) return cli_usage(cmd, "too many arguments");
    positional[count++] = argv[at];
  }
  if (count < 2) return cli_usage(cmd, count == 0 ? "IFACE and IP are missing" : "IP is missing");
  if (!cli_parse_ipv4(positional[1], &target))
    return cli_usage(cmd, "not an IPv4 address: %s", positional[1]);
  if (strlen(positional[0]) > MAX_INTERFACE_NAME)
    return cli_fail(cmd, "%s: ARP probes reach interfaces of at most %d characters", positional[0],
                    MAX_INTERFACE_NAME);
  if (!interface_mac(cmd, positional[0], own_mac) || !packet_socket_opens(cmd)) return CLI_FAILED;

  /* The socket opens, so a failure is the probe's own: almost always the send. */
  result = arpping_getmac(target, NULL, owner, 0, own_mac, positional[0], timeout_ms);
  if (result < 0) {
    cli_fail(cmd, "cannot send on %s: %s", positional[0], strerror(errno));
    return PROBE_FAILED;
  }
  if (result > 0) {
    printf("%s: no reply within %d ms, the address is free\n", positional[1], timeout_ms);
    return CLI_FAILED;
  }
  printf("%s is in use by %02x:%02x:%02x:%02x:%02x:%02x\n", positional[1], owner[0], owner[1],
         owner[2], owner[3], owner[4], owner[5]);
  return CLI_OK;
}

const struct command arping_command = {
    "arping",
    "ask the local link who holds an IPv4 address",
    "usage: vexo arping [-t MS] IFACE IP\n"
    "Sends one ARP probe for IP from the Ethernet interface IFACE (sender address 0, as a\n"
    "conflict check does) and waits for a reply. The probe names IFACE by its first 13\n"
    "characters, so a longer name is refused.\n"
    "  -t, --timeout MS   how long to wait, in milliseconds (default 1000)\n"
    "Prints the owner's MAC as ip link shows it (32:b1:e3:84:0d:10) and\n"
    "exits 0 when a host answers (the address is in use); exits 1 when none does (the\n"
    "address is free). That is the opposite of arping -D, which exits 0 when the address\n"
    "is free. Exits 2, naming the reason, when the probe could not be sent (the link is\n"
    "down) or its wait failed: then nothing is known about the address. Needs root or\n"
    "CAP_NET_RAW.\n",
    run_arping,
};
