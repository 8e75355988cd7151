// Reading Intel HEX text into the image, fed a block at a time so that a file of any size streams
// through a fixed buffer. Every non-blank line must be a whole record with a correct checksum;
// data records (type 00) go to their 16-bit address within the one 64 KiB window they must all
// share, named by type-04 records or by type-02 segments on a 64 KiB boundary, and the last
// type-04 and type-05 lines are kept as text for the expansion. After an end-of-file record, a
// line that is no record (a compiler's trailer) ends the input. What would release lost,
// misplaced or damaged data is refused, naming the line: a damaged or foreign line, data in a
// second window or placed by a segment no window matches, an input cut short before its
// end-of-file record, an input with no data at all. A reader told to keep one window takes that
// window's data and reports the data of every other one as left out, under the same rules.
#ifndef VELLUMTIDE_CORE_HEX_READER_H_
#define VELLUMTIDE_CORE_HEX_READER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/intel_hex.h"
#include "core/left_out_data.h"
#include "core/refusal.h"
#include "core/release_image.h"
#include "core/value_conflicts.h"

namespace vellumtide {

// No valid line is longer than the longest record.
constexpr size_t max_line_length = max_record_length;

// A data record that gave one of its addresses its first value.
struct first_values {
  uint32_t address = 0;
  uint32_t count = 0;
  int64_t line = 0;
};

// The reader's state between blocks. Only the part of a line that straddles two blocks is held.
struct hex_text_reader {
  release_image* image = nullptr;
  // Set before the first block: keep the data of this window only, leaving out, in left_out,
  // the data of every other; off, data in a second window is refused.
  bool select_window = false;
  uint32_t selected_window = 0;
  std::vector<left_out_data> left_out;
  // With select_window: keep no window at all, leaving every window's data out (a bootloader
  // read whole for the factory file, which takes its data in any window).
  bool keep_no_window = false;
  // When set, every data record left out is kept here with its bytes, as a factory file
  // carries them.
  std::vector<placed_record>* left_out_records = nullptr;
  // The last type-03 line (start segment address), without its line end, and the lines of the
  // last type-03 and type-05 records: the start records a factory file carries.
  std::string hex_03;
  int64_t hex_03_line = 0;
  int64_t hex_05_line = 0;
  bool last_data_left_out = false;  // the last data record that held bytes went to left_out
  // The common data record is read by a path of its own; off, every line takes the general path
  // (the differential fuzzer holds the two to each other).
  bool common_record_path = true;
  // Set before the first block: after a refusal of data in a second window, read on to the end
  // to give the refusal every window's data (the refusal is the same either way).
  bool survey_windows = false;
  // Set by find_value_conflicts: the addresses of the kept window that records give two
  // different values are noted in conflicts (the later value is kept either way).
  bool find_conflicts = false;
  value_conflicts conflicts;
  std::vector<uint8_t> given;  // by address: 0 no value yet, 1 one, 2 two different
  // The data records that gave an address its first value, in input order.
  std::vector<first_values> first_values_log;
  std::array<uint8_t, 255> record_bytes;  // a data record's bytes, before they are given
  int64_t line_number = 0;
  std::string pending;  // an unfinished line at the end of the last block
  bool ended = false;   // nothing more is read: a 0x1A byte, or a trailer after an end record
  // Where the records place their data: the last type-04 and type-02 values, the window they
  // name together (placeable false when they name none a release can carry), and the window of
  // the first data record, which every other one must share.
  uint32_t upper_address = 0;
  int64_t upper_address_line = 0;  // 0 while there is no type-04 line
  uint32_t segment = 0;
  bool segment_last = false;  // the last address record was a type-02 one
  uint32_t window = 0;
  bool placeable = true;
  bool has_data = false;
  uint32_t data_window = 0;
  int32_t data_start = image_size;  // the lowest address of the data window's data
  int64_t first_data_line = 0;
  int64_t last_data_line = 0;
  bool end_record_read = false;        // an end-of-file record has been read, anywhere
  bool end_record_after_data = false;  // an end-of-file record follows the last data record
  // Set once the input is refused; its reason stays empty while the input stands.
  refusal refused;
  // While the windows are surveyed, the refusal they are surveyed for.
  bool surveying = false;
  refusal held_refusal;
};

inline bool is_refused(const hex_text_reader& reader) { return !reader.refused.reason.empty(); }

// A window as the lines name it: "0x" and the four digits a type-04 record holds, "0x0030".
std::string window_text(uint32_t window);

// Before the first block: find the addresses given two different values.
void find_value_conflicts(hex_text_reader& reader);

// Decodes the complete lines in block; false once the input has been refused.
bool feed_hex_text(hex_text_reader& reader, std::string_view block);
// Decodes the last line, which needs no line end, and checks what only the whole input shows;
// false when the input has been refused. An accepted input leaves its data's window in the image.
bool finish_hex_text(hex_text_reader& reader);
// The input could not be read on: a survey of the windows ends without their data.
void abandon_window_survey(hex_text_reader& reader);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_HEX_READER_H_
