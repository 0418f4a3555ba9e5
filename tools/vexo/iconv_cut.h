/*
 * tools/vexo/iconv_cut.h: a stream of any length converted by the library, piece by piece,
 * between UTF-8, GB2312 and UCS-2, exactly as one conversion of the whole would convert it.
 *
 * The caller gives a reader and a writer; the cutter owns its buffers (a few tens of
 * kilobytes, whatever the length of the stream). Characters the target cannot hold are
 * found on the way: the output stops before the first of them, or, when they are to be
 * left out, they are and the conversion goes on.
 */
#ifndef VEXO_ICONV_CUT_H
#define VEXO_ICONV_CUT_H

#include <stddef.h>

#include "tools/vexo/text_walk.h"

/* What the cutter reads with: fills buffer unless the input ends first (a short count
 * means the end), returns the count or -1 on an error. */
typedef long (*cut_read_fn)(void *context, unsigned char *buffer, size_t size);
/* What it writes with: returns 1 when all of the bytes went out, 0 on an error. */
typedef int (*cut_write_fn)(void *context, const unsigned char *bytes, size_t length);

struct cut_sizes {
  size_t read;  /* bytes read at a time, at least 2 * piece + 16 */
  size_t piece; /* the longest piece, in input bytes: 16 to CUT_PIECE_MAX */
};

/* The sizes the tool uses. */
#define CUT_READ_SIZE (64 * 1024)
/* A piece of this many input bytes gives at most 32001 output bytes in any target, inside
 * the output sizes the library's GB2312 conversions allow (VEXO_GB2312_MAX_OUTPUT). */
#define CUT_PIECE_MAX 16000

enum cut_outcome {
  CUT_DONE,
  CUT_UNCONVERTIBLE, /* stopped before a character the target cannot hold */
  CUT_ODD_END,       /* all converted but a UCS-2 input's lone last byte */
  CUT_READ_FAILED,   /* errno tells why */
  CUT_WRITE_FAILED,
};

struct cut_job;

/*
 * A conversion from one encoding to another (they differ); leave_out says that characters
 * the target cannot hold are left out instead of stopping the conversion. NULL when out
 * of memory or when the sizes are outside their bounds.
 */
struct cut_job *cut_job_new(enum encoding from, enum encoding to, int leave_out,
                            struct cut_sizes sizes);
void cut_job_free(struct cut_job *job);

/*
 * Converts everything the reader gives and writes it. For CUT_UNCONVERTIBLE, *offset is
 * where that character starts, in bytes from the start of the input. A job runs once.
 */
enum cut_outcome cut_job_run(struct cut_job *job, cut_read_fn read, cut_write_fn write,
                             void *context, unsigned long long *offset);

#endif
