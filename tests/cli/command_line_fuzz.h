// tests/cli/command_line_fuzz.h: fuzzing a tool's whole command line, one process per
// input, in a sandbox where no argument can reach anything outside it.
//
// The fuzzer enters a network namespace of its own (only lo, and that down) and a mount
// namespace of its own, where /dev holds only null, zero, full and urandom. Each run then
// gets a mount namespace of its own where every file system is read-only but a small empty
// scratch folder, its working directory, and the tool runs as nobody, keeping only the
// right to open raw sockets (so the ARP probe's own code runs, inside the namespace). So a
// packet cannot leave, a device path names no device, and a file argument writes nothing
// that outlives the run. Without root or namespaces the fuzzer does not run (exit 125),
// unless CI=true, where it fails.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vexo::test {

// Enters the fuzzer's namespaces; call from LLVMFuzzerInitialize.
void enter_command_line_sandbox();

// Runs tool with the arguments that the input holds, separated by zero bytes, in the
// sandbox, and aborts (a finding) unless it ends with exit status 0, 1 or 2 (a sanitizer's
// report ends it with a status of its own). A run that outlives its time is ended and not
// judged: the tool may have been asked to wait.
void run_command_line(const char *tool, const uint8_t *data, size_t size);

}  // namespace vexo::test
