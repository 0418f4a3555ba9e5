/*
 * profile.c: the step-frequency profile of a simulated motor, written as an SVG plot:
 * step index against the rate chosen at that step, with the ramp phases shaded, the way
 * people look at a head while tuning its speeds.
 *
 * The step observer runs inside the simulated timer handler; it only appends to an
 * array that nothing else touches until the work queue has settled.
 */
#include <stdlib.h>

#include "motor/platform/sim/sim.h"
#include "tools/tiltpanctl/tiltpanctl.h"

struct point {
	int freq;
	int ramp_state;
};

static struct {
	int motor;
	struct point *points;
	size_t count, capacity;
} profile;

static void record(void *context, const struct tp_sim_step *step)
{
	(void)context;
	if (step->motor != profile.motor || step->period_ns == 0)
		return;
	if (profile.count == profile.capacity) {
		size_t capacity = profile.capacity ? profile.capacity * 2 : 1024;
		struct point *grown = realloc(profile.points, capacity * sizeof(*grown));

		if (!grown)
			return;
		profile.points = grown;
		profile.capacity = capacity;
	}
	profile.points[profile.count].freq = step->freq;
	profile.points[profile.count].ramp_state = step->ramp_state;
	profile.count++;
}

void profile_start(int motor)
{
	profile.motor = motor;
	tp_sim_observe_steps(record, NULL);
}

#define WIDTH 960
#define HEIGHT 420
#define LEFT 70
#define RIGHT 20
#define TOP 40
#define BOTTOM 60

static const char *const phase_names[4] = { "constant", "accelerating", "cruising", "decelerating" };
static const char *const phase_colours[4] = { "#eeeeee", "#cfe8ff", "#d9f2d0", "#ffe0c8" };

static double x_of(size_t index, size_t count)
{
	return LEFT + (double)index * (WIDTH - LEFT - RIGHT) / (double)(count > 1 ? count - 1 : 1);
}

static double y_of(int freq, int top)
{
	return HEIGHT - BOTTOM - (double)freq * (HEIGHT - TOP - BOTTOM) / top;
}

static int nice_top(int highest)
{
	int top = 100;

	while (top < highest)
		top += 100;
	return top;
}

int profile_write(const char *path, const char *title)
{
	FILE *out = fopen(path, "w");
	int highest = 1, top, tick, i;
	size_t k, start;

	tp_sim_observe_steps(NULL, NULL);
	if (!out) {
		perror(path);
		return -1;
	}
	for (k = 0; k < profile.count; k++)
		if (profile.points[k].freq > highest)
			highest = profile.points[k].freq;
	top = nice_top(highest);

	fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
		"font-family=\"sans-serif\" font-size=\"12\">\n", WIDTH, HEIGHT);
	fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
	fprintf(out, "<text x=\"%d\" y=\"24\" font-size=\"16\">%s: step frequency, %zu steps</text>\n",
		LEFT, title, profile.count);

	/* ramp phases as bands behind the curve */
	for (start = 0; start < profile.count; start = k) {
		int state = profile.points[start].ramp_state & 3;

		for (k = start; k < profile.count && (profile.points[k].ramp_state & 3) == state; k++)
			;
		fprintf(out, "<rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>\n",
			x_of(start, profile.count), TOP,
			x_of(k - 1, profile.count) - x_of(start, profile.count) + 1.0,
			HEIGHT - TOP - BOTTOM, phase_colours[state]);
	}

	for (tick = 0; tick <= top; tick += top / 5) {
		fprintf(out, "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#bbbbbb\"/>\n",
			LEFT, y_of(tick, top), WIDTH - RIGHT, y_of(tick, top));
		fprintf(out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n",
			LEFT - 6, y_of(tick, top) + 4, tick);
	}
	for (i = 0; i <= 4; i++) {
		size_t index = profile.count ? (profile.count - 1) * (size_t)i / 4 : 0;

		fprintf(out, "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%zu</text>\n",
			x_of(index, profile.count), HEIGHT - BOTTOM + 16, index + 1);
	}
	fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">step</text>\n",
		(WIDTH + LEFT) / 2, HEIGHT - BOTTOM + 34);
	fprintf(out, "<text transform=\"translate(18 %d) rotate(-90)\" text-anchor=\"middle\">"
		"steps per second</text>\n", (HEIGHT + TOP - BOTTOM) / 2);

	fprintf(out, "<polyline fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"1.5\" points=\"");
	for (k = 0; k < profile.count; k++)
		fprintf(out, "%.1f,%.1f ", x_of(k, profile.count), y_of(profile.points[k].freq, top));
	fprintf(out, "\"/>\n");

	for (i = 0; i < 4; i++) {
		int x = LEFT + 150 * i;

		fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"14\" fill=\"%s\" stroke=\"#888888\"/>\n",
			x, HEIGHT - 20, phase_colours[i]);
		fprintf(out, "<text x=\"%d\" y=\"%d\">%s</text>\n", x + 20, HEIGHT - 9, phase_names[i]);
	}
	fprintf(out, "</svg>\n");
	free(profile.points);
	profile.points = NULL;
	profile.count = profile.capacity = 0;
	return fclose(out) == 0 ? 0 : -1;
}
