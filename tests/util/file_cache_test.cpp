// Page cache control, observed with mincore: what is dropped, what stays, what fails.

#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // offsets past 4 GiB on the 32-bit target too
#endif

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vexo/filecache.h>

#include "support/prerequisite.h"

namespace vexo::test {
namespace {

constexpr int kPage = 4096;
constexpr int kPages = 16;

// Whether each page of [offset, offset + pages pages) is in the page cache.
std::vector<bool> cached(int fd, off_t offset, int pages) {
  void *map = mmap(nullptr, static_cast<size_t>(pages) * kPage, PROT_READ, MAP_SHARED, fd, offset);
  EXPECT_NE(map, MAP_FAILED) << strerror(errno);
  std::vector<unsigned char> residency(static_cast<size_t>(pages));
  EXPECT_EQ(mincore(map, static_cast<size_t>(pages) * kPage, residency.data()), 0);
  munmap(map, static_cast<size_t>(pages) * kPage);
  std::vector<bool> result;
  for (unsigned char page : residency) result.push_back(page & 1);
  return result;
}

// A file of kPages freshly written pages in the test's working folder (the build tree,
// a disk file system: tmpfs has no page cache to drop).
class FileCache : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "vexo-cache-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    unlink(name);
    const std::vector<char> page(kPage, 'v');
    for (int i = 0; i < kPages; ++i) ASSERT_EQ(write(fd_, page.data(), kPage), kPage);
    ASSERT_EQ(cached(fd_, 0, kPages), std::vector<bool>(kPages, true));
  }
  void TearDown() override { close(fd_); }

  // Drops the cache of the whole file the plain way, to see whether this file system can.
  bool file_system_drops() {
    fdatasync(fd_);
    posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    const bool dropped = cached(fd_, 0, kPages) == std::vector<bool>(kPages, false);
    pread(fd_, std::vector<char>(kPages * kPage).data(), kPages * kPage, 0);  // back in
    return dropped;
  }

  int fd_ = -1;
};

TEST_F(FileCache, SyncFirstDropsEveryPageOfTheFile) {
  VEXO_REQUIRE(file_system_drops(), "a file system that drops page cache in the working folder");
  const std::vector<char> page(kPage, 'w');
  ASSERT_EQ(pwrite(fd_, page.data(), kPage, 3 * kPage), kPage);  // unwritten data again
  EXPECT_EQ(drop_file_cache(fd_, 1), 0);
  EXPECT_EQ(cached(fd_, 0, kPages), std::vector<bool>(kPages, false));
}

TEST_F(FileCache, RangeDropsOnlyItsPages) {
  VEXO_REQUIRE(file_system_drops(), "a file system that drops page cache in the working folder");
  EXPECT_EQ(drop_file_cache_range(fd_, 4 * kPage, 3 * kPage, 0), 0);
  std::vector<bool> expected(kPages, true);
  expected[4] = expected[5] = expected[6] = false;
  EXPECT_EQ(cached(fd_, 0, kPages), expected);
}

TEST_F(FileCache, NothingToDoIsNoFailure) {
  EXPECT_EQ(drop_file_cache_range(fd_, 0, 0, 1), 0);
  EXPECT_EQ(drop_file_cache_range(fd_, 0, -kPage, 1), 0);
  EXPECT_EQ(drop_file_cache_range(-1, 0, kPage, 1), 0);
  EXPECT_EQ(cached(fd_, 0, kPages), std::vector<bool>(kPages, true));
  char name[] = "vexo-empty-XXXXXX";
  const int empty = mkstemp(name);
  unlink(name);
  EXPECT_EQ(drop_file_cache(empty, 1), 0);
  close(empty);
}

TEST_F(FileCache, FailuresAreReported) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(sync_file_cache(pipe_ends[1]), -1);
  EXPECT_EQ(drop_file_cache_range(pipe_ends[1], 0, kPage, 1), -1);  // no fdatasync on a pipe
  errno = 0;
  EXPECT_EQ(drop_file_cache_range(pipe_ends[1], 0, kPage, 0), -1);  // nor advice
  EXPECT_EQ(errno, ESPIPE);
  close(pipe_ends[0]), close(pipe_ends[1]);
  EXPECT_EQ(drop_file_cache(-1, 0), -1);
  EXPECT_EQ(drop_file_cache(pipe_ends[0], 0), -1);  // closed: fstat fails
  errno = 0;
  EXPECT_EQ(drop_file_cache_range(pipe_ends[0], 0, kPage, 0), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(sync_file_cache(fd_), 0);
}

TEST_F(FileCache, DropsFilesOfFourGiBAndMoreWhole) {
  VEXO_REQUIRE(file_system_drops(), "a file system that drops page cache in the working folder");
  // A sparse file whose one written page lies past 4 GiB: a size cut to 32 bits would
  // cover only the first two pages.
  const off_t far = (off_t{1} << 32) + kPage;
  const std::vector<char> page(kPage, 'f');
  ASSERT_EQ(pwrite(fd_, page.data(), kPage, far), kPage);
  ASSERT_EQ(cached(fd_, far, 1), std::vector<bool>{true});
  EXPECT_EQ(drop_file_cache(fd_, 1), 0);
  EXPECT_EQ(cached(fd_, far, 1), std::vector<bool>{false});
  EXPECT_EQ(cached(fd_, 0, kPages), std::vector<bool>(kPages, false));
}

}  // namespace
}  // namespace vexo::test
