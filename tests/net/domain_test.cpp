// Domain names: the documented cases, then valid_domain against a plain model of its
// rules on seeded random texts built near every boundary.

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include <vexo/netcheck.h>

#include "net/capture.h"
#include "net/domain_model.h"

namespace vexo::test {
namespace {

std::string label(size_t length) { return std::string(length, 'a'); }

// A name of total length n made of labels of at most 63 characters.
std::string dotted_name(size_t n) {
  std::string name;
  while (name.size() < n) {
    if (!name.empty()) name += '.';
    name += label(std::min<size_t>(63, n - name.size()));
  }
  if (name.back() == '.') name.back() = 'b';
  return name;
}

struct DomainCase {
  std::string text;
  int valid;
};

TEST(ValidDomain, DocumentedNames) {
  const DomainCase cases[] = {
      {"a", 1},
      {"cam-01.example.org", 1},
      {"1.2.3.4", 1},
      {"_-x-_.y_", 1},  // labels may start and end with '-' or '_'
      {"A.Z.a.z.0.9", 1},
      {label(63), 1},
      {label(63) + "." + label(63), 1},
      {dotted_name(254), 1},
      {"", 0},
      {".a", 0},
      {"a..b", 0},
      {"a.", 0},  // a trailing dot
      {"a b", 0},
      {" a", 0},  // leading white space
      {"a,b", 0},
      {"caf\xc3\xa9", 0},
      {label(64), 0},
      {"x." + label(64), 0},
      {dotted_name(255), 0},  // a run of 255 name characters
      {dotted_name(255) + " ", 0},
      {dotted_name(256), 0},
      {std::string(300, 'a'), 0},
      // White space after the name counts towards the last label.
      {"a ", 1},
      {"cam.example.org\n", 1},
      {"a.b\t \r\n", 1},
      {label(62) + " ", 1},
      {label(63) + " ", 0},
      {"x." + label(62) + "  ", 0},
      {"a. ", 1},  // so a trailing dot followed by white space passes
  };
  for (const DomainCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(domain_model(c.text), c.valid) << "the model disagrees with the case";
    const Printed printed = capture([&] { EXPECT_EQ(valid_domain(c.text.c_str()), c.valid); });
    EXPECT_EQ(printed.out + printed.err, "");
  }
  EXPECT_EQ(valid_domain(nullptr), 0);
}

// Texts mostly of name characters and dots, with white space and strangers mixed in at
// random, and lengths clustered around the label and name limits.
std::string random_text(std::mt19937 &rng) {
  static constexpr char kAlphabet[] = "aZ09_-...... \t\n,/\x7f\xc3";
  static constexpr size_t kLengths[] = {0,  1,   2,   3,   8,   62,  63, 64,
                                        65, 127, 253, 254, 255, 256, 257};
  std::uniform_int_distribution<size_t> pick_length(0, std::size(kLengths) - 1);
  std::uniform_int_distribution<int> jitter(-2, 2);
  const int wanted = static_cast<int>(kLengths[pick_length(rng)]) + jitter(rng);
  const size_t length = wanted < 0 ? 0 : static_cast<size_t>(wanted);
  std::bernoulli_distribution plain(0.9);
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += plain(rng) ? static_cast<char>('a' + rng() % 26) : kAlphabet[pick(rng)];
  }
  // Often a clean name, perhaps with white space after it.
  if (rng() % 2 == 0) {
    for (char &c : text) {
      if (!is_name_character(c)) c = 'q';
    }
    if (rng() % 3 == 0 && !text.empty()) text.back() = ' ';
  }
  return text;
}

TEST(ValidDomain, AgreesWithThePlainRulesOnRandomTexts) {
  std::mt19937 rng(20240611);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(rng);
    const int expected = domain_model(text);
    accepted += expected;
    ASSERT_EQ(valid_domain(text.c_str()), expected) << testing::PrintToString(text);
  }
  // The generator must reach the accepting paths, not only the early rejections.
  EXPECT_GT(accepted, 1000) << "the texts should often be names";
}

}  // namespace
}  // namespace vexo::test
