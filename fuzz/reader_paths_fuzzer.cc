// libFuzzer harness: the reader's paths for the common data record, portable and vector, held to
// its general path. The first line of the input chooses how it is read: "wHHHH" at its start
// keeps window HHHH, a "!" in it finds the addresses given two values, a "?" surveys the windows
// after a refusal of a second one, and the whole line seeds the sizes of the blocks the rest is
// cut into; the rest is the Intel HEX text. Read by the general path alone in one block, and by
// every path whole, in blocks of one size and in blocks of changing sizes, the text must give the
// same result: accepted or refused alike, on the same line for the same reason, with the same
// data left out, and when accepted the same image. The image of a refused input is never used,
// so it is not compared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/code_paths.h"
#include "core/hex_digits.h"
#include "core/hex_reader.h"
#include "fuzz/require.h"

namespace {

using namespace vellumtide;

struct read_result {
  bool ok = false;
  std::unique_ptr<release_image> image = std::make_unique<release_image>();
  refusal refused;
  std::vector<left_out_data> left_out;
  value_conflicts conflicts;
};

struct read_way {
  bool select_window = false;
  uint32_t window = 0;
  bool find_conflicts = false;
  bool survey_windows = false;
};

// Blocks of the sizes next_size hands out, one after another.
template <typename sizes>
read_result read_in_blocks(std::string_view text, const read_way& way, bool common_record_path,
                           sizes next_size) {
  read_result result;
  hex_text_reader reader;
  reader.image = result.image.get();
  reader.select_window = way.select_window;
  reader.selected_window = way.window;
  reader.common_record_path = common_record_path;
  reader.survey_windows = way.survey_windows;
  if (way.find_conflicts) find_value_conflicts(reader);
  bool ok = true;
  while (ok && !text.empty()) {
    const size_t size = next_size();
    const std::string_view block = text.substr(0, size);
    text.remove_prefix(block.size());
    ok = feed_hex_text(reader, block);
  }
  result.ok = ok && finish_hex_text(reader);
  result.refused = reader.refused;
  result.left_out = reader.left_out;
  result.conflicts = reader.conflicts;
  return result;
}

// Comparisons that guide nothing are kept out of the coverage instrumentation; the target is
// also built with GCC, without libFuzzer (fuzz/replay_main.cc), where there is none.
#ifdef __clang__
#define VELLUMTIDE_UNGUIDED __attribute__((no_sanitize("coverage")))
#else
#define VELLUMTIDE_UNGUIDED
#endif

VELLUMTIDE_UNGUIDED bool same_left_out(const std::vector<left_out_data>& a,
                                       const std::vector<left_out_data>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first_address != b[i].first_address || a[i].last_address != b[i].last_address ||
        a[i].byte_count != b[i].byte_count || a[i].window != b[i].window ||
        a[i].first_line != b[i].first_line || a[i].last_line != b[i].last_line) {
      return false;
    }
  }
  return true;
}

VELLUMTIDE_UNGUIDED bool same_windows(const std::vector<window_extent>& a,
                                      const std::vector<window_extent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].window != b[i].window || a[i].first_address != b[i].first_address ||
        a[i].last_address != b[i].last_address || a[i].byte_count != b[i].byte_count ||
        a[i].first_line != b[i].first_line || a[i].last_line != b[i].last_line) {
      return false;
    }
  }
  return true;
}

void require_same(const read_result& general, const read_result& common) {
  require(common.ok == general.ok, "both paths accept or both refuse");
  require(common.refused.stage == general.refused.stage &&
              common.refused.line == general.refused.line &&
              common.refused.reason == general.refused.reason,
          "both paths refuse on the same line for the same reason");
  require(same_left_out(common.left_out, general.left_out), "both paths leave out the same data");
  require(common.refused.kind == general.refused.kind &&
              same_windows(common.refused.windows, general.refused.windows),
          "both paths give the refusal the same kind and windows");
  const value_conflicts& x = general.conflicts;
  const value_conflicts& y = common.conflicts;
  require(x.byte_count == y.byte_count && x.first_address == y.first_address &&
              x.first_line == y.first_line && x.second_line == y.second_line,
          "both paths find the same addresses given two values");
  if (!general.ok) return;
  const release_image& a = *general.image;
  const release_image& b = *common.image;
  require(a.hex_data == b.hex_data, "both paths give the same image");
  require(a.data_end == b.data_end && a.input_code_size == b.input_code_size,
          "both paths give the same data end and code size");
  require(a.hex_04 == b.hex_04 && a.hex_05 == b.hex_05 && a.data_window == b.data_window &&
              a.window_selected == b.window_selected,
          "both paths keep the same lines and window");
}

read_way way_of(std::string_view control) {
  read_way way;
  if (control.size() >= 5 && control[0] == 'w') {
    uint32_t window = 0;
    bool digits = true;
    for (size_t i = 1; i < 5; ++i) {
      const int digit = hex_digit_value(control[i]);
      digits = digits && digit >= 0;
      window = window * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    way.select_window = digits;
    way.window = window;
  }
  way.find_conflicts = control.find('!') != std::string_view::npos;
  way.survey_windows = control.find('?') != std::string_view::npos;
  return way;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view control = input.substr(0, line_end);
  const std::string_view text =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const read_way way = way_of(control);
  uint64_t seed = 0x9E3779B97F4A7C15u;
  for (const char c : control) seed = (seed ^ static_cast<uint8_t>(c)) * 0x100000001B3u;

  const size_t whole = text.size() + 1;
  const auto once = [whole] { return whole; };
  const code_path first = active_code_path;
  require(use_code_path(code_path::portable), "the portable path is always there");
  const read_result general = read_in_blocks(text, way, false, once);
  // The common record's path of every kind the build and the CPU have.
  for (const code_path path : {code_path::portable, code_path::vector}) {
    if (!use_code_path(path)) continue;
    require_same(general, read_in_blocks(text, way, true, once));
    const size_t fixed = 1 + static_cast<size_t>(seed % 97);
    require_same(general, read_in_blocks(text, way, true, [fixed] { return fixed; }));
    // Sizes from 1 to 600 in a sequence the first line seeds: across runs, any cutting.
    uint64_t state = seed | 1;
    require_same(general, read_in_blocks(text, way, true, [&state] {
                   state ^= state << 13;
                   state ^= state >> 7;
                   state ^= state << 17;
                   return 1 + static_cast<size_t>(state % 600);
                 }));
  }
  use_code_path(first);
  return 0;
}
