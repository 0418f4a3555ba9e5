// tests/util/stdout_capture.h: what the library prints on standard output, as a string.
//
// Descriptor 1 points at a temporary file while a StdoutCapture lives; text() flushes
// stdio and reads the file back.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace vexo::test {

class StdoutCapture {
 public:
  StdoutCapture() {
    fflush(stdout);
    file_ = tmpfile();
    saved_ = dup(STDOUT_FILENO);
    EXPECT_TRUE(file_ != nullptr && saved_ >= 0);
    dup2(fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() { text(); }
  StdoutCapture(const StdoutCapture &) = delete;
  StdoutCapture &operator=(const StdoutCapture &) = delete;

  // Ends the capture (once) and returns everything printed during it.
  const std::string &text() {
    if (saved_ >= 0) {
      fflush(stdout);
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
      saved_ = -1;
      rewind(file_);
      char chunk[4096];
      for (size_t got; (got = fread(chunk, 1, sizeof chunk, file_)) > 0;) text_.append(chunk, got);
      fclose(file_);
    }
    return text_;
  }

 private:
  FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

}  // namespace vexo::test
