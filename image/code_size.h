// The size reports: a byte count in thousands and in KiB with three decimals, rounded half up
// ("64 bytes" is 0.063 K), which printf's round-half-even would not give.
#ifndef VELLUMTIDE_IMAGE_CODE_SIZE_H_
#define VELLUMTIDE_IMAGE_CODE_SIZE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "image/console.h"

namespace vellumtide {

// "<label><q>,<rrr>  [<kib>K]<suffix>" when value has whole thousands, else
// "<label><value>  [<kib>K]<suffix>"; kib is right-aligned in six characters.
std::string format_code_size(int64_t value, std::string_view label, std::string_view suffix);

// Writes the line above to the console.
void report_code_size(console& out, int64_t value, std::string_view label,
                      std::string_view suffix);

// value / 1024 with three decimals, half up, right-aligned in six characters ("%6.3f").
std::string format_kib(int64_t value);

}  // namespace vellumtide

#endif  // VELLUMTIDE_IMAGE_CODE_SIZE_H_
