// Intrusive lists: orders, markers and the cases of list_cut_position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vexo/list.h>

namespace {

struct Item {
  list_head link;
  char name;
};

// Five entries named a..e and an anchor, with the order of a list read as a string.
class Lists : public testing::Test {
 protected:
  void SetUp() override {
    INIT_LIST_HEAD(&head);
    INIT_LIST_HEAD(&other);
    for (int i = 0; i < 5; ++i) items[i].name = static_cast<char>('a' + i);
  }
  list_head *e(char name) { return &items[name - 'a'].link; }
  void fill(list_head *anchor, const char *names) {
    for (; *names; ++names) list_add_tail(e(*names), anchor);
  }
  // Walks forward and checks every back link on the way.
  static std::string order(const list_head *anchor) {
    std::string out;
    for (const list_head *l = anchor->next; l != anchor; l = l->next) {
      if (l->next->prev != l) return out + "!";
      out += reinterpret_cast<const Item *>(l)->name;
    }
    return anchor->prev->next == anchor ? out : out + "!";
  }
  list_head head, other;
  Item items[5];
};

TEST_F(Lists, PredicatesOnEmptyAndOneEntryLists) {
  EXPECT_EQ(list_empty(&head), 1);
  EXPECT_EQ(list_empty_careful(&head), 1);
  EXPECT_EQ(list_is_singular(&head), 0);
  list_add(e('a'), &head);
  EXPECT_EQ(list_is_singular(&head), 1);
  EXPECT_EQ(list_is_last(e('a'), &head), 1);
  EXPECT_EQ(list_empty(&head), 0);
  list_add(e('b'), &head);
  EXPECT_EQ(list_is_singular(&head), 0);
  EXPECT_EQ(list_is_last(e('b'), &head), 0);

  list_head half;  // next points to itself, prev elsewhere
  half.next = &half;
  half.prev = &head;
  EXPECT_EQ(list_empty(&half), 1);
  EXPECT_EQ(list_empty_careful(&half), 0);
}

TEST_F(Lists, AddAtFrontAndBack) {
  for (char c : std::string("abc")) list_add(e(c), &head);
  EXPECT_EQ(order(&head), "cba");
  for (char c : std::string("de")) list_add_tail(e(c), &head);
  EXPECT_EQ(order(&head), "cbade");
}

TEST_F(Lists, RemovalMarksOrEmptiesTheEntry) {
  fill(&head, "abc");
  list_del(e('b'));
  EXPECT_EQ(order(&head), "ac");
  EXPECT_EQ(e('b')->next, LIST_POISON1);
  EXPECT_EQ(e('b')->prev, LIST_POISON2);
  list_del_init(e('a'));
  EXPECT_EQ(order(&head), "c");
  EXPECT_EQ(list_empty(e('a')), 1);
  EXPECT_EQ(e('a')->prev, e('a'));
}

TEST_F(Lists, ReplaceMoveAndRotate) {
  fill(&head, "abc");
  list_replace(e('b'), e('d'));
  EXPECT_EQ(order(&head), "adc");
  EXPECT_EQ(e('b')->next, e('c'));  // the old entry's own fields are left alone
  list_replace_init(e('d'), e('b'));
  EXPECT_EQ(order(&head), "abc");
  EXPECT_EQ(list_empty(e('d')), 1);

  list_move(e('c'), &head);
  EXPECT_EQ(order(&head), "cab");
  list_move_tail(e('c'), &head);
  EXPECT_EQ(order(&head), "abc");
  list_rotate_left(&head);
  EXPECT_EQ(order(&head), "bca");

  list_rotate_left(&other);
  EXPECT_EQ(order(&other), "");
  list_add(e('d'), &other);
  list_rotate_left(&other);
  EXPECT_EQ(order(&other), "d");
}

TEST_F(Lists, CutPositionCases) {
  struct Case {
    const char *before;
    char at;  // '-' for the head itself
    const char *cut;
    const char *rest;
  };
  const Case cases[] = {
      {"abc", 'b', "ab", "c"},  // cut in the middle
      {"abc", 'c', "abc", ""},  // cut at the last entry takes everything
      {"abc", '-', "", "abc"},  // cut at the head empties list only
      {"a", 'a', "a", ""},      // one entry, cut at it
      {"a", 'b', "x", "a"},     // one entry, cut at a stranger: nothing happens
      {"", '-', "x", ""},       // empty list: nothing happens
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.before) + " at " + c.at);
    SetUp();
    fill(&head, c.before);
    list_head cut;
    INIT_LIST_HEAD(&cut);
    Item marker{{}, 'x'};
    list_add(&marker.link, &cut);  // "x" shows that list was left as it was
    list_head *at = c.at == '-' ? &head : e(c.at);
    list_cut_position(&cut, &head, at);
    EXPECT_EQ(order(&cut), c.cut);
    EXPECT_EQ(order(&head), c.rest);
  }
}

TEST_F(Lists, SpliceKeepsOrderAndOnlyInitIfMoved) {
  fill(&head, "ab");
  fill(&other, "cd");
  list_splice(&other, &head);
  EXPECT_EQ(order(&head), "cdab");
  EXPECT_EQ(other.next, e('c'));  // the old anchor is left stale

  SetUp();
  fill(&head, "ab");
  fill(&other, "cd");
  list_splice_tail_init(&other, &head);
  EXPECT_EQ(order(&head), "abcd");
  EXPECT_EQ(list_empty_careful(&other), 1);

  SetUp();
  fill(&head, "ab");
  fill(&other, "cd");
  list_splice_tail(&other, &head);
  EXPECT_EQ(order(&head), "abcd");

  SetUp();
  fill(&head, "ab");
  fill(&other, "cd");
  list_splice_init(&other, &head);
  EXPECT_EQ(order(&head), "cdab");
  EXPECT_EQ(list_empty_careful(&other), 1);

  list_head empty;
  empty.next = &empty;
  empty.prev = e('e');  // an empty list's anchor is not touched, even when half-stale
  list_splice_init(&empty, &head);
  list_splice(&empty, &head);
  EXPECT_EQ(order(&head), "cdab");
  EXPECT_EQ(empty.prev, e('e'));
}

struct Node {
  hlist_node node;
  char name;
};

std::string bucket(const hlist_head *h) {
  std::string out;
  hlist_node *const *expect_pprev = &h->first;
  for (hlist_node *n = h->first; n; n = n->next) {
    if (n->pprev != expect_pprev) return out + "!";
    out += reinterpret_cast<Node *>(n)->name;
    expect_pprev = &n->next;
  }
  return out;
}

TEST(HashLists, InsertionsAndRemovals) {
  hlist_head head = {nullptr};
  Node w{{}, 'w'}, x{{}, 'x'}, y{{}, 'y'}, z{{}, 'z'};
  for (Node *n : {&w, &x, &y, &z}) INIT_HLIST_NODE(&n->node);
  EXPECT_EQ(hlist_empty(&head), 1);
  EXPECT_EQ(hlist_unhashed(&x.node), 1);
  hlist_del_init(&x.node);  // unhashed: nothing happens
  EXPECT_EQ(x.node.next, nullptr);

  hlist_add_head(&x.node, &head);
  hlist_add_head(&y.node, &head);
  EXPECT_EQ(bucket(&head), "yx");
  hlist_add_after(&y.node, &z.node);
  EXPECT_EQ(bucket(&head), "yzx");
  hlist_add_before(&w.node, &y.node);
  EXPECT_EQ(bucket(&head), "wyzx");
  EXPECT_EQ(w.node.pprev, &head.first);

  hlist_del(&z.node);
  EXPECT_EQ(bucket(&head), "wyx");
  EXPECT_EQ(static_cast<void *>(z.node.next), LIST_POISON1);
  EXPECT_EQ(static_cast<void *>(z.node.pprev), LIST_POISON2);
  hlist_del_init(&x.node);  // the last node
  EXPECT_EQ(bucket(&head), "wy");
  EXPECT_EQ(hlist_unhashed(&x.node), 1);

  hlist_head moved = {nullptr};
  hlist_move_list(&head, &moved);
  EXPECT_EQ(hlist_empty(&head), 1);
  EXPECT_EQ(bucket(&moved), "wy");

  hlist_add_fake(&z.node);
  EXPECT_EQ(hlist_unhashed(&z.node), 0);
}

}  // namespace
