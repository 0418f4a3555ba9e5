/*
 * handoff_seam.h: a pause in a simulated motor's hand-off slot, for tests that force
 * what happens between a command's checks and its hand-off.
 */
#ifndef TILTPAN_TESTS_HANDOFF_SEAM_H
#define TILTPAN_TESTS_HANDOFF_SEAM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the next user move handed to motor @index run @between (on the caller's thread)
 * just before its request reaches the hand-off, then hands it over as usual. */
void tp_test_before_next_user_handoff(int index, void (*between)(void *context), void *context);

#ifdef __cplusplus
}
#endif

#endif /* TILTPAN_TESTS_HANDOFF_SEAM_H */
