// libFuzzer target: any bytes as the seven slots of a schedule text.
//
// The text block is allocated at exactly its size and filled from the input without adding a
// single zero, so a scan past a slot's end, or past the block's, is a sanitizer report.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexo/schedule.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The parse messages would only slow the run down.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  constexpr size_t kText = ARMING_SCHEDULE_SLOT_SIZE * ARMING_SCHEDULE_DAYS;
  char *text = static_cast<char *>(malloc(kText));
  if (text == nullptr) return 0;
  // Short inputs repeat: the fuzzer reaches unterminated slots without writing 2366 bytes.
  for (size_t i = 0; i < kText; ++i) {
    text[i] = size == 0 ? '\0' : static_cast<char>(data[i % size]);
  }

  arming_schedule schedule;
  memset(&schedule, 0xAB, sizeof schedule);
  const int result = transform_arming_schedule(text, &schedule);
  if (result != 0 && result != -1) abort();
  if (schedule.user_word != 0) abort();
  for (const auto &row : schedule.days) {
    for (const arming_segment &segment : row) {
      // Two-digit fields: every stored value lies within what two of them can make.
      if (segment.start < -9 * 60 - 9 || segment.start > 99 * 60 + 99) abort();
      if (segment.end < -9 * 60 - 9 || segment.end > 99 * 60 + 99) abort();
    }
  }
  free(text);
  return 0;
}
