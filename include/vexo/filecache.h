/**
 * @file
 * vexo/filecache.h: pushing a file's data to storage and releasing its page cache.
 */
#ifndef VEXO_FILECACHE_H
#define VEXO_FILECACHE_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** fdatasync on fd. @return 0, or -1 with errno set. */
VEXO_API int sync_file_cache(int fd);

/**
 * Asks the kernel to drop the page cache of [offset, offset + length) of the file open at
 * fd (POSIX_FADV_DONTNEED); with sync_first non-zero, the file's data is written to storage
 * first, so that none of the range is held back as unwritten.
 * @return 0, also without doing anything for a length <= 0 or a negative fd; -1 with errno
 *         set if the sync or the advice fails.
 */
VEXO_API int drop_file_cache_range(int fd, int32_t offset, int32_t length, int sync_first);

/**
 * drop_file_cache_range over the whole file open at fd, whatever its size.
 * @return 0 (also for an empty file, which is left alone), or -1 for a negative fd, a
 *         failing fstat, sync or advice.
 */
VEXO_API int drop_file_cache(int fd, int sync_first);

VEXO_END_DECLS

#endif
