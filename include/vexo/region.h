/**
 * @file
 * vexo/region.h: regions on the picture in normalised coordinates, and their mapping between
 * the picture as captured and the picture turned by a quarter or half turn.
 *
 * The frame spans 0 to 10000 across and down; x grows to the right, y downwards. Rotation code 0
 * maps a quarter turn clockwise, 1 a quarter turn counter-clockwise, 2 a half turn; a non-zero
 * inverse flag swaps the two quarter turns (so it undoes the forward mapping). Any other code
 * leaves the values as they are. Arithmetic wraps at 32 bits for values far outside the frame.
 */
#ifndef VEXO_REGION_H
#define VEXO_REGION_H

#include <stdint.h>
#include <vexo/export.h>

VEXO_BEGIN_DECLS

/** 1 if min <= max and min <= value <= max, else 0. */
VEXO_API int integer_in_range(int32_t value, int32_t min, int32_t max);

/** 1 if each of the eight coordinates lies in [0, 10000], else 0; the shape is not checked. */
VEXO_API int is_valid_quadrangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                 int32_t y3, int32_t x4, int32_t y4);

/**
 * Maps the rectangle with top-left corner (*x, *y) and size *width x *height in place.
 * Returns 0; -1 if any pointer is NULL, after printing
 * "rotate_xy_width_height: x or y or width or height is NULL\n".
 */
VEXO_API int rotate_xy_width_height(int rotation, int32_t *x, int32_t *y, int32_t *width,
                                    int32_t *height, int inverse);

/**
 * Maps the first n points of the parallel arrays xs and ys (capacity entries each) in place,
 * every new point from the old values only. Returns 0; -1 after
 * "rotate_points: x or y is NULL\n" if xs or ys is NULL, n is outside 1..16 or capacity <= 0,
 * or after "rotate_points: the points size is too small!" (no line end) if capacity < n.
 */
VEXO_API int rotate_points(int rotation, int32_t *xs, int32_t *ys, int capacity, int n,
                           int inverse);

VEXO_END_DECLS

#endif
