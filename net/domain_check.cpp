// net/domain_check.cpp: whether a text is an acceptable domain name.
//
// Two scans with sscanf decide it. The first requires the text to be one run of name
// characters followed by nothing but white space; the second walks the dot-separated
// labels, each read up to the next dot, so white space after the name belongs to the last
// label. Scratch areas of 255 bytes hold what each %254 conversion reads.

#include <stdio.h>
#include <string.h>

#include <vexo/netcheck.h>

namespace vexo::net {
namespace {

constexpr size_t kLongest = 255;  // texts of 256 characters or more fail
constexpr size_t kLongestLabel = 63;

bool only_name_characters(const char *text) {
  char run[255];
  char rest[255];
  return sscanf(text, "%254[A-Za-z0-9_.-]%254s", run, rest) == 1;
}

bool labels_fit(const char *text, size_t length) {
  size_t offset = 0;
  for (;;) {
    char label[255];
    char rest[255];
    if (sscanf(text + offset, "%254[^.]%254s", label, rest) < 1) return false;
    const size_t label_length = strlen(label);
    if (label_length < 1 || label_length > kLongestLabel) return false;
    offset += label_length + 1;
    if (offset == length) return false;  // the name ends in a dot
    if (offset > length) return true;
  }
}

}  // namespace
}  // namespace vexo::net

extern "C" VEXO_API int valid_domain(const char *domain) {
  if (domain == nullptr) return 0;
  const size_t length = strnlen(domain, vexo::net::kLongest + 1);
  if (length > vexo::net::kLongest) return 0;
  if (!vexo::net::only_name_characters(domain)) return 0;
  return vexo::net::labels_fit(domain, length) ? 1 : 0;
}
