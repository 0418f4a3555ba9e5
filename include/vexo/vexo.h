/* vexo/vexo.h: every public header of libvexo. */
#ifndef VEXO_VEXO_H
#define VEXO_VEXO_H

#include <vexo/charset.h>
#include <vexo/inet.h>
#include <vexo/list.h>
#include <vexo/sysutil.h>

#endif
