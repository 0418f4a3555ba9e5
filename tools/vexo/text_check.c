/*
 * tools/vexo/text_check.c: well-formed text picked out of what is read, one character at a
 * time (the common ones in tight loops of their own), in runs copied whole.
 *
 * What was read waits in a buffer; the bytes from `start` to `checked` are known to be whole
 * well-formed characters and are handed out as asked, so that a reader's buffer can end in
 * the middle of one. Only when they are all handed out is the next run checked, after
 * reading more whenever fewer bytes are left than the longest character.
 */
#include "tools/vexo/text_check.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/charset.h>

#include "charset/string_rules.h"

#define CHECK_READ_SIZE (64 * 1024)
#define CHECK_RUN 4096 /* bytes checked before handing them out */
#define MALFORMED 0
#define NEEDS_MORE ((size_t)-1)

struct text_check {
  enum encoding encoding;
  int leave_out;
  cut_read_fn read;
  void *context;
  struct text_walk walk;
  uint64_t pairs[65536 / 64]; /* GB2312: bit (row byte << 8 | column byte) for each cell */
  unsigned char buffer[CHECK_READ_SIZE]; /* the input from offset `consumed` */
  unsigned long long consumed;
  size_t start, checked, have;
  int at_end;  /* the input has no more after buffer[have - 1] */
  int passed;  /* some text has been handed out */
  int stopped; /* ended before bytes that are not well-formed, at `checked` */
};

struct text_check *text_check_new(enum encoding encoding, int leave_out, cut_read_fn read,
                                  void *context) {
  struct text_check *check = calloc(1, sizeof *check);

  if (check == NULL) return NULL;
  check->encoding = encoding;
  check->leave_out = leave_out;
  check->read = read;
  check->context = context;
  text_walk_init(&check->walk, encoding);
  for (unsigned int row = 0; encoding == ENCODING_GB2312 && row < VEXO_GB2312_SECTIONS; ++row) {
    for (unsigned int column = 0; column < VEXO_GB2312_COLUMNS; ++column) {
      const unsigned int pair =
          (VEXO_GB2312_FIRST_ROW + row) << 8 | (VEXO_GB2312_FIRST_COLUMN + column);

      if (check->walk.cells[row][column]) check->pairs[pair / 64] |= 1ull << (pair % 64);
    }
  }
  return check;
}

void text_check_free(struct text_check *check) { free(check); }

int text_check_stopped(const struct text_check *check, unsigned long long *offset) {
  if (check->stopped) *offset = check->consumed + check->checked;
  return check->stopped;
}

/* The length of the well-formed UTF-8 character at text, MALFORMED or NEEDS_MORE. */
static size_t utf8_length(const unsigned char *text, size_t available, int at_end) {
  unsigned char low = 0x80, high = 0xBF; /* the second byte's range */
  size_t need;

  if (text[0] < 0x80) return 1;
  if (text[0] < 0xC2) return MALFORMED; /* a continuation byte, or C0 and C1: overlong */
  if (text[0] < 0xE0) {
    need = 2;
  } else if (text[0] < 0xF0) {
    need = 3;
    if (text[0] == 0xE0) low = 0xA0;  /* overlong below */
    if (text[0] == 0xED) high = 0x9F; /* surrogates above */
  } else if (text[0] < 0xF5) {
    need = 4;
    if (text[0] == 0xF0) low = 0x90;  /* overlong below */
    if (text[0] == 0xF4) high = 0x8F; /* beyond U+10FFFF above */
  } else {
    return MALFORMED;
  }
  for (size_t at = 1; at < need; ++at) {
    if (at == available) return at_end ? MALFORMED : NEEDS_MORE;
    if (text[at] < low || text[at] > high) return MALFORMED;
    low = 0x80;
    high = 0xBF;
  }
  return need;
}

/* 1 when the byte is the row byte of some GB2312 character. */
static int gb2312_row(unsigned char byte) {
  const unsigned int section = (unsigned int)byte - VEXO_GB2312_FIRST_ROW;

  return section < VEXO_GB2312_SECTIONS && gSectionTable[section][0] >= 0;
}

static size_t character_length(const struct text_check *check, const unsigned char *text,
                               size_t available) {
  size_t length;

  switch (check->encoding) {
    case ENCODING_UTF8:
      return utf8_length(text, available, check->at_end);
    case ENCODING_GB2312:
      if (text[0] < 0x80) return 1;
      if (available < 2) {
        if (!check->at_end) return NEEDS_MORE;
        return gb2312_row(text[0]) ? 1 : MALFORMED; /* cut short: the library drops it */
      }
      text_walk_step(&check->walk, text, available, check->at_end, &length);
      return length == 2 ? 2 : MALFORMED;
    case ENCODING_UCS2:
      break;
  }
  if (available < 2) return check->at_end ? 1 : NEEDS_MORE;
  return (text[1] & 0xF8) == 0xD8 ? MALFORMED : 2;
}

/* 1 when the 12 bytes at text are four UTF-8 characters of three bytes with leads E1 to
 * EF but ED (most of Chinese text): two overlapping words against the lead and
 * continuation patterns, then the two leads the patterns let through. */
static int four_of_three(const unsigned char *text) {
  static const unsigned char masks[2][8] = {{0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0},
                                            {0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0}};
  static const unsigned char forms[2][8] = {{0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80},
                                            {0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80}};
  uint64_t word[2], mask[2], form[2];

  memcpy(word, text, 8);
  memcpy(word + 1, text + 4, 8);
  memcpy(mask, masks, sizeof mask);
  memcpy(form, forms, sizeof form);
  if ((word[0] & mask[0]) != form[0] || (word[1] & mask[1]) != form[1]) return 0;
  for (int k = 0; k < 12; k += 3)
    if (text[k] == 0xE0 || text[k] == 0xED) return 0;
  return 1;
}

/* The bytes below 0x80 at text, the first of which is one, eight at a time while a word
 * holds only such bytes: at least 1, at most available. */
static size_t ascii_run(const unsigned char *text, size_t available) {
  size_t at = 0;
  uint64_t word;

  while (at + 8 <= available) {
    memcpy(&word, text + at, 8);
    if (word & 0x8080808080808080u) break;
    at += 8;
  }
  return at > 0 ? at : 1;
}

/*
 * The common characters, in a loop of their own that the compiler keeps tight: the bytes
 * from text that are whole well-formed characters of the usual kinds (ASCII, UTF-8 of two
 * bytes and of three outside E0 and ED, GB2312 cells, UCS-2 units that are no
 * surrogates), up to the first that is anything else. character_length decides that one.
 */
static size_t common_run(const struct text_check *check, const unsigned char *text,
                         size_t available) {
  size_t at = 0;

  switch (check->encoding) {
    case ENCODING_UTF8:
      while (at < available) {
        const unsigned char lead = text[at];

        if (lead < 0x80) {
          at += ascii_run(text + at, available - at);
        } else if (at + 12 <= available && four_of_three(text + at)) {
          at += 12;
        } else if ((unsigned int)(lead - 0xE1) <= 0xEF - 0xE1 && lead != 0xED &&
                   at + 3 <= available &&
                   ((text[at + 1] & 0xC0) | (text[at + 2] & 0xC0) >> 2) == 0xA0) {
          at += 3;
        } else if (lead >= 0xC2 && lead < 0xE0 && at + 2 <= available &&
                   (text[at + 1] & 0xC0) == 0x80) {
          at += 2;
        } else {
          break;
        }
      }
      break;
    case ENCODING_GB2312:
      while (at + 2 <= available) {
        const unsigned int pair = (unsigned int)text[at] << 8 | text[at + 1];

        if ((check->pairs[pair / 64] >> (pair % 64)) & 1)
          at += 2;
        else if (text[at] < 0x80)
          at += ascii_run(text + at, available - at);
        else
          break;
      }
      if (at + 1 == available && text[at] < 0x80) at++;
      break;
    case ENCODING_UCS2:
      while (at + 2 <= available && (text[at + 1] & 0xF8) != 0xD8) at += 2;
      break;
  }
  return at;
}

/* Moves what is left to the front and reads more after it; 0 on a read error. */
static int refill(struct text_check *check) {
  const size_t wanted = CHECK_READ_SIZE - (check->have - check->start);
  long got;

  memmove(check->buffer, check->buffer + check->start, check->have - check->start);
  check->consumed += check->start;
  check->have -= check->start;
  check->checked -= check->start;
  check->start = 0;
  got = check->read(check->context, check->buffer + check->have, wanted);
  if (got < 0) return 0;
  check->have += (size_t)got;
  check->at_end = (size_t)got < wanted;
  return 1;
}

/* Checks the next run from `start`: 1 when there is one, 0 at the end of the text, -1 on a
 * read error. */
static int check_run(struct text_check *check) {
  while (check->checked - check->start < CHECK_RUN) {
    const unsigned char *text;
    size_t length;

    if (!check->at_end && check->have - check->checked < TEXT_WALK_MAX_CHAR && !refill(check))
      return -1;
    if (check->checked == check->have) break;
    text = check->buffer + check->checked;
    length = common_run(check, text, check->have - check->checked);
    if (length > 0) {
      check->checked += length;
      continue;
    }
    length = character_length(check, text, check->have - check->checked);
    if (length == MALFORMED) {
      if (check->checked > check->start) break; /* what is checked goes out first */
      if (!check->leave_out) {
        check->stopped = 1;
        return 0;
      }
      length = check->encoding == ENCODING_UCS2 ? 2 : 1;
      check->start += length;
    }
    check->checked += length;
  }
  return check->checked > check->start;
}

long text_check_read(struct text_check *check, unsigned char *buffer, size_t size) {
  size_t out = 0;

  while (out < size && !check->stopped) {
    size_t length;

    if (check->checked == check->start) {
      const int run = check_run(check);

      if (run < 0) return -1;
      if (run == 0) break;
    }
    if (!check->passed) {
      check->passed = 1;
      /* The converter leaves out a byte order mark at the start of what it reads: a
       * U+FEFF that only leaving out bytes brought to the start gets one in front. */
      if (check->encoding == ENCODING_UTF8 && check->consumed + check->start > 0 &&
          size - out >= VEXO_UTF8_BOM_SIZE &&
          vexo_utf8_skips_bom(check->buffer + check->start,
                              (long long)(check->checked - check->start))) {
        memcpy(buffer + out, check->buffer + check->start, VEXO_UTF8_BOM_SIZE);
        out += VEXO_UTF8_BOM_SIZE;
      }
    }
    length = check->checked - check->start;
    if (length > size - out) length = size - out;
    memcpy(buffer + out, check->buffer + check->start, length);
    out += length;
    check->start += length;
  }
  return (long)out;
}
