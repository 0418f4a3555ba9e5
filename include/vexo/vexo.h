/**
 * @file
 * vexo/vexo.h: every public header of libvexo.
 */
#ifndef VEXO_VEXO_H
#define VEXO_VEXO_H

#include <vexo/arp.h>
#include <vexo/audio.h>
#include <vexo/bytes.h>
#include <vexo/charset.h>
#include <vexo/dns.h>
#include <vexo/filecache.h>
#include <vexo/inet.h>
#include <vexo/list.h>
#include <vexo/netcheck.h>
#include <vexo/region.h>
#include <vexo/ringbuffer.h>
#include <vexo/schedule.h>
#include <vexo/shell.h>
#include <vexo/sock.h>
#include <vexo/systime.h>
#include <vexo/sysutil.h>

#endif
