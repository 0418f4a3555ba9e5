// libFuzzer target: any command line of tiltpanctl, the camera's build and the one that
// takes --sim, run as a user runs them (tests/cli/command_line_fuzz.h: in a sandbox whose
// /dev has no motor node nor any other device a path could name, so only the simulator
// moves). Every run ends with exit status 0, 1 or 2 and nothing from the sanitizers.
//
// Input: byte 0 picks the build (even: the camera's, odd: the one with the simulator), the
// rest is the arguments after "tiltpanctl", separated by zero bytes.

#include <stddef.h>
#include <stdint.h>

#include "cli/command_line_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  vexo::test::enter_command_line_sandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const char *tool = data[0] % 2 == 0 ? VEXO_TILTPANCTL : VEXO_TILTPANCTL_SIM;
  vexo::test::run_command_line(tool, data + 1, size - 1);
  return 0;
}
