/*
 * Adds len and key as ints, whatever types the macros give them; null data yields -1.
 */
#include "record.h"

int fixture_push(struct fixture_unit *unit, FIXTURE_PARAM_TYPE key) {
  return unit->data ? (int)unit->len + (int)key : -1;
}
