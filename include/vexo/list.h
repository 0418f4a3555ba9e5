/**
 * @file
 * vexo/list.h: intrusive linked lists.
 *
 * Two families: a circular doubly linked list closed through a sentinel anchor
 * (list_head), and a hash-bucket list with a one-pointer head (hlist_head,
 * hlist_node). Every operation is constant-time, allocates nothing and takes no
 * lock: the owner of a list guards it.
 */
#ifndef VEXO_LIST_H
#define VEXO_LIST_H

#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** A link of a doubly linked list, or the list's anchor. Empty: both fields point to itself. */
struct list_head {
  struct list_head *next; /**< the following link (the first, in an anchor) */
  struct list_head *prev; /**< the preceding link (the last, in an anchor) */
};

/** The head of a hash bucket: the first node, or NULL when the bucket is empty. */
struct hlist_head {
  struct hlist_node *first; /**< the bucket's first node, or NULL */
};

/** A node of a hash bucket. pprev holds the address of the pointer that points to this node. */
struct hlist_node {
  struct hlist_node *next;   /**< the following node, or NULL */
  struct hlist_node **pprev; /**< the pointer that points to this node */
};

/** Written into a removed link's next: not a valid address. */
#define LIST_POISON1 ((void *)0x00100100)
/** Written into a removed link's prev (or pprev): not a valid address. */
#define LIST_POISON2 ((void *)0x00200200)

/** Makes list empty: next = prev = list. */
VEXO_API void INIT_LIST_HEAD(struct list_head *list);
/** Inserts new directly after head (at the front). */
VEXO_API void list_add(struct list_head *new_entry, struct list_head *head);
/** Inserts new directly before head (at the back). */
VEXO_API void list_add_tail(struct list_head *new_entry, struct list_head *head);
/** Unlinks entry and writes LIST_POISON1/LIST_POISON2 into its fields. */
VEXO_API void list_del(struct list_head *entry);
/** Unlinks entry and makes it empty. */
VEXO_API void list_del_init(struct list_head *entry);
/** new takes old's place in its list; old's own fields are left as they were. */
VEXO_API void list_replace(struct list_head *old, struct list_head *new_entry);
/** list_replace, then makes old empty. */
VEXO_API void list_replace_init(struct list_head *old, struct list_head *new_entry);
/** Unlinks entry and inserts it at the front of head's list. */
VEXO_API void list_move(struct list_head *entry, struct list_head *head);
/** Unlinks entry and inserts it at the back of head's list. */
VEXO_API void list_move_tail(struct list_head *entry, struct list_head *head);
/** 1 if entry is the last of head's list, else 0. */
VEXO_API int list_is_last(const struct list_head *entry, const struct list_head *head);
/** 1 if head's list is empty (head->next is head), else 0. */
VEXO_API int list_empty(const struct list_head *head);
/** 1 if both head->next and head->prev are head, else 0. */
VEXO_API int list_empty_careful(const struct list_head *head);
/** Moves the first entry to the back; nothing for an empty list. */
VEXO_API void list_rotate_left(struct list_head *head);
/** 1 if head's list holds exactly one entry, else 0. */
VEXO_API int list_is_singular(const struct list_head *head);
/**
 * Moves head's entries from the first up to and including entry into list.
 * list is overwritten, so it must be empty or unused; entry must be head or in head's list.
 * Nothing happens for an empty list, or for a one-entry list when entry is neither
 * that entry nor head; entry == head makes list empty.
 */
VEXO_API void list_cut_position(struct list_head *list, struct list_head *head,
                                struct list_head *entry);
/** Inserts list's entries, in order, after head. list's anchor is left stale. */
VEXO_API void list_splice(const struct list_head *list, struct list_head *head);
/** Inserts list's entries, in order, before head. list's anchor is left stale. */
VEXO_API void list_splice_tail(const struct list_head *list, struct list_head *head);
/** list_splice, then makes list empty (when something was moved). */
VEXO_API void list_splice_init(struct list_head *list, struct list_head *head);
/** list_splice_tail, then makes list empty (when something was moved). */
VEXO_API void list_splice_tail_init(struct list_head *list, struct list_head *head);

/** next = pprev = NULL. */
VEXO_API void INIT_HLIST_NODE(struct hlist_node *node);
/** 1 if node is in no list (pprev is NULL), else 0. */
VEXO_API int hlist_unhashed(const struct hlist_node *node);
/** 1 if the bucket is empty, else 0. */
VEXO_API int hlist_empty(const struct hlist_head *head);
/** Unlinks node, which must be in a list, and poisons its fields. */
VEXO_API void hlist_del(struct hlist_node *node);
/** Unlinks node if it is in a list and sets both fields to NULL. */
VEXO_API void hlist_del_init(struct hlist_node *node);
/** Inserts node at the front of the bucket. */
VEXO_API void hlist_add_head(struct hlist_node *node, struct hlist_head *head);
/** Inserts node (new) before next (already in a list). */
VEXO_API void hlist_add_before(struct hlist_node *node, struct hlist_node *next);
/** Inserts node (new) after prev (already in a list): note the order of the arguments. */
VEXO_API void hlist_add_after(struct hlist_node *prev, struct hlist_node *node);
/** Makes node count as hashed without being in any list. */
VEXO_API void hlist_add_fake(struct hlist_node *node);
/** Moves the whole bucket from old to new_head; old is left empty. */
VEXO_API void hlist_move_list(struct hlist_head *old, struct hlist_head *new_head);

VEXO_END_DECLS

#endif
