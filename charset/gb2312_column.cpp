// charset/gb2312_column.cpp: the GB2312 column byte of an index of gUCS2Table.
//
// The index is taken relative to its section's first cell and walked through the row's
// runs of columns. The caller vouches that the index lies in the section; one that does
// not still gives a byte (counted on from the nearest run), never a read outside a table.

#include <stdio.h>

#include <vexo/charset.h>

#include "charset/gb2312_layout.h"

extern "C" VEXO_API unsigned char getGB2312SpecialSymbolLocation(unsigned int section, int index) {
  using namespace vexo::charset::gb2312;
  if (section >= static_cast<unsigned>(kSections)) {
    printf("keyLocation is NULL or section_id %d error\n", static_cast<int>(section));
    return 0xFF;
  }
  const long long position = static_cast<long long>(index) - gSectionTable[section][0];
  return column_at(static_cast<int>(section), position);
}
