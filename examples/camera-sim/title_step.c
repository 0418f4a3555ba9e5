/*
 * title_step.c: the camera's on-screen title, converted from UTF-8 into GB2312 (what the
 * display's font chip takes) and back.
 *
 * The GB2312 bytes are checked against those glibc's iconv gives for the same title, and
 * the way back must give the very text we started from.
 */
#include <stdio.h>
#include <string.h>

#include <vexo/bytes.h>
#include <vexo/charset.h>

#include "camera_sim.h"

/* "前门摄像机 1号" (front-door camera no. 1), written out as UTF-8 bytes. */
static const char title[] =
    "\xE5\x89\x8D\xE9\x97\xA8\xE6\x91\x84\xE5\x83\x8F\xE6\x9C\xBA\x20\x31\xE5\x8F\xB7";
static const unsigned char expected_gb2312[] = {0xC7, 0xB0, 0xC3, 0xC5, 0xC9, 0xE3, 0xCF,
                                                0xF1, 0xBB, 0xFA, 0x20, 0x31, 0xBA, 0xC5};

enum outcome run_title_step(const struct options *options, struct summary_line *line) {
  char gb2312[64], back[64], hex[2 * sizeof gb2312 + 1];
  (void)options;

  int title_bytes = (int)strlen(title);
  printf("  title \"%s\": %d characters, %d bytes of UTF-8\n", title, charsetUTF8StringLen(title),
         title_bytes);
  if (charsetUTF8ToGB2312String(gb2312, sizeof gb2312, title, title_bytes) == 0)
    return step_failed(line, "UTF-8 to GB2312 converted nothing");
  int gb2312_bytes = (int)strlen(gb2312);
  bytes_to_hex_str((const uint8_t *)gb2312, (size_t)gb2312_bytes, hex, sizeof hex);
  printf("  GB2312 for the display: %s (%d bytes)\n", hex, gb2312_bytes);
  if (gb2312_bytes != (int)sizeof expected_gb2312 ||
      memcmp(gb2312, expected_gb2312, sizeof expected_gb2312) != 0)
    return step_failed(line, "GB2312 bytes %s differ from iconv's C7B0C3C5C9E3CFF1BBFA2031BAC5",
                       hex);
  if (!isGB2312Bytes(gb2312, gb2312_bytes))
    return step_failed(line, "the GB2312 title is not recognised as GB2312");

  if (charsetGB2312ToUTF8String(back, sizeof back, gb2312, gb2312_bytes) == 0)
    return step_failed(line, "GB2312 to UTF-8 converted nothing");
  printf("  back to UTF-8: \"%s\"\n", back);
  if (strcmp(back, title) != 0) return step_failed(line, "the title came back changed");
  summarise(line, "UTF-8 %d bytes -> GB2312 %d bytes -> UTF-8, unchanged", title_bytes,
            gb2312_bytes);
  return STEP_PASSED;
}
