// dns/query.h: the send side of the wire format, as the lookups use it (private to dns/).
#pragma once

#include <stdint.h>

namespace vexo::dns {

// send_dns_query_packet that also reports the ID its query carried (when it returns 0).
int send_query(const char *name, uint32_t server, int fd, uint16_t *id);

// dns_query_async that also reports the ID its query carried (when it returns 0).
int open_and_send_query(const char *name, uint32_t server, int *fd_out, uint16_t *id);

}  // namespace vexo::dns
