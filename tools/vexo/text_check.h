/*
 * tools/vexo/text_check.h: the input of vexo iconv passed on only where it is well-formed
 * text, before the library converts it.
 *
 * The library decodes whatever it is given (a space taken as a continuation byte, an
 * overlong form, a surrogate); the check stands between the file and the converter and
 * passes on only well-formed characters: UTF-8 as Unicode defines it (no overlong form, no
 * surrogate, nothing beyond U+10FFFF, no character cut short), GB2312 bytes that name a
 * cell of the code table, UCS-2 units that are no surrogates. At the first bytes that are
 * none the stream ends, or, when they are to be left out, they are, one byte at a time (a
 * UCS-2 unit at a time), and the check goes on right after. Two endings pass unchanged for
 * the converter to treat as it does: a GB2312 row byte cut short by the end of the input,
 * and a UCS-2 input's lone last byte. A UTF-8 byte order mark is one only at the very
 * start of the input, not where leaving out bytes brings a U+FEFF to the start.
 */
#ifndef VEXO_TEXT_CHECK_H
#define VEXO_TEXT_CHECK_H

#include <stddef.h>

#include "tools/vexo/iconv_cut.h"

struct text_check;

/* A check of text in the encoding, read with read and context. NULL when out of memory. */
struct text_check *text_check_new(enum encoding encoding, int leave_out, cut_read_fn read,
                                  void *context);
void text_check_free(struct text_check *check);

/* Reads as a cut_read_fn does (the buffer filled unless the checked text ends first), the
 * well-formed text only. */
long text_check_read(struct text_check *check, unsigned char *buffer, size_t size);

/* 1 when the text ended before bytes that are not well-formed (they were not to be left
 * out), with *offset where they start, in bytes from the start of the input. */
int text_check_stopped(const struct text_check *check, unsigned long long *offset);

#endif
