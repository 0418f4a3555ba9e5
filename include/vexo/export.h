/* vexo/export.h: how libvexo's public names are declared. */
#ifndef VEXO_EXPORT_H
#define VEXO_EXPORT_H

#if defined(VEXO_BUILDING_LIBRARY)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif

#ifdef __cplusplus
#define VEXO_BEGIN_DECLS extern "C" {
#define VEXO_END_DECLS }
#else
#define VEXO_BEGIN_DECLS
#define VEXO_END_DECLS
#endif

#endif
