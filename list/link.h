// list/link.h: the one insertion every list operation is made of, inline for the
// library's own hot paths (adding a timer) as well as for the exported list functions.
//
// It sits in namespace vexo, not in one subsystem's: every subsystem may link entries with it.
//
// Lock: none; the owner of the list guards it.
#pragma once

#include <vexo/list.h>

namespace vexo {

// Links entry between prev and next, which are neighbours in one list.
inline void link_between(list_head *entry, list_head *prev, list_head *next) {
  next->prev = entry;
  entry->next = next;
  entry->prev = prev;
  prev->next = entry;
}

}  // namespace vexo
