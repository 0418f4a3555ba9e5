// The public headers as C++, and the layouts of the exported records.

#include <gtest/gtest.h>

#include <cstddef>

#include <vexo/vexo.h>

// Sizes and offsets count in pointers, so the same checks serve 32-bit and 64-bit builds.
static_assert(sizeof(list_head) == 2 * sizeof(void *));
static_assert(offsetof(list_head, next) == 0 && offsetof(list_head, prev) == sizeof(void *));
static_assert(sizeof(hlist_head) == sizeof(void *));
static_assert(offsetof(hlist_node, next) == 0 && offsetof(hlist_node, pprev) == sizeof(void *));
static_assert(sizeof(g_msg_sync_handler_cb) == sizeof(void *));
// 1024 / 32 = 32 words of 4 bytes, hence 128.
static_assert(sizeof(fd_set) == 128, "1024 descriptors, 32 per word");

TEST(Layout, MarkersAreTheDocumentedValues) {
  // The whole pointer value is compared, so an offset added to a marker fails here.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(LIST_POISON1), 0x00100100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(LIST_POISON2), 0x00200200u);
}
