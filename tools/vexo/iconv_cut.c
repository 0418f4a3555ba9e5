/*
 * tools/vexo/iconv_cut.c: cutting a stream into pieces the library converts as it would
 * convert the whole, looking at the bytes only near the cuts.
 *
 * Every piece goes through UCS-2: the source into units (the library's UTF-8 or GB2312
 * decoder, or the units as they are), then the units into the target (the library's
 * encoders). The library's UTF-8 and GB2312 conversions into each other are those same
 * two steps through a buffer that carries only so many characters (VEXO_RELAY_SIZE), so
 * going through UCS-2 here gives their output for pieces of any length. The rules by
 * which the library reads a text's start and end are charset/string_rules.h's; what one
 * conversion of the whole would give:
 * - a zero character ends a text for the library: it ends a piece, and is written out as
 *   the target's zero;
 * - only the input's very end is the end of a text: a UTF-8 piece that more text follows
 *   is given one byte more of length than it has, so that its unconvertible last
 *   character is not dropped (vexo_utf8_drops_character) but stays the unconvertible unit;
 * - only the input's start may carry a byte order mark: the library skips one at the start
 *   of every UTF-8 text (vexo_utf8_skips_bom), so a later piece that begins with U+FEFF
 *   gets one more in front.
 * A cut needs a character boundary, found by looking back a few bytes from the longest
 * piece: in UTF-8 a position is one when no lead byte among the three before it reaches
 * past it; in GB2312 the position after any byte below 0x80 is one. Only when none lies
 * near does the cutter step through the piece character by character (text_walk.h).
 * A character the target cannot hold shows in the output (the unconvertible unit, FF FF
 * in GB2312) and is then looked up in the input: a real U+FFFF in UTF-8 or UCS-2 input is
 * no fault.
 */
#include "tools/vexo/iconv_cut.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/charset.h>

#include "charset/string_rules.h"

#define GUARD 8           /* zeros after a piece, past any character's reach */
#define UTF8_LOOK_BACK 64 /* bytes searched for a UTF-8 boundary before walking */
#define GB2312_LOOK_BACK 512
#define NO_OFFSET ((size_t)-1)

/* The library's conversions of the longest piece (its GB2312 into UCS-2 the largest) stay
 * within the output sizes of its GB2312 conversions. */
_Static_assert(2 * CUT_PIECE_MAX + 4 <= VEXO_GB2312_MAX_OUTPUT, "pieces too long for GB2312");

struct cut_job {
  enum encoding from, to;
  int leave_out;
  struct cut_sizes sizes;
  struct text_walk walk;
  int at_input_start;    /* no piece has been cut yet */
  unsigned char *buffer; /* what was read: the stream from offset `consumed` */
  unsigned long long consumed;
  size_t start, have;
  int at_end;                    /* the input has no more after buffer[have - 1] */
  unsigned char *text;           /* a UTF-8 piece as the library reads it, zeros after it */
  unsigned char *units;          /* the piece in UCS-2, a zero unit after it */
  unsigned char *out;            /* the piece in the target */
  unsigned char held[65536 / 8]; /* GB2312 target: the units it holds */
};

struct piece {
  const unsigned char *bytes;
  size_t length;
  unsigned long long offset; /* of bytes[0], from the input's start */
  int last;                  /* the input ends after it */
  int before_nul;            /* a zero character follows it */
};

/* Where the units came from in job->text (UTF-8 sources). */
struct origin {
  size_t front;   /* bytes put in front of the piece: 0, or a byte order mark */
  size_t first;   /* where the character of the first unit starts */
  size_t dropped; /* where an unconvertible last character the library left out starts */
};

static void read_held(struct cut_job *job) {
  for (size_t i = 0; i < sizeof gUCS2Table / sizeof gUCS2Table[0]; ++i)
    job->held[gUCS2Table[i] >> 3] |= (unsigned char)(1u << (gUCS2Table[i] & 7));
  for (unsigned int unit = 0; unit < 0x80; ++unit)
    job->held[unit >> 3] |= (unsigned char)(1u << (unit & 7));
}

struct cut_job *cut_job_new(enum encoding from, enum encoding to, int leave_out,
                            struct cut_sizes sizes) {
  struct cut_job *job;

  if (from == to || sizes.piece < 16 || sizes.piece > CUT_PIECE_MAX ||
      sizes.read < 2 * sizes.piece + 16)
    return NULL;
  job = calloc(1, sizeof *job);
  if (job == NULL) return NULL;
  job->from = from;
  job->to = to;
  job->leave_out = leave_out;
  job->sizes = sizes;
  job->at_input_start = 1;
  text_walk_init(&job->walk, from);
  if (to == ENCODING_GB2312) read_held(job);
  job->buffer = malloc(sizes.read);
  job->text = malloc(VEXO_UTF8_BOM_SIZE + sizes.piece + GUARD);
  job->units = malloc(2 * sizes.piece + GUARD);
  job->out = malloc(3 * sizes.piece + GUARD);
  if (job->buffer == NULL || job->text == NULL || job->units == NULL || job->out == NULL) {
    cut_job_free(job);
    return NULL;
  }
  return job;
}

void cut_job_free(struct cut_job *job) {
  if (job == NULL) return;
  free(job->buffer);
  free(job->text);
  free(job->units);
  free(job->out);
  free(job);
}

static uint16_t unit_at(const unsigned char *units, size_t index) {
  return (uint16_t)(units[2 * index] | units[2 * index + 1] << 8);
}

/* --- finding the cuts --- */

/* The index of the first unit among count that equals value (0 or 0xFFFF), or count.
 * Blocks of 32 units are looked at whole (a word has a zero 16-bit lane when subtracting
 * one from each lane borrows into a lane's top bit that was clear; flipping every bit
 * first finds 0xFFFF lanes instead), so that the compiler can use vector registers. */
static size_t find_unit(const unsigned char *bytes, size_t count, uint16_t value) {
  const uint64_t ones = 0x0001000100010001ull, tops = 0x8000800080008000ull;
  const uint64_t flip = value == 0 ? 0 : ~0ull;
  size_t i = 0;

  for (; i + 32 <= count; i += 32) {
    uint64_t any = 0;

    for (int k = 0; k < 8; ++k) {
      uint64_t word;

      memcpy(&word, bytes + 2 * i + 8 * k, sizeof word);
      word ^= flip;
      any |= (word - ones) & ~word & tops;
    }
    if (any != 0) break;
  }
  for (; i < count; ++i) {
    if (bytes[2 * i] == (value & 0xFF) && bytes[2 * i + 1] == value >> 8) return i;
  }
  return count;
}

/* The byte offset of the first zero character in the first limit bytes, or limit. */
static size_t find_nul(const struct cut_job *job, const unsigned char *bytes, size_t limit) {
  const unsigned char *zero;

  if (job->from == ENCODING_UCS2) return 2 * find_unit(bytes, limit / 2, 0);
  zero = memchr(bytes, 0, limit);
  return zero ? (size_t)(zero - bytes) : limit;
}

/* The zero characters at the start of the first limit bytes (each nul_size bytes long). */
static size_t zero_run(const unsigned char *bytes, size_t limit, size_t nul_size) {
  static const unsigned char zeros[8];
  size_t at = 0;

  while (at + sizeof zeros <= limit && memcmp(bytes + at, zeros, sizeof zeros) == 0)
    at += sizeof zeros;
  while (at + nul_size <= limit && bytes[at] == 0 && bytes[at + nul_size - 1] == 0) at += nul_size;
  return at / nul_size;
}

/* count zero characters of the target, each size bytes long, in as few writes as may be. */
static int write_zeros(cut_write_fn write, void *context, size_t count, size_t size) {
  static const unsigned char zeros[16384];

  for (size_t left = count * size; left > 0;) {
    const size_t chunk = left < sizeof zeros ? left : sizeof zeros;
    if (!write(context, zeros, chunk)) return 0;
    left -= chunk;
  }
  return 1;
}

/* 1 when no character that starts in bytes[low, at) goes past at; low is a boundary. */
static int utf8_boundary(const unsigned char *bytes, size_t low, size_t at) {
  for (size_t back = 1; back <= 3 && back <= at && at - back >= low; ++back) {
    if ((size_t)vexo_utf8_bytes_taken(bytes[at - back]) > back) return 0;
  }
  return 1;
}

/* The last character boundary at or before limit, stepping from the piece's start;
 * available bytes are readable there. */
static size_t walk_to(const struct cut_job *job, const unsigned char *bytes, size_t limit,
                      size_t available, int at_end) {
  size_t at = 0, length;

  while (at < limit) {
    if (text_walk_step(&job->walk, bytes + at, available - at, at_end, &length) == STEP_MORE ||
        at + length > limit)
      break;
    at += length;
  }
  return at;
}

/* Where to end a piece that more text follows, at most limit bytes in; more than 0. */
static size_t cut_point(const struct cut_job *job, const unsigned char *bytes, size_t limit,
                        size_t available, int at_end) {
  switch (job->from) {
    case ENCODING_UCS2:
      return limit & ~(size_t)1;
    case ENCODING_UTF8:
      for (size_t at = limit; at > 0 && at + UTF8_LOOK_BACK > limit; --at) {
        if (utf8_boundary(bytes, 0, at)) return at;
      }
      break;
    case ENCODING_GB2312:
      for (size_t at = limit; at > 0 && at + GB2312_LOOK_BACK > limit; --at) {
        if (bytes[at - 1] < 0x80) return at;
      }
      break;
  }
  return walk_to(job, bytes, limit, available, at_end);
}

/* --- one piece --- */

/* The piece as the library reads it: see the top of this file. Returns the units. */
static size_t utf8_units(struct cut_job *job, const struct piece *p, struct origin *origin) {
  size_t length = 0;
  int given, written;

  origin->front = 0;
  if (!job->at_input_start && vexo_utf8_skips_bom(p->bytes, (long long)p->length)) {
    memcpy(job->text, p->bytes, VEXO_UTF8_BOM_SIZE);
    origin->front = VEXO_UTF8_BOM_SIZE;
  }
  memcpy(job->text + origin->front, p->bytes, p->length);
  length = origin->front + p->length;
  memset(job->text + length, 0, GUARD);
  given = (int)length + (p->last ? 0 : 1);
  written =
      charsetUTF8ToUCS2String(job->units, 2 * (int)p->length + 4, (const char *)job->text, given);
  origin->first = vexo_utf8_skips_bom(job->text, given) ? VEXO_UTF8_BOM_SIZE : 0;
  origin->dropped = NO_OFFSET;
  return written > 2 ? (size_t)(written - 2) / 2 : 0;
}

/*
 * The library leaves out an unconvertible last character of a text: at the input's end
 * any such character, before a zero character one that the zero cuts short. Finds it in
 * job->text, where zeros follow the piece as the zero character or the input's end would.
 */
static void find_dropped(const struct cut_job *job, const struct piece *p, struct origin *origin) {
  const size_t end = origin->front + p->length;
  size_t from = origin->first, at, last, length = 0;
  unsigned char unit[2];
  int taken;

  if (end <= origin->first) return;
  for (size_t back = 1; back <= 8 && end - back > origin->first; ++back) {
    if (utf8_boundary(job->text, origin->first, end - back)) {
      from = end - back;
      break;
    }
  }
  for (at = last = from; at < end; at += length) {
    last = at;
    text_walk_step(&job->walk, job->text + at, end - at, 1, &length);
  }
  taken = charsetUTF8ToUCS2(unit, (const char *)job->text + last);
  if (vexo_utf8_drops_character(job->text + last, unit_at(unit, 0), taken, p->last))
    origin->dropped = last;
}

/* 1 when the target holds the unit, whose character is at chr (UTF-8 sources, zeros
 * after the piece). */
static int holds(const struct cut_job *job, uint16_t unit, const unsigned char *chr) {
  if (job->from == ENCODING_UTF8 && vexo_utf8_unconvertible(chr, unit)) return 0;
  if (job->to == ENCODING_GB2312) return (job->held[unit >> 3] >> (unit & 7)) & 1;
  return 1;
}

/*
 * Keeps the units the target holds and leaves out the others, or, unless they are to be
 * left out, keeps those before the first of them and stores where its character starts.
 */
static enum cut_outcome keep_held(struct cut_job *job, const struct piece *p,
                                  const struct origin *origin, size_t *count,
                                  unsigned long long *offset) {
  const size_t end = origin->front + p->length;
  size_t kept = 0, at = origin->first;

  for (size_t k = 0; k < *count; ++k) {
    const uint16_t unit = unit_at(job->units, k);
    const unsigned char *chr = NULL;
    size_t char_at = 2 * k, length = 2;

    if (job->from == ENCODING_UTF8) {
      chr = job->text + at;
      text_walk_step(&job->walk, chr, end - at, 1, &length);
      char_at = at - origin->front;
      at += length;
    }
    if (holds(job, unit, chr)) {
      memmove(job->units + 2 * kept, job->units + 2 * k, 2);
      kept++;
    } else if (!job->leave_out) {
      *count = kept;
      *offset = p->offset + char_at;
      return CUT_UNCONVERTIBLE;
    }
  }
  *count = kept;
  return CUT_DONE;
}

/* The units in the target, in job->out (UCS-2: the units themselves); returns the bytes. */
static size_t encode(struct cut_job *job, size_t count) {
  int written;

  job->units[2 * count] = 0;
  job->units[2 * count + 1] = 0;
  switch (job->to) {
    case ENCODING_UCS2:
      return 2 * count;
    case ENCODING_UTF8:
      written =
          charsetUCS2ToUTF8String((char *)job->out, 3 * (int)count + 1, job->units, 2 * (int)count);
      return written > 0 ? (size_t)written - 1 : 0;
    case ENCODING_GB2312:
      break;
  }
  /* A zero unit (UTF-8 C0 80 decodes to one) ends the library's text: each run between
   * them is encoded on its own, ended by its zero unit, and a zero byte written between.
   * The output of a run is padded with zeros after the text, which holds none. */
  for (size_t at = 0, length = 0;;) {
    const size_t run = find_unit(job->units + 2 * at, count - at, 0);
    char *const text = (char *)job->out + length;

    written = charsetUCS2ToGB2312String(text, 2 * (int)run + 1, job->units + 2 * at);
    length += strnlen(text, written > 0 ? (size_t)written : 0);
    at += run;
    if (at == count) return length;
    job->out[length++] = 0;
    at++;
  }
}

/* UCS-2 input into UTF-8 holds every unit: converted straight from the input. */
static enum cut_outcome write_utf8(struct cut_job *job, const unsigned char *units, size_t count,
                                   cut_write_fn write, void *context) {
  const int written =
      charsetUCS2ToUTF8String((char *)job->out, 3 * (int)count + 1, units, 2 * (int)count);

  if (written > 1 && !write(context, job->out, (size_t)written - 1)) return CUT_WRITE_FAILED;
  return CUT_DONE;
}

static enum cut_outcome convert_piece(struct cut_job *job, const struct piece *p,
                                      cut_write_fn write, void *context,
                                      unsigned long long *offset) {
  struct origin origin = {0, 0, NO_OFFSET};
  enum cut_outcome outcome = CUT_DONE;
  size_t count = 0, length;
  int suspect = 0;
  int written;

  if (p->length == 0) return CUT_DONE;
  switch (job->from) {
    case ENCODING_UTF8:
      count = utf8_units(job, p, &origin);
      if (p->last || p->before_nul) find_dropped(job, p, &origin);
      suspect = job->to != ENCODING_GB2312 &&
                find_unit(job->units, count, VEXO_UNCONVERTIBLE_UNIT) < count;
      break;
    case ENCODING_GB2312:
      written = charsetGB2312ToUCS2String(job->units, 2 * (int)p->length + 4,
                                          (const char *)p->bytes, (int)p->length);
      count = written > 2 ? (size_t)(written - 2) / 2 : 0;
      break;
    case ENCODING_UCS2:
      count = p->length / 2;
      if (job->to == ENCODING_UTF8) return write_utf8(job, p->bytes, count, write, context);
      memcpy(job->units, p->bytes, 2 * count);
      break;
  }
  length = suspect ? 0 : encode(job, count);
  if (job->to == ENCODING_GB2312 && memchr(job->out, 0xFF, length) != NULL) suspect = 1;
  if (suspect) {
    outcome = keep_held(job, p, &origin, &count, offset);
    length = encode(job, count);
  }
  if (!write(context, job->to == ENCODING_UCS2 ? job->units : job->out, length))
    return CUT_WRITE_FAILED;
  if (outcome == CUT_DONE && origin.dropped != NO_OFFSET && !job->leave_out) {
    *offset = p->offset + (origin.dropped - origin.front);
    outcome = CUT_UNCONVERTIBLE;
  }
  return outcome;
}

/* --- the stream --- */

/* Moves what is left to the front of the buffer and reads more after it. */
static int refill(struct cut_job *job, cut_read_fn read, void *context) {
  const size_t wanted = job->sizes.read - (job->have - job->start);
  long got;

  memmove(job->buffer, job->buffer + job->start, job->have - job->start);
  job->consumed += job->start;
  job->have -= job->start;
  job->start = 0;
  got = read(context, job->buffer + job->have, wanted);
  if (got < 0) return 0;
  job->have += (size_t)got;
  job->at_end = (size_t)got < wanted;
  return 1;
}

enum cut_outcome cut_job_run(struct cut_job *job, cut_read_fn read, cut_write_fn write,
                             void *context, unsigned long long *offset) {
  const size_t zero_size = job->to == ENCODING_UCS2 ? 2 : 1;
  const size_t nul_size = job->from == ENCODING_UCS2 ? 2 : 1;

  for (;;) {
    struct piece p;
    size_t available, limit, reach, nul;
    enum cut_outcome outcome;

    if (!job->at_end && job->have - job->start < job->sizes.piece + GUARD &&
        !refill(job, read, context))
      return CUT_READ_FAILED;
    available = job->have - job->start;
    if (available == 0) return CUT_DONE;
    if (available == 1 && job->from == ENCODING_UCS2) return CUT_ODD_END;
    limit = available < job->sizes.piece ? available : job->sizes.piece;
    p.bytes = job->buffer + job->start;
    p.offset = job->consumed + job->start;
    p.last = 0;
    p.before_nul = 0;
    /* A zero right after the longest piece ends it too: a character cut short by that
     * zero must end a piece before a zero character. */
    reach = available < limit + nul_size ? available : limit + nul_size;
    nul = find_nul(job, p.bytes, reach);
    if (nul == 0 && nul_size <= reach) {
      /* Zero characters, as many as the buffer holds: each is the target's zero. */
      const size_t run = zero_run(p.bytes, available, nul_size);
      if (!write_zeros(write, context, run, zero_size)) return CUT_WRITE_FAILED;
      job->start += run * nul_size;
      job->at_input_start = 0;
      continue;
    }
    if (nul + nul_size <= reach) {
      p.length = nul;
      p.before_nul = 1;
    } else if (job->at_end && available <= job->sizes.piece) {
      p.length = job->from == ENCODING_UCS2 ? available & ~(size_t)1 : available;
      p.last = 1;
    } else {
      p.length = cut_point(job, p.bytes, limit, available, job->at_end);
    }
    outcome = convert_piece(job, &p, write, context, offset);
    job->at_input_start = 0;
    if (outcome != CUT_DONE) return outcome;
    job->start += p.length;
    if (p.before_nul) {
      if (!write_zeros(write, context, 1, zero_size)) return CUT_WRITE_FAILED;
      job->start += nul_size;
    }
  }
}
