/**
 * @file
 * vexo/audio.h: 2:1 and 1:2 sample-rate conversion of one channel of 16-bit PCM, in place.
 */
#ifndef VEXO_AUDIO_H
#define VEXO_AUDIO_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * The filter state of one doubled stream: eight signed 32-bit values. The first four
 * belong to the branch that makes the odd output samples, the last four to the branch
 * that makes the even ones; each holds the last scaled input value and the outputs of
 * its three all-pass sections. A stream starts from all zeros.
 */
typedef struct pcm_upsample_state {
  int32_t odd_input;   /**< odd branch: the last scaled input value */
  int32_t odd_first;   /**< odd branch: first section's output */
  int32_t odd_second;  /**< odd branch: second section's output */
  int32_t odd_third;   /**< odd branch: third section's output */
  int32_t even_input;  /**< even branch: the last scaled input value */
  int32_t even_first;  /**< even branch: first section's output */
  int32_t even_second; /**< even branch: second section's output */
  int32_t even_third;  /**< even branch: third section's output */
} pcm_upsample_state;

/**
 * Halves the rate of the samples in pcm: each pair of samples becomes its average (the
 * sum in 32 bits, divided truncating towards zero), written from the start of the buffer.
 * A lone last sample (an odd number of samples) is kept as it is.
 * @param pcm     samples in host byte order; any alignment
 * @param length  their length in bytes; a stray last byte is not a sample
 * @return the new length in bytes: 2 bytes for each output sample (length / 2 when the
 *         samples come in whole pairs), 0 for fewer than two bytes; -1 for a null
 *         pointer or a length <= 0. Keeps no state; any thread.
 */
VEXO_API int audio_pcm_half_downsample(void *pcm, int length);

/**
 * Sets the first size bytes of a doubling state to zero: the start of a new stream.
 * @return 0, or -1 for a null pointer or a size <= 0.
 */
VEXO_API int audio_pcm_double_upsample_init(pcm_upsample_state *state, int size);

/**
 * Doubles the rate of the samples in pcm with a two-branch polyphase all-pass (IIR
 * half-band) interpolator; the stream's filter state carries over from block to block,
 * so a stream converted in blocks of any sizes gives the samples of one block.
 * @param pcm     a buffer of 2 * length bytes whose first length bytes are the samples
 *                (host byte order, any alignment); the output fills the whole buffer
 * @param length  the input length in bytes. A stray last byte is not a sample: it is not
 *                filtered, the output holds 2 * (length / 2) samples, and the two bytes
 *                after them are the last two input bytes, not samples
 * @param state   the stream's state, used by one thread at a time
 * @return 2 * length, or -1 for a null pointer, a length <= 0, or a length whose double
 *         is not an int (nothing is written then).
 */
VEXO_API int audio_pcm_double_upsample(void *pcm, int length, pcm_upsample_state *state);

VEXO_END_DECLS

#endif
