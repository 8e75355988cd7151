// Why there is no release: the stage that refused it, the input line it names and the reason,
// one shape from the reader that finds the fault to the console line that reports it; with the
// kind of fault and the facts that advice on it needs, found as the input was read.
#ifndef VELLUMTIDE_CORE_REFUSAL_H_
#define VELLUMTIDE_CORE_REFUSAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/refusal_kind.h"

namespace vellumtide {

enum class release_stage { reading, reserved_field, stamping };

struct refusal {
  release_stage stage = release_stage::reading;
  int64_t line = 0;  // the input line it names; 0 when it is about the input as a whole
  std::string reason;
  refusal_kind kind = refusal_kind::damaged_line;
  // second_window: every window's data in ascending order, when the reader was asked to survey
  // them and the rest of the input read as data (empty otherwise); copied_window: the data's.
  std::vector<window_extent> windows;
  uint32_t record_type = 0;   // record_type: the type the line gives
  uint32_t named_window = 0;  // copied_window: the window the type-04 line names
  bool after_data = false;    // copied_window: that line follows the last data record
  int64_t asked_size = 0;     // out_size_too_large: the bytes OUT_SIZE asks for
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_REFUSAL_H_
