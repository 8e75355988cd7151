// One release, made in memory: Intel HEX text in; the stamped image, its tag and the names of its
// files out, or the refusal that says why there is none. This is the one place that sequences the
// stages; the command line, the console and the files belong to the app.
#ifndef VELLUMTIDE_CORE_RELEASE_H_
#define VELLUMTIDE_CORE_RELEASE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/left_out_data.h"
#include "core/refusal.h"
#include "core/release_image.h"
#include "core/release_names.h"
#include "core/value_conflicts.h"

namespace vellumtide {

struct release_request {
  int32_t out_size = 0;          // KiB: 0 actual size, 1..100 a minimum, above 100 a block size
  std::string output_base_name;  // what every release file's name starts with
  // Release only the data of one 64 KiB window, named as a type-04 record names it (the upper 16
  // bits of its addresses), leaving out the data of every other window. Off: data in a second
  // window is refused.
  bool select_window = false;
  uint32_t window = 0;  // 0x0000..0xFFFF
  // With select_window: keep the bytes of the data left out too, in left_out_records.
  bool keep_left_out_bytes = false;
  // Of data in a second window, read on to the end and give the refusal every window's data.
  bool survey_windows = false;
  // Note the addresses that records give two different values (the later value is released).
  bool find_conflicts = false;
};

// Where the Intel HEX text comes from, a block at a time: the app reads a file, the tests and
// the fuzzer hand over memory. Fills up to capacity bytes and sets got (0 at the end); false on
// a read error.
using hex_source = std::function<bool(char* buffer, size_t capacity, size_t& got)>;

struct release {
  release_image image;
  std::string ver_str;  // the release tag, "_01_02_V3.4_CRC96EE": what every file's name carries
  output_names names;
  std::string array_name;  // the C header's
  // With select_window: the input's data outside the window, in input order, as far as the
  // reader got, also when the release is refused (with no data in the window, all the data).
  std::vector<left_out_data> left_out;
  // With keep_left_out_bytes: the data records left out, with their bytes, in input order.
  std::vector<placed_record> left_out_records;
  // The input's start records: the last type-03 line (the type-05 is the image's hex_05) and the
  // lines of the last of each, 0 for none.
  std::string hex_03;
  int64_t hex_03_line = 0;
  int64_t hex_05_line = 0;
  // With find_conflicts: the addresses of the release given two different values.
  value_conflicts conflicts;
};

// Reads the whole input, checks and stamps the image and names the release. made must be in its
// initial state, as a new release is: the reader writes the data into its zeroed image. With
// select_window and no data in that window, the release is refused (reading, line 0), naming the
// windows that hold data.
bool make_release(const release_request& request, const hex_source& source, release& made,
                  refusal& refused);

// The same, for input held in memory.
bool make_release_from_text(const release_request& request, std::string_view text, release& made,
                            refusal& refused);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_RELEASE_H_
