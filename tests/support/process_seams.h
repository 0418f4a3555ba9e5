// tests/support/process_seams.h: control of the fork, execl and close_range seams.
//
// Each passes every call through until told to fail. A forked child inherits the setting,
// so a failing execl or close_range fails in the child that vexo_system starts. The fork
// and execl seams can also run a hook in the child, right after fork returns there and
// just before the exec, to act in the window between the two.
#pragma once

namespace vexo::test {

// fork seam (seam_fork): the next fork fails with this errno (0: pass through).
void fail_next_fork(int error);
// fork seam: calls hook in every child right after fork returns there (nullptr: no more).
void after_fork_in_child(void (*hook)());

// execl seam (seam_execl): while set, execl fails with this errno (0: pass through).
void fail_execl(int error);
// execl seam: calls hook at the start of every execl (nullptr: no more).
void before_execl(void (*hook)());

// close_range seam (seam_close_range): while set, close_range fails with this errno (0:
// pass through).
void fail_close_range(int error);

}  // namespace vexo::test
