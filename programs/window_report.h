// What vellumtide-release says about 64 KiB windows: the window a --window W names, a line for
// each run of input data that the release of one window left out, and, after a refusal of data
// in a second window, where each window's data lies and what to do about it.
#ifndef VELLUMTIDE_PROGRAMS_WINDOW_REPORT_H_
#define VELLUMTIDE_PROGRAMS_WINDOW_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "programs/advice_terms.h"
#include "programs/console.h"
#include "core/refusal_kind.h"
#include "core/release.h"

namespace vellumtide {

// W as a type-04 record holds it, the upper 16 bits of the window's addresses: one to four
// hexadecimal digits, with "0x" before them or without, 0x0000 to 0xFFFF. False for anything else.
bool parse_window(const std::string& text, uint32_t& window);

// "left out       :  0x00300000..0x0030000D  (14 bytes, window 0x0030, input lines 5..6)"
std::string left_out_line(const left_out_data& range);

// One line for each range, in input order.
void report_left_out(console& out, const std::vector<left_out_data>& left_out);

// After a refusal of data in a second window: one line that gives each window's address range and
// byte count, from the refusal's windows, and what to do. False, and no line, without two of them.
// The option it names is the run's term for it.
bool second_window_advice(const std::vector<window_extent>& windows, const advice_terms& terms,
                          std::string& line);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_WINDOW_REPORT_H_
