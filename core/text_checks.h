// Tests of short texts that names and arguments are held to.
#ifndef VELLUMTIDE_CORE_TEXT_CHECKS_H_
#define VELLUMTIDE_CORE_TEXT_CHECKS_H_

#include <string_view>

namespace vellumtide {

inline bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// One or more of the digits 0 to 9 and nothing else.
inline bool all_decimal_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_TEXT_CHECKS_H_
