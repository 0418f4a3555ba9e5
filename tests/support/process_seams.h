// tests/support/process_seams.h: control of the fork and execl seams.
//
// Both pass every call through until told to fail. A forked child inherits the setting,
// so a failing execl fails in the child that vexo_system starts.
#pragma once

namespace vexo::test {

// fork seam (seam_fork): the next fork fails with this errno (0: pass through).
void fail_next_fork(int error);

// execl seam (seam_execl): while set, execl fails with this errno (0: pass through).
void fail_execl(int error);

}  // namespace vexo::test
