// Why there is no release: the stage that refused it, the input line it names and the reason,
// one shape from the reader that finds the fault to the console line that reports it.
#ifndef VELLUMTIDE_CORE_REFUSAL_H_
#define VELLUMTIDE_CORE_REFUSAL_H_

#include <cstdint>
#include <string>

namespace vellumtide {

enum class release_stage { reading, reserved_field, stamping };

struct refusal {
  release_stage stage = release_stage::reading;
  int64_t line = 0;  // the input line it names; 0 when it is about the input as a whole
  std::string reason;
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_REFUSAL_H_
