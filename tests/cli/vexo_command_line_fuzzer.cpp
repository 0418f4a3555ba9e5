// libFuzzer target: any command line of vexo, every subcommand with any arguments, run as a
// user runs it (tests/cli/command_line_fuzz.h: in a sandbox whose network has only lo,
// down, so resolve and arping send nothing anywhere). Every run ends with exit status 0, 1
// or 2 and nothing from the sanitizers.
//
// Input: the arguments after "vexo", separated by zero bytes.

#include <stddef.h>
#include <stdint.h>

#include "cli/command_line_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  vexo::test::enter_command_line_sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vexo::test::run_command_line(VEXO_CLI_TOOL, data, size);
  return 0;
}
