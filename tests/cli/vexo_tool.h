// tests/cli/vexo_tool.h: the built vexo, run through the shared tool runner.
//
// VEXO_CLI_TOOL is the path the build gave vexo.
#pragma once

#include "cli/tool_run.h"

namespace vexo::test {

inline ToolRun vexo(const std::vector<std::string> &arguments, std::string_view input = {},
                    const std::vector<std::string> &environment = {}) {
  return run_tool(VEXO_CLI_TOOL, arguments, input, environment);
}

}  // namespace vexo::test
