// util/file_cache.cpp: writing a file's data out and dropping its page cache.
//
// posix_fadvise reports failure by returning an error number, not -1: any non-zero result
// is a failure, passed on in errno. A whole file is dropped with its 64-bit size, so files
// of 2 GiB and more are dropped whole, not by a length cut to 32 bits.

#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // fstat and posix_fadvise with 64-bit sizes on the target too
#endif

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vexo/filecache.h>

namespace vexo::util {
namespace {

int drop_range(int fd, off_t offset, off_t length, int sync_first) {
  if (length <= 0 || fd < 0) return 0;
  if (sync_first != 0 && sync_file_cache(fd) < 0) return -1;
  const int error = posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace vexo::util

extern "C" VEXO_API int sync_file_cache(int fd) { return fdatasync(fd); }

extern "C" VEXO_API int drop_file_cache_range(int fd, int32_t offset, int32_t length,
                                              int sync_first) {
  return vexo::util::drop_range(fd, offset, length, sync_first);
}

extern "C" VEXO_API int drop_file_cache(int fd, int sync_first) {
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return -1;
  return vexo::util::drop_range(fd, 0, status.st_size, sync_first);
}
