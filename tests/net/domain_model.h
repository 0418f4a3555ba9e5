// tests/net/domain_model.h: the domain-name rules written plainly, to check valid_domain.
//
// A name: under 256 characters; one run of 1 to 254 letters, digits, '_', '.' and '-',
// then nothing but white space; split at the dots, every label 1 to 63 characters long,
// the white space after the name part of the last label; no dot at the very end.
#pragma once

#include <string_view>

namespace vexo::test {

inline bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int domain_model(std::string_view text) {
  if (text.size() >= 256) return 0;
  size_t run = 0;
  while (run < text.size() && is_name_character(text[run])) ++run;
  if (run == 0 || run > 254) return 0;
  for (size_t i = run; i < text.size(); ++i) {
    if (!is_white_space(text[i])) return 0;
  }
  size_t start = 0;
  for (;;) {
    size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const size_t length = end - start;
    if (length < 1 || length > 63) return 0;
    if (end == text.size()) return 1;
    if (end + 1 == text.size()) return 0;
    start = end + 1;
  }
}

}  // namespace vexo::test
