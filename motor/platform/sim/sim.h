/*
 * sim.h: the simulated tiltpan, for programs and tests that run without the module:
 * load the module's own sources (built as a shared object against the test kernel)
 * with NAME=value parameters, open its device nodes and issue ioctls.
 *
 * One simulated module per process, living until it is unloaded or the process ends.
 * Results are the kernel's: 0, or a negative error number.
 */
#ifndef TILTPAN_SIM_H
#define TILTPAN_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/** How the simulated clock runs: virtual time (jumps to the next timer expiry or
 * wake-up once every kernel worker and every command thread is blocked, so moves take
 * no real time) or the wall clock. Choose before loading. */
enum tp_sim_clock { TP_SIM_VIRTUAL = 0, TP_SIM_REAL_TIME = 1 };
void tp_sim_set_clock(enum tp_sim_clock clock);
/** The kernel's timer resolution in ns: 1 (the default) for high-resolution timers, a
 * tick (4000000 at HZ=250) for a kernel without them, whose timers then expire on ticks.
 * Choose before loading. */
void tp_sim_set_timer_resolution(unsigned int ns);
/** Makes the calling thread a command thread: virtual time stands still while it runs
 * and moves only while it waits in the kernel (a sleep, a blocking command, a settle),
 * so a sequence of commands gives the same result on every run. */
void tp_sim_command_thread(void);

/** Opens a fresh copy of the module and sets its parameters from "NAME=value ..."
 * (blank-separated); -EINVAL for bad text, -ENOENT when the module cannot be opened.
 * Unknown names are logged and ignored, as the kernel does. */
int tp_sim_prepare(const char *params);
/** Runs the module's init on the prepared copy; its result, or -EEXIST when loaded. */
int tp_sim_init(void);
/** tp_sim_prepare and tp_sim_init in one; a failed init leaves nothing loaded. */
int tp_sim_load(const char *params);
/** Runs the module's exit and closes it; -EBUSY while a node is open, -ENOENT if none. */
int tp_sim_unload(void);
/** Nonzero while a module is loaded. */
int tp_sim_loaded(void);
/** A symbol of the loaded (or prepared) module, or NULL. */
void *tp_sim_symbol(const char *name);

/** Opens the device node named @node with open(2) flags; a handle, or a negative error
 * (-ENOENT for no such node, else the driver's open result). */
int tp_sim_open(const char *node, int flags);
/** The driver's ioctl result for @cmd with @arg as the caller's address. */
long tp_sim_ioctl(int handle, unsigned int cmd, void *arg);
/** Closes a handle; the driver's release result. */
int tp_sim_close(int handle);

/** Sleeps in the simulated kernel's time (moves virtual time on). */
void tp_sim_sleep_ms(unsigned int ms);
/** Waits until the simulated work queue has nothing left to run. */
void tp_sim_settle(void);

/** Hands every kernel log line written since the last call to @sink, in order;
 * @level is 0..7, or -1 for a line without a level. */
void tp_sim_take_log(void (*sink)(void *context, int level, const char *text), void *context);

/** One step of a motor, as seen right after its step routine ran. */
struct tp_sim_step {
	int motor;              /**< 0 x-motor, 1 y-motor */
	long long time_ns;      /**< when the step ran */
	long long period_ns;    /**< time to the next step; 0 when the run ended */
	int freq;               /**< rate chosen for the next period */
	int ramp_state;         /**< 0 none, 1 accelerating, 2 cruising, 3 decelerating */
	int accel_index;
	int steps;              /**< position after the step */
	int process;            /**< 1: it ran from process context, 0: from the step timer */
};
/** Calls @observer after every step of the module, from its timers or from process
 * context (NULL stops it). */
void tp_sim_observe_steps(void (*observer)(void *context, const struct tp_sim_step *step),
			  void *context);

#ifdef __cplusplus
}
#endif

#endif /* TILTPAN_SIM_H */
