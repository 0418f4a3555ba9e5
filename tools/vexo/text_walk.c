/*
 * tools/vexo/text_walk.c: the library's character boundaries in UTF-8, GB2312 and UCS-2.
 *
 * UTF-8: a lead byte tells the length (vexo_utf8_bytes_taken), and the library takes that
 * many bytes whatever they are; only a zero byte ends a character early.
 * GB2312: a byte of 0x80 or more and the next byte are one character when they name a cell
 * of the code table, else the first byte is skipped alone. Which cells exist is read once
 * from the library's own tables. UCS-2: two bytes per unit.
 */
#include "tools/vexo/text_walk.h"

#include <string.h>

#include <vexo/charset.h>

static void read_cells(struct text_walk *walk) {
  memset(walk->cells, 0, sizeof walk->cells);
  for (unsigned int section = 0; section < VEXO_GB2312_SECTIONS; ++section) {
    const int first = gSectionTable[section][0], last = gSectionTable[section][1];

    for (int index = first; first >= 0 && index <= last; ++index) {
      const unsigned char column = getGB2312SpecialSymbolLocation(section, index);

      walk->cells[section][column - VEXO_GB2312_FIRST_COLUMN] = 1;
    }
  }
}

void text_walk_init(struct text_walk *walk, enum encoding encoding) {
  walk->encoding = encoding;
  if (encoding == ENCODING_GB2312) read_cells(walk);
}

static enum step_kind utf8_step(const unsigned char *text, size_t available, int at_end,
                                size_t *length) {
  const size_t need = (size_t)vexo_utf8_bytes_taken(text[0]);

  if (text[0] == 0) {
    *length = 1;
    return STEP_NUL;
  }
  for (size_t at = 1; at < need; ++at) {
    if (at == available) {
      if (!at_end) return STEP_MORE;
      *length = at; /* cut short by the end of the input */
      return STEP_CHAR;
    }
    if (text[at] == 0) {
      *length = at; /* cut short by a zero byte */
      return STEP_CHAR;
    }
  }
  *length = need;
  return STEP_CHAR;
}

static int gb2312_cell(const struct text_walk *walk, unsigned char row, unsigned char column) {
  const unsigned int section = (unsigned int)row - VEXO_GB2312_FIRST_ROW;
  const unsigned int place = (unsigned int)column - VEXO_GB2312_FIRST_COLUMN;

  return section < VEXO_GB2312_SECTIONS && place < VEXO_GB2312_COLUMNS &&
         walk->cells[section][place];
}

static enum step_kind gb2312_step(const struct text_walk *walk, const unsigned char *text,
                                  size_t available, int at_end, size_t *length) {
  *length = 1;
  if (text[0] == 0) return STEP_NUL;
  if (text[0] < 0x80) return STEP_CHAR;
  if (available < 2) return at_end ? STEP_CHAR : STEP_MORE;
  if (gb2312_cell(walk, text[0], text[1])) *length = 2;
  return STEP_CHAR;
}

static enum step_kind ucs2_step(const unsigned char *text, size_t available, int at_end,
                                size_t *length) {
  if (available < 2) {
    *length = 1;
    return at_end ? STEP_ODD_END : STEP_MORE;
  }
  *length = 2;
  return text[0] == 0 && text[1] == 0 ? STEP_NUL : STEP_CHAR;
}

enum step_kind text_walk_step(const struct text_walk *walk, const unsigned char *text,
                              size_t available, int at_end, size_t *length) {
  switch (walk->encoding) {
    case ENCODING_UTF8:
      return utf8_step(text, available, at_end, length);
    case ENCODING_GB2312:
      return gb2312_step(walk, text, available, at_end, length);
    case ENCODING_UCS2:
      break;
  }
  return ucs2_step(text, available, at_end, length);
}
