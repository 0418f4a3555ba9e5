// The typed list walks: every entry visited once, in order, while the visit unlinks and
// frees what it is given; the first match found, and none in an empty list.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include <vexo/list.h>

#include "core/list_walk.h"

namespace {

// The link is not first, so a walk that took a link's address for its entry's would be caught.
struct Entry {
  char name;
  list_head node;
};

// A list of heap entries named from names, so that a walk that reads a freed entry is
// caught by the sanitizers.
class Walks : public testing::Test {
 protected:
  void SetUp() override { INIT_LIST_HEAD(&list); }
  void TearDown() override {
    vexo::core::for_each_entry<Entry>(list, [](Entry *entry) { drop(entry); });
  }
  void fill(const char *names) {
    for (; *names != '\0'; ++names) {
      auto *entry = static_cast<Entry *>(calloc(1, sizeof(Entry)));
      entry->name = *names;
      list_add_tail(&entry->node, &list);
    }
  }
  static void drop(Entry *entry) {
    list_del(&entry->node);
    free(entry);
  }
  std::string order() {
    std::string names;
    vexo::core::for_each_entry<Entry>(list, [&](Entry *entry) { names += entry->name; });
    return names;
  }
  list_head list;
};

TEST_F(Walks, VisitsEveryEntryOnceWhileTheVisitFreesSome) {
  struct Case {
    const char *names;
    const char *freed;  // names the visit unlinks and frees as it meets them
    const char *left;
  };
  const Case cases[] = {
      {"", "", ""},       {"abc", "", "abc"}, {"abc", "a", "bc"}, {"abc", "b", "ac"},
      {"abc", "c", "ab"}, {"abc", "abc", ""}, {"a", "a", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.names) + " freeing " + c.freed);
    fill(c.names);
    std::string visited;
    vexo::core::for_each_entry<Entry>(list, [&](Entry *entry) {
      visited += entry->name;
      if (std::string(c.freed).find(entry->name) != std::string::npos) drop(entry);
    });
    EXPECT_EQ(visited, c.names);
    EXPECT_EQ(order(), c.left);
    TearDown();
    SetUp();
  }
}

TEST_F(Walks, FindsTheFirstMatchFrontToBack) {
  const auto named = [](char name) { return [name](const Entry &e) { return e.name == name; }; };
  EXPECT_EQ(vexo::core::find_entry<Entry>(list, named('a')), nullptr);
  fill("abab");
  Entry *first_b = vexo::core::find_entry<Entry>(list, named('b'));
  ASSERT_NE(first_b, nullptr);
  EXPECT_EQ(first_b->node.prev, list.next);  // the second entry, not the fourth
  EXPECT_EQ(vexo::core::find_entry<Entry>(list, named('z')), nullptr);
}

}  // namespace
