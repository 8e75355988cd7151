// The size reports: a byte count in thousands and in KiB with three decimals, rounded half up
// ("64 bytes" is 0.063 K), which printf's round-half-even would not give; and the stamping
// report built on them.
#ifndef VELLUMTIDE_PROGRAMS_CODE_SIZE_H_
#define VELLUMTIDE_PROGRAMS_CODE_SIZE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "programs/console.h"
#include "core/release_image.h"

namespace vellumtide {

// "<label><q>,<rrr>  [<kib>K]<suffix>" when value has whole thousands, else
// "<label><value>  [<kib>K]<suffix>"; kib is right-aligned in six characters.
std::string format_code_size(int64_t value, std::string_view label, std::string_view suffix);

// What stamping settled: the app size and CRC, then the out code size.
void report_stamped_image(console& out, const release_image& image);

// value / 1024 with three decimals, half up, right-aligned in six characters ("%6.3f").
std::string format_kib(int64_t value);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_CODE_SIZE_H_
