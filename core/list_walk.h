// core/list_walk.h: typed walks over the library's intrusive lists (private).
//
// Every entry the library keeps in a list holds its link, a list_head named `node`, and
// entry_of turns a link back into its entry from where `node` sits, so an entry may put
// another member first (the ring buffer puts its mutex there, which every call takes).
// Every walk fetches the successor before it hands an entry on: the caller may unlink and
// free the entry it is given, and the walk still finds its way.
//
// Lock: none; the owner of the list holds its lock over the whole walk.
#pragma once

#include <stddef.h>

#include <vexo/list.h>

namespace vexo::core {

// The entry whose link is link.
template <typename Entry>
Entry *entry_of(list_head *link) {
  return reinterpret_cast<Entry *>(reinterpret_cast<char *>(link) - offsetof(Entry, node));
}

// Calls visit(entry) for every entry of list, front to back.
template <typename Entry, typename Visit>
void for_each_entry(list_head &list, Visit visit) {
  for (list_head *link = list.next, *next; link != &list; link = next) {
    next = link->next;
    visit(entry_of<Entry>(link));
  }
}

// The first entry of list, front to back, for which match(entry) is true; nullptr if none.
template <typename Entry, typename Match>
Entry *find_entry(list_head &list, Match match) {
  for (list_head *link = list.next, *next; link != &list; link = next) {
    next = link->next;
    Entry *entry = entry_of<Entry>(link);
    if (match(*entry)) return entry;
  }
  return nullptr;
}

}  // namespace vexo::core
