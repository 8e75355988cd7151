// What a refusal is about, as a value: the programs build their advice on it and on the facts the
// refusal carries, and the reason's text is for people only.
#ifndef VELLUMTIDE_CORE_REFUSAL_KIND_H_
#define VELLUMTIDE_CORE_REFUSAL_KIND_H_

#include <cstdint>

namespace vellumtide {

enum class refusal_kind {
  damaged_line,        // no whole record with a correct checksum, or a line too long to be one
  record_type,         // a record type that is not one of 00 to 05 (refusal::record_type)
  past_window_end,     // a data record that runs past 0xFFFF
  unplaceable_data,    // data placed by segments that name no window a release can carry
  second_window,       // data in a second 64 KiB window (refusal::windows: every window's data)
  copied_window,       // the type-04 line the expansion copies names another window (named_window)
  cut_short,           // no end-of-file record after the data
  no_data,             // no data record at all
  empty_window,        // the selected window holds no data, other windows do
  unreadable,          // the input could not be read to its end
  reserved_field,      // the length stamp's field holds bytes other than zero
  image_too_large,     // the data and its CRC word do not fit the window
  out_size_too_large,  // OUT_SIZE asks for more bytes than the window (refusal::asked_size)
};

// The data of one 64 KiB window over the whole input: its extent, byte count (overlaps counted
// as often as they are given) and the input lines it came from.
struct window_extent {
  uint32_t window = 0;         // the upper 16 bits of its addresses
  uint32_t first_address = 0;  // full 32-bit address of its lowest byte
  uint32_t last_address = 0;   // of its highest
  uint64_t byte_count = 0;
  int64_t first_line = 0;
  int64_t last_line = 0;
};

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_REFUSAL_KIND_H_
