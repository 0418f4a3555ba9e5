/*
 * tools/vexo/text_walk.h: stepping through text one character at a time, the way the
 * library's conversions read it, so that text can be cut into pieces the library converts
 * exactly as it would convert the whole.
 */
#ifndef VEXO_TEXT_WALK_H
#define VEXO_TEXT_WALK_H

#include <stddef.h>

#include "charset/string_rules.h"

enum encoding { ENCODING_UTF8, ENCODING_GB2312, ENCODING_UCS2 };

/* The longest character of any encoding here, in bytes. */
#define TEXT_WALK_MAX_CHAR 4

enum step_kind {
  STEP_CHAR,    /* a character (or bytes the library skips or marks unconvertible) */
  STEP_NUL,     /* the zero that ends a text for the library */
  STEP_ODD_END, /* a UCS-2 input's lone last byte: no unit */
  STEP_MORE,    /* more bytes are needed to tell */
};

struct text_walk {
  enum encoding encoding;
  /* GB2312: 1 where row byte 0xA1 + r and column byte 0xA1 + c form a character. */
  unsigned char cells[VEXO_GB2312_SECTIONS][VEXO_GB2312_COLUMNS];
};

/* Sets the walk up for text in the encoding. */
void text_walk_init(struct text_walk *walk, enum encoding encoding);

/*
 * What starts at text, with available bytes readable there (at least 1); at_end says that
 * the input ends after them. Stores the step's length in *length (not for STEP_MORE).
 */
enum step_kind text_walk_step(const struct text_walk *walk, const unsigned char *text,
                              size_t available, int at_end, size_t *length);

#endif
