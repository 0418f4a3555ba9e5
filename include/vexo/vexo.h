/* vexo/vexo.h: every public header of libvexo. */
#ifndef VEXO_VEXO_H
#define VEXO_VEXO_H

#include <vexo/audio.h>
#include <vexo/bytes.h>
#include <vexo/filecache.h>
#include <vexo/inet.h>
#include <vexo/list.h>
#include <vexo/shell.h>
#include <vexo/sysutil.h>

#endif
