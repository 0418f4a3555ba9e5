/* Test kernel: linux/string.h. */
#ifndef TP_LINUX_STRING_H
#define TP_LINUX_STRING_H
#include <linux/types.h>
#include <string.h>
static inline long strscpy(char *dest, const char *src, size_t size)
{
	size_t length = strnlen(src, size);

	if (size == 0)
		return -7; /* -E2BIG */
	/* No terminator within size bytes: "abcd" into 4 bytes stores "abc" and returns -7, while
	   "abc" fits and returns 3. */
	if (length == size) {
		memcpy(dest, src, size - 1);
		dest[size - 1] = '\0';
		return -7;
	}
	memcpy(dest, src, length + 1);
	return (long)length;
}
#endif
