/**
 * @file
 * vexo/shell.h: running one shell command line and waiting for it.
 */
#ifndef VEXO_SHELL_H
#define VEXO_SHELL_H

#include <vexo/export.h>

VEXO_BEGIN_DECLS

/**
 * Runs command with "/bin/sh -c" in a child process and waits for it to end. The child
 * starts with every descriptor above 2 closed and with the caller's signal mask and SIGINT
 * and SIGQUIT actions as exec leaves them: the signals the caller ignores stay ignored, the
 * ones it handles are at their default. The caller's handlers never run in the child: a
 * signal that reaches the child before the shell starts acts on it as on the command
 * (SIGINT ends it, for one). While it runs, the caller ignores SIGINT and SIGQUIT and blocks
 * SIGCHLD; all three are as before when the call returns. Calls from several threads may
 * overlap: the actions belong to the whole process, so the first of the overlapping calls
 * saves them and the last restores them, and every command starts with the actions from
 * before the first (the mask is each calling thread's own).
 * @param command a zero-terminated command line, not null
 * @return 0 once the child has ended, whatever its exit status (127 if the shell could not
 *         be started); -1 if no child could be created.
 */
VEXO_API int vexo_system(const char *command);

VEXO_END_DECLS

#endif
