/**
 * @file
 * vexo/export.h: how libvexo's public names are declared.
 */
#ifndef VEXO_EXPORT_H
#define VEXO_EXPORT_H

/** Marks a name as part of libvexo's interface: exported when the library is built. */
#if defined(VEXO_BUILDING_LIBRARY)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif

#ifdef __cplusplus
/** Opens the C linkage of a header's declarations when included from C++. */
#define VEXO_BEGIN_DECLS extern "C" {
/** Closes what VEXO_BEGIN_DECLS opened. */
#define VEXO_END_DECLS }
#else
#define VEXO_BEGIN_DECLS
#define VEXO_END_DECLS
#endif

#endif
