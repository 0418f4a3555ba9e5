// tests/charset/iconv_peer.h: glibc's iconv program as the reference converter.
//
// The program is run rather than iconv(3) called in-process so that every build compares
// against the same peer: the ARM builds' libc has no GB2312 module under qemu-arm, while
// the host's iconv program runs there as anywhere else.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vexo::test {

// Converts `input` with `iconv -f from -t to` (with -c, characters it cannot convert are
// left out). Returns nullopt when the program cannot be run or reports a failure.
std::optional<std::string> run_iconv(const char *from, const char *to, std::string_view input,
                                     bool omit_invalid = false);

// True when the iconv program runs and knows GB2312.
bool iconv_available();

// Tests that compare with iconv: skipped with a message when iconv is missing, failed
// instead when CI=true (CI has every prerequisite, so a skip would hide a broken install).
class IconvReference : public testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace vexo::test
