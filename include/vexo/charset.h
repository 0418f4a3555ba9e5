/**
 * @file
 * vexo/charset.h: conversion between UTF-8, UCS-2 and GB2312 text, and guesses at which
 * of them a run of bytes is.
 *
 * UCS-2 text is a byte buffer of 16-bit code units stored low byte first on every host,
 * ended by a zero unit; the sizes of UCS-2 buffers count bytes. UTF-8 and GB2312 text are
 * plain byte strings. Nothing here allocates memory or keeps state: every function may be
 * called from any thread at any time.
 */
#ifndef VEXO_CHARSET_H
#define VEXO_CHARSET_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * Counts the characters of a NUL-terminated UTF-8 string, after a leading byte order mark
 * EF BB BF. Only lead bytes are looked at; the count stops at a stray continuation byte
 * or at a character that would run past the end of the string.
 * @return the number of characters; 0 for a null pointer.
 */
VEXO_API int charsetUTF8StringLen(const char *utf8);

/**
 * Converts the UTF-8 character at @p utf8 into one UCS-2 unit at @p ucs2 (2 bytes, low
 * byte first). Continuation bytes are not checked; a character cut short by a NUL, a
 * four-byte character and a stray continuation byte give the unit 0xFFFF.
 * @return the bytes of input consumed, 1 to 4 (a cut-short character counts in full).
 */
VEXO_API int charsetUTF8ToUCS2(unsigned char *ucs2, const char *utf8);

/**
 * Writes the UTF-8 form of one UCS-2 unit (surrogate values included) at @p utf8.
 * @return the bytes written, 1 to 3.
 */
VEXO_API int charsetUCS2ToUTF8(char *utf8, uint16_t unit);

/**
 * Converts NUL-terminated UTF-8 text into UCS-2, after a leading byte order mark when
 * @p len is above 2. The text's NUL ends the conversion; @p len only decides that an
 * unconvertible last character (one reaching the @p len-th byte or the NUL) is dropped.
 * Other unconvertible characters become 0xFFFF. An odd @p size acts as the even size
 * below it; a full output ends the text at a character boundary.
 * @return the bytes written including the 2-byte terminator; 0, writing nothing, for a
 *         null pointer or a size below 2.
 */
VEXO_API int charsetUTF8ToUCS2String(unsigned char *ucs2, int size, const char *utf8, int len);

/**
 * Converts UCS-2 text (ended by a zero unit or by @p ucs2_size bytes, whichever comes
 * first; an odd last byte is not read) into NUL-terminated UTF-8. A full output ends the
 * text at a character boundary.
 * @return the bytes written including the NUL; 0, writing nothing, for a null pointer or
 *         a size below 1.
 */
VEXO_API int charsetUCS2ToUTF8String(char *utf8, int size, const unsigned char *ucs2,
                                     int ucs2_size);

/**
 * Tells whether a well-formed UTF-8 character of at most 3 bytes starts at @p bytes, with
 * @p available bytes readable after the first one. The byte 0x7F, overlong forms and
 * four-byte forms are refused; surrogate forms pass.
 * @return the character's length 1 to 3, or 0.
 */
VEXO_API int isUTF8Byte(const char *bytes, int available);

/**
 * Guesses whether @p len bytes are UTF-8: text starting with a byte order mark is; else
 * the bytes that form characters (ASCII included, the last byte never) must make up more
 * than a quarter of them.
 * @return 1 for UTF-8, else 0 (always 0 for fewer than 2 bytes).
 */
VEXO_API int isUTF8Bytes(const char *bytes, int len);

/**
 * The Unicode value of every GB2312 character, row after row (row bytes A1 to F7) and
 * column after column, holding only the cells that are characters. No value occurs
 * twice.
 */
VEXO_API extern const uint16_t gUCS2Table[7445];

/**
 * For each section k (row byte 0xA1 + k), the index in gUCS2Table of the row's first and
 * of its last cell; -1 and -1 for the rows without characters (AA to AF).
 */
VEXO_API extern const int16_t gSectionTable[87][2];

/**
 * Tells whether the bytes at @p bytes form a GB2312 pair (row A1-A9 or B0-F7, column
 * A1-FE; the gaps inside a row are not consulted), with @p available bytes readable after
 * the first one.
 * @return 2 for a pair, else 0.
 */
VEXO_API int isGB2312Byte(const char *bytes, int available);

/**
 * Guesses whether @p len bytes are GB2312: they are when at least one GB2312 pair occurs
 * and no three-byte UTF-8 character (nor a leading byte order mark) does.
 * @return 1 for GB2312, else 0.
 */
VEXO_API int isGB2312Bytes(const char *bytes, int len);

/**
 * Converts GB2312 text of @p len bytes, or up to its NUL, into UCS-2. Bytes that are not
 * characters are skipped one at a time. An odd @p size acts as the even size below it,
 * and a size above 32767 as 32767; a full output ends the text at a character boundary.
 * @return the bytes written including the 2-byte terminator; 0, writing nothing, for a
 *         null pointer, a length below 1 or a size below 2.
 */
VEXO_API int charsetGB2312ToUCS2String(unsigned char *ucs2, int size, const char *gb2312, int len);

/**
 * The GB2312 column byte of the cell at @p index of gUCS2Table, an index in section
 * @p section (0 to 86). A bad section prints
 * "keyLocation is NULL or section_id %d error\n" on standard output.
 * @return the column byte, or 0xFF for a bad section.
 */
VEXO_API unsigned char getGB2312SpecialSymbolLocation(unsigned int section, int index);

/**
 * Converts UCS-2 text ended by a zero unit into GB2312. Units outside GB2312 become the
 * two bytes FF FF. When the text ends, the rest of the output is filled with zero bytes;
 * when the output is full first, the text ends at a character boundary with a NUL. A size
 * above 32767 acts as 32767.
 * @return the bytes written including the NUL (the whole size when the text ended first);
 *         0, writing nothing, for a null pointer or a size below 2.
 */
VEXO_API int charsetUCS2ToGB2312String(char *gb2312, int size, const unsigned char *ucs2);

/**
 * Converts the first 127 characters of UTF-8 text (as charsetUTF8ToUCS2String reads it)
 * into GB2312, as charsetUCS2ToGB2312String writes it.
 * @return the result of charsetUCS2ToGB2312String, or 0 when there is nothing to convert.
 */
VEXO_API int charsetUTF8ToGB2312String(char *gb2312, int size, const char *utf8, int len);

/**
 * Converts the first 127 characters of GB2312 text (as charsetGB2312ToUCS2String reads
 * it) into NUL-terminated UTF-8, as charsetUCS2ToUTF8String writes it.
 * @return the result of charsetUCS2ToUTF8String, or 0 when there is nothing to convert.
 */
VEXO_API int charsetGB2312ToUTF8String(char *utf8, int size, const char *gb2312, int len);

VEXO_END_DECLS

#endif
