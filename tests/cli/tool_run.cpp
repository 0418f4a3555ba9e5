// tests/cli/tool_run.cpp: spawning a tool with its input and output in files.
//
// VEXO_CLI_EMULATOR is the build's emulator, its words separated by '|' (empty for native
// builds); every tool runs through it.

#include "cli/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// Runs a program to its end and hands back its exit status and what it wrote. Each run gets a
// scratch directory of its own holding the input file and the two captured streams; the argument
// and environment lists are built first, then the child is spawned and waited for, and only then
// are the streams read. The directory goes when the run returns, so results are copied out as
// strings.
extern char **environ;

namespace vexo::test {
namespace {

std::vector<std::string> command_line(const std::string &program,
                                      const std::vector<std::string> &arguments) {
  // With an emulator of "a|-b", program p and argument x, this gives a, -b, p, x; with an empty
  // one the program itself comes first.
  std::vector<std::string> words;
  std::stringstream emulator(VEXO_CLI_EMULATOR);
  for (std::string word; std::getline(emulator, word, '|');) {
    if (!word.empty()) words.push_back(word);
  }
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// The pointers lead into the strings of `words`, which must outlive the list and stay unchanged
// while it is used. The closing null ends the list, as argv and envp require.
std::vector<char *> pointers(std::vector<std::string> &words) {
  std::vector<char *> list;
  for (std::string &word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
  pattern += "/vexo-cli-XXXXXX";
  // mkdtemp fills in the X's in place. If it fails, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string &name, std::string_view content) const {
  const std::string path = path_ + "/" + name;
  // The temporary stream closes at the end of this statement, so the content is written out before
  // a child opens the file.
  std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
  return path;
}

std::string read_file(const std::string &path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool tools_emulated() { return VEXO_CLI_EMULATOR[0] != 0; }

ToolRun run_tool(const std::string &program, const std::vector<std::string> &arguments,
                 std::string_view input, const std::vector<std::string> &environment,
                 const std::string &output) {
  ScratchDir dir;
  const std::string in = dir.file("stdin", input);
  const std::string out = dir.path() + "/stdout", err = dir.path() + "/stderr";
  std::vector<std::string> words = command_line(program, arguments);
  std::vector<std::string> variables(environment);
  // The caller's entries come before the inherited ones, so a lookup that takes the first match,
  // as getenv does in common C libraries, finds the caller's value.
  for (char **entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  if (output == "-") {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? out.c_str() : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ToolRun run;
  pid_t pid = -1;
  int status = 0;
  // A failed spawn skips the wait. A child ended by a signal fails WIFEXITED, so status and pid
  // both stay -1.
  if (posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, pointers(words).data(),
                   pointers(variables).data()) == 0 &&
      waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
    run.pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Empty when standard output was closed or sent to a named file, since nothing then creates this
  // one.
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

}  // namespace vexo::test
