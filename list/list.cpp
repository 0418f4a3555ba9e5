// list/list.cpp: the exported intrusive lists (vexo/list.h).
//
// A list is a ring of links closed through its anchor, so every insertion and removal is
// the same four pointer writes between two known neighbours. Removed links get marker
// values that are never valid addresses, so a stale use faults instead of corrupting.

#include <vexo/list.h>

#include "list/link.h"

namespace {

using vexo::link_between;

void join_neighbours(list_head *entry) {
  entry->next->prev = entry->prev;
  entry->prev->next = entry->next;
}

// Inserts the entries of a non-empty list between prev and next, in their order.
void splice_between(const list_head *list, list_head *prev, list_head *next) {
  list_head *first = list->next;
  list_head *last = list->prev;
  first->prev = prev;
  prev->next = first;
  last->next = next;
  next->prev = last;
}

list_head *poison_next() { return static_cast<list_head *>(LIST_POISON1); }
list_head *poison_prev() { return static_cast<list_head *>(LIST_POISON2); }

}  // namespace

extern "C" {

VEXO_API void INIT_LIST_HEAD(list_head *list) {
  list->next = list;
  list->prev = list;
}

VEXO_API void list_add(list_head *new_entry, list_head *head) {
  link_between(new_entry, head, head->next);
}

VEXO_API void list_add_tail(list_head *new_entry, list_head *head) {
  link_between(new_entry, head->prev, head);
}

VEXO_API void list_del(list_head *entry) {
  join_neighbours(entry);
  entry->next = poison_next();
  entry->prev = poison_prev();
}

VEXO_API void list_del_init(list_head *entry) {
  join_neighbours(entry);
  INIT_LIST_HEAD(entry);
}

VEXO_API void list_replace(list_head *old, list_head *new_entry) {
  new_entry->next = old->next;
  new_entry->next->prev = new_entry;
  new_entry->prev = old->prev;
  new_entry->prev->next = new_entry;
}

VEXO_API void list_replace_init(list_head *old, list_head *new_entry) {
  list_replace(old, new_entry);
  INIT_LIST_HEAD(old);
}

VEXO_API void list_move(list_head *entry, list_head *head) {
  join_neighbours(entry);
  list_add(entry, head);
}

VEXO_API void list_move_tail(list_head *entry, list_head *head) {
  join_neighbours(entry);
  list_add_tail(entry, head);
}

VEXO_API int list_is_last(const list_head *entry, const list_head *head) {
  return entry->next == head;
}

VEXO_API int list_empty(const list_head *head) { return head->next == head; }

VEXO_API int list_empty_careful(const list_head *head) {
  return head->next == head && head->prev == head;
}

VEXO_API void list_rotate_left(list_head *head) {
  if (!list_empty(head)) list_move_tail(head->next, head);
}

VEXO_API int list_is_singular(const list_head *head) {
  return !list_empty(head) && head->next == head->prev;
}

VEXO_API void list_cut_position(list_head *list, list_head *head, list_head *entry) {
  if (list_empty(head)) return;
  if (list_is_singular(head) && head->next != entry && entry != head) return;
  if (entry == head) {
    INIT_LIST_HEAD(list);
    return;
  }
  list_head *rest = entry->next;
  list->next = head->next;
  list->next->prev = list;
  list->prev = entry;
  entry->next = list;
  head->next = rest;
  rest->prev = head;
}

VEXO_API void list_splice(const list_head *list, list_head *head) {
  if (!list_empty(list)) splice_between(list, head, head->next);
}

VEXO_API void list_splice_tail(const list_head *list, list_head *head) {
  if (!list_empty(list)) splice_between(list, head->prev, head);
}

VEXO_API void list_splice_init(list_head *list, list_head *head) {
  if (list_empty(list)) return;
  splice_between(list, head, head->next);
  INIT_LIST_HEAD(list);
}

VEXO_API void list_splice_tail_init(list_head *list, list_head *head) {
  if (list_empty(list)) return;
  splice_between(list, head->prev, head);
  INIT_LIST_HEAD(list);
}

VEXO_API void INIT_HLIST_NODE(hlist_node *node) {
  node->next = nullptr;
  node->pprev = nullptr;
}

VEXO_API int hlist_unhashed(const hlist_node *node) { return node->pprev == nullptr; }

VEXO_API int hlist_empty(const hlist_head *head) { return head->first == nullptr; }

static void hlist_unlink(hlist_node *node) {
  *node->pprev = node->next;
  if (node->next) node->next->pprev = node->pprev;
}

VEXO_API void hlist_del(hlist_node *node) {
  hlist_unlink(node);
  node->next = static_cast<hlist_node *>(LIST_POISON1);
  node->pprev = static_cast<hlist_node **>(LIST_POISON2);
}

VEXO_API void hlist_del_init(hlist_node *node) {
  if (hlist_unhashed(node)) return;
  hlist_unlink(node);
  INIT_HLIST_NODE(node);
}

VEXO_API void hlist_add_head(hlist_node *node, hlist_head *head) {
  node->next = head->first;
  if (node->next) node->next->pprev = &node->next;
  head->first = node;
  node->pprev = &head->first;
}

VEXO_API void hlist_add_before(hlist_node *node, hlist_node *next) {
  node->pprev = next->pprev;
  node->next = next;
  next->pprev = &node->next;
  *node->pprev = node;
}

VEXO_API void hlist_add_after(hlist_node *prev, hlist_node *node) {
  node->next = prev->next;
  prev->next = node;
  node->pprev = &prev->next;
  if (node->next) node->next->pprev = &node->next;
}

VEXO_API void hlist_add_fake(hlist_node *node) { node->pprev = &node->next; }

VEXO_API void hlist_move_list(hlist_head *old, hlist_head *new_head) {
  new_head->first = old->first;
  if (new_head->first) new_head->first->pprev = &new_head->first;
  old->first = nullptr;
}

}  // extern "C"
