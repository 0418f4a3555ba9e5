/*
 * charset/string_rules.h: how the string conversions read a text where it starts and where
 * it ends, stated once for the converters and for vexo iconv, which streams text through
 * them piece by piece and must know where a piece would be read unlike the whole.
 *
 * Plain C, so that the C++ converters and the C tool include the same lines; the functions
 * are small and inline, and nothing here is exported.
 */
#ifndef VEXO_CHARSET_STRING_RULES_H
#define VEXO_CHARSET_STRING_RULES_H

/* The unit that stands for a UTF-8 sequence that cannot be converted. */
#define VEXO_UNCONVERTIBLE_UNIT 0xFFFF

/* The UTF-8 byte order mark, EF BB BF, that a text may start with. */
#define VEXO_UTF8_BOM_SIZE 3

/* 1 when the bytes at in are a byte order mark; never reads past a NUL. */
static inline int vexo_utf8_starts_with_bom(const unsigned char *in) {
  return in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF;
}

/* 1 when a string conversion of len bytes at in steps over a byte order mark there: the
 * text is longer than 2 bytes and starts with one. */
static inline int vexo_utf8_skips_bom(const unsigned char *in, long long len) {
  return len > 2 && vexo_utf8_starts_with_bom(in);
}

/* The length of the sequence a lead byte starts, by its upper four bits: 0 for a
 * continuation byte, 4 for every lead from F0 on. */
static inline int vexo_utf8_sequence_length(unsigned char lead) {
  static const unsigned char lengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
  return lengths[lead >> 4];
}

/* The bytes a conversion takes for the character a lead byte starts, whatever follows:
 * its sequence length, and 1 for a continuation byte standing alone. */
static inline int vexo_utf8_bytes_taken(unsigned char lead) {
  const int length = vexo_utf8_sequence_length(lead);
  return length == 0 ? 1 : length;
}

/* 1 when the bytes at in are EF BF BF, a real U+FFFF; never reads past a NUL. */
static inline int vexo_utf8_is_real_ffff(const unsigned char *in) {
  return in[0] == 0xEF && in[1] == 0xBF && in[2] == 0xBF;
}

/* 1 when the unit that the character at in became marks it as unconvertible, rather than
 * being the real U+FFFF. */
static inline int vexo_utf8_unconvertible(const unsigned char *in, unsigned int unit) {
  return unit == VEXO_UNCONVERTIBLE_UNIT && !vexo_utf8_is_real_ffff(in);
}

/* 1 when the text's NUL lies among the taken bytes at in after the first; stops at it. */
static inline int vexo_utf8_runs_into_nul(const unsigned char *in, int taken) {
  for (int i = 1; i < taken; ++i) {
    if (in[i] == 0) return 1;
  }
  return 0;
}

/*
 * 1 when a string conversion into UCS-2 leaves out the character at in, which became unit
 * and took taken bytes, instead of keeping it as the unconvertible unit: an unconvertible
 * character is dropped as most likely cut short when it is the text's last, reaching the
 * end of the length given (at_end) or running into the NUL. Elsewhere it stays.
 */
static inline int vexo_utf8_drops_character(const unsigned char *in, unsigned int unit, int taken,
                                            int at_end) {
  return vexo_utf8_unconvertible(in, unit) && (at_end || vexo_utf8_runs_into_nul(in, taken));
}

/* GB2312 rows: row byte VEXO_GB2312_FIRST_ROW + section, for the sections 0 to 86; the
 * columns of a row run from VEXO_GB2312_FIRST_COLUMN, VEXO_GB2312_COLUMNS of them. */
#define VEXO_GB2312_SECTIONS 87
#define VEXO_GB2312_FIRST_ROW 0xA1
#define VEXO_GB2312_FIRST_COLUMN 0xA1
#define VEXO_GB2312_COLUMNS 94

/* Output positions of the GB2312 string conversions are signed 16-bit counts: an output
 * size above this acts as this. */
#define VEXO_GB2312_MAX_OUTPUT 32767

/* The UCS-2 buffer, in bytes, through which the UTF-8 and GB2312 conversions into each
 * other carry a text, the one step after the other: it holds 127 units and the
 * terminator, so they carry at most the text's first 127 characters. */
#define VEXO_RELAY_SIZE 256

#endif
