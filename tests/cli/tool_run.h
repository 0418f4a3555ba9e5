// tests/cli/tool_run.h: running a built command-line tool as a subprocess, and scratch files.
//
// Both tools, vexo and tiltpanctl, run as a user runs them: their own process, arguments,
// standard input from a file, standard output and error captured through files (so no pipe
// can fill up while the test waits), and in cross builds through the same emulator as the
// tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexo::test {

struct ToolRun {
  int status = -1;  // the exit status, or -1 when the tool did not exit by itself
  int pid = -1;
  std::string out, err;
};

// Runs the program at `program` with the arguments, standard input from `input`, and the
// environment plus the NAME=value entries of `environment`; standard output goes to the
// file `output` instead when one is named ("-": standard output closed).
ToolRun run_tool(const std::string &program, const std::vector<std::string> &arguments,
                 std::string_view input = {}, const std::vector<std::string> &environment = {},
                 const std::string &output = {});

// True when the tools run through an emulator (cross builds).
bool tools_emulated();

// A directory of scratch files, removed with everything in it when it goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  // Writes a file of that name and content and returns its path.
  std::string file(const std::string &name, std::string_view content) const;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::string read_file(const std::string &path);

}  // namespace vexo::test
