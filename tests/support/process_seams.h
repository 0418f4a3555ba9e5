// tests/support/process_seams.h: control of the fork, execl and close_range seams.
//
// Each passes every call through until told to fail. A forked child inherits the setting,
// so a failing execl or close_range fails in the child that vexo_system starts.
#pragma once

namespace vexo::test {

// fork seam (seam_fork): the next fork fails with this errno (0: pass through).
void fail_next_fork(int error);

// execl seam (seam_execl): while set, execl fails with this errno (0: pass through).
void fail_execl(int error);

// close_range seam (seam_close_range): while set, close_range fails with this errno (0:
// pass through).
void fail_close_range(int error);

}  // namespace vexo::test
