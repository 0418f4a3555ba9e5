/* A record and a function of the shape libvexo exports, built three ways by the ABI
 * check's own test: as it is, with a field's type changed, with a parameter's type
 * changed. */
#ifndef ABI_FIXTURE_RECORD_H
#define ABI_FIXTURE_RECORD_H
#include <stdint.h>

#ifndef FIXTURE_FIELD_TYPE
#define FIXTURE_FIELD_TYPE uint32_t
#endif
#ifndef FIXTURE_PARAM_TYPE
#define FIXTURE_PARAM_TYPE int
#endif

struct fixture_unit {
  uint8_t *data;
  FIXTURE_FIELD_TYPE len;
};

int fixture_push(struct fixture_unit *unit, FIXTURE_PARAM_TYPE key);
#endif
