/*
 * region_step.c: a detection region drawn on the picture of a camera mounted a quarter
 * turn clockwise, mapped into the sensor's coordinates and back.
 *
 * Coordinates are normalised, 0 to 10000 across and down. A quarter turn clockwise moves
 * the point (x, y) to (10000 - y, x); the expected values below follow from that rule.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vexo/region.h>

#include "camera_sim.h"

/* Puts a rectangle through rotate_xy_width_height forward and back, then four corners through
   rotate_points forward only. Both calls overwrite their arguments, so each result is compared
   with constants kept apart from the working values. The first nonzero return or mismatch ends the
   step through step_failed; only a run that passes every check writes the summary and returns
   STEP_PASSED. */
enum { QUARTER_TURN_CLOCKWISE = 0, FORWARD = 0, BACK = 1, CORNERS = 4 };

struct rectangle {
  int32_t x, y, width, height;
};

static int same(const struct rectangle *a, const struct rectangle *b) {
  return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

enum outcome run_region_step(const struct options *options, struct summary_line *line) {
  const struct rectangle door = {1000, 2000, 3000, 4000};
  /* The new origin is the image of the bottom-left corner, not of the old origin: (1000, 2000 +
     4000) goes to (10000 - 6000, 1000) = (4000, 1000). Width and height change places. */
  const struct rectangle door_turned = {4000, 1000, 4000, 3000};
  int32_t xs[CORNERS] = {2000, 8000, 9500, 500}, ys[CORNERS] = {6000, 6000, 9500, 9500};
  /* Entry i is the image of corner i above, so the order must match: (2000, 6000) gives (10000 -
     6000, 2000) = (4000, 2000). */
  const int32_t turned_xs[CORNERS] = {4000, 4000, 500, 500};
  const int32_t turned_ys[CORNERS] = {2000, 8000, 9500, 500};
  (void)options;

  struct rectangle region = door;
  printf("  doorway on the picture: x %d y %d, %d x %d\n", region.x, region.y, region.width,
         region.height);
  if (rotate_xy_width_height(QUARTER_TURN_CLOCKWISE, &region.x, &region.y, &region.width,
                             &region.height, FORWARD) != 0)
    return step_failed(line, "the doorway could not be mapped");
  printf("  on the sensor, a quarter turn clockwise: x %d y %d, %d x %d\n", region.x, region.y,
         region.width, region.height);
  if (!same(&region, &door_turned))
    return step_failed(line, "the doorway mapped to (%d, %d, %d, %d), not (4000, 1000, 4000, 3000)",
                       region.x, region.y, region.width, region.height);
  /* Works on the turned values still in region, so it must follow the forward call; the match with
     door is exact, with no allowance for rounding. */
  if (rotate_xy_width_height(QUARTER_TURN_CLOCKWISE, &region.x, &region.y, &region.width,
                             &region.height, BACK) != 0 ||
      !same(&region, &door))
    return step_failed(line, "mapping the doorway back did not restore it");

  printf("  driveway quadrangle (2000,6000) (8000,6000) (9500,9500) (500,9500) maps to");
  if (!is_valid_quadrangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3]))
    return step_failed(line, "the driveway is not taken for a valid quadrangle");
  if (rotate_points(QUARTER_TURN_CLOCKWISE, xs, ys, CORNERS, CORNERS, FORWARD) != 0)
    return step_failed(line, "the driveway could not be mapped");
  for (int i = 0; i < CORNERS; ++i) printf(" (%d,%d)", xs[i], ys[i]);
  printf("\n");
  if (memcmp(xs, turned_xs, sizeof xs) != 0 || memcmp(ys, turned_ys, sizeof ys) != 0)
    return step_failed(line, "the driveway's corners mapped to the wrong places");
  /* xs and ys now hold the mapped corners, so this tests the result, not the input again. */
  if (!is_valid_quadrangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3]))
    return step_failed(line, "the mapped driveway left the frame");
  summarise(line, "doorway (1000,2000 3000x4000) -> (4000,1000 4000x3000) and back");
  return STEP_PASSED;
}
