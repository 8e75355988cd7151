// Records that give one address two different values: the tool keeps the later value, as other
// readers that take such a file do; vellumtide-release refuses it, as the readers that check do.
#ifndef VELLUMTIDE_CORE_VALUE_CONFLICTS_H_
#define VELLUMTIDE_CORE_VALUE_CONFLICTS_H_

#include <cstdint>

namespace vellumtide {

struct value_conflicts {
  uint64_t byte_count = 0;     // addresses given two different values; 0 when there are none
  uint32_t first_address = 0;  // in full, the first such address the input reaches
  int64_t first_line = 0;      // the line that gave it its first value
  int64_t second_line = 0;     // the line that gave it another
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_VALUE_CONFLICTS_H_
