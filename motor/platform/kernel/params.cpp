// params.cpp: module parameters and module information.
//
// Each parameter of the module registers itself (name, type, storage, permission) when
// the module's shared object is opened; the loader then sets them from NAME=value text
// with the kernel's parsing rules (whole number, in the type's range) before the
// module's init runs. Text parameters get a copy the test kernel owns and frees.
//
// Lock: one mutex for the registry.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

struct Param {
  tp_param_type type;
  // Points at the module's own variable, which set_param writes through, so it must stay valid
  // until reset_params drops the entry.
  void *value;
  unsigned perm;
};

struct Params {
  std::mutex lock;
  std::map<std::string, Param> params;
  std::map<std::string, std::string> info;
  // Holds each copy made for a charp parameter, including ones a later set_param replaced; they
  // are freed together in reset_params.
  std::vector<char *> texts;
};

Params &params() {
  static Params *instance = new Params();
  return *instance;
}

const char *type_name(tp_param_type type) {
  switch (type) {
    case TP_PARAM_int:
      return "int";
    case TP_PARAM_short:
      return "short";
    case TP_PARAM_ushort:
      return "ushort";
    case TP_PARAM_charp:
      return "charp";
  }
  return "?";
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8. Text left over after
// the number, as in "12a", fails, and on failure *out is not written.
bool parse_number(const std::string &text, long min, long max, long *out) {
  if (text.empty()) return false;
  // strtol leaves errno alone on success, so a stale value from an earlier call would reject good
  // text.
  errno = 0;
  char *end = nullptr;
  const long value = strtol(text.c_str(), &end, 0);
  if (errno || *end != '\0' || value < min || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

// On failure the parameter keeps its previous value and *error says why; on success *error is not
// touched.
bool set_param(const std::string &name, const std::string &text, std::string *error) {
  std::lock_guard guard(params().lock);
  auto found = params().params.find(name);
  if (found == params().params.end()) {
    *error = "unknown parameter '" + name + "'";
    return false;
  }
  const Param &param = found->second;
  long number = 0;
  bool ok = true;
  switch (param.type) {
    case TP_PARAM_int:
      ok = parse_number(text, INT_MIN, INT_MAX, &number);
      if (ok) *static_cast<int *>(param.value) = static_cast<int>(number);
      break;
    case TP_PARAM_short:
      // The range check comes before the narrowing cast: "40000" is refused here, where the cast
      // alone would store -25536.
      ok = parse_number(text, SHRT_MIN, SHRT_MAX, &number);
      if (ok) *static_cast<short *>(param.value) = static_cast<short>(number);
      break;
    case TP_PARAM_ushort:
      // Parsing as signed long lets "-1" fail the minimum of 0 instead of wrapping to 65535.
      ok = parse_number(text, 0, USHRT_MAX, &number);
      if (ok) *static_cast<unsigned short *>(param.value) = static_cast<unsigned short>(number);
      break;
    case TP_PARAM_charp: {
      char *copy = strdup(text.c_str());
      params().texts.push_back(copy);
      *static_cast<char **>(param.value) = copy;
      break;
    }
  }
  if (!ok) *error = "'" + text + "' invalid for parameter '" + name + "'";
  return ok;
}

bool param_perm(const std::string &name, unsigned *perm, std::string *type) {
  std::lock_guard guard(params().lock);
  auto found = params().params.find(name);
  if (found == params().params.end()) return false;
  *perm = found->second.perm;
  *type = type_name(found->second.type);
  return true;
}

// Names come back in the map's sorted order, not the order of registration.
std::vector<std::string> param_names() {
  std::lock_guard guard(params().lock);
  std::vector<std::string> names;
  for (const auto &[name, param] : params().params) names.push_back(name);
  return names;
}

// Frees the strings that charp variables still point to, so the module must not read them
// afterwards. Parameters must register again before set_param can find them.
void reset_params() {
  std::lock_guard guard(params().lock);
  params().params.clear();
  params().info.clear();
  for (char *text : params().texts) free(text);
  params().texts.clear();
}

// An unknown tag gives an empty string, the same as a tag registered with empty text.
std::string module_info(const std::string &tag) {
  std::lock_guard guard(params().lock);
  auto found = params().info.find(tag);
  return found == params().info.end() ? std::string() : found->second;
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

struct module tp_this_module = {"tiltpan"};

extern "C" void tp_param_register(const char *name, tp_param_type type, void *value,
                                  unsigned int perm) {
  std::lock_guard guard(params().lock);
  // Registering a name again replaces its earlier entry.
  params().params[name] = {type, value, perm};
}

extern "C" void tp_module_info(const char *tag, const char *value) {
  std::lock_guard guard(params().lock);
  // The text is copied, and a repeated tag keeps only its last value.
  params().info[tag] = value;
}
