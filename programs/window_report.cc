#include "programs/window_report.h"

#include <cstdio>
#include <map>
#include <memory>

#include "programs/file_names.h"
#include "programs/input_source.h"
#include "core/hex_reader.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr std::string_view window_prefix = "0x";
constexpr size_t window_digits = 4;
// How the reader words the refusal that the advice follows, whatever record named the window.
constexpr std::string_view second_window_refusal = "data in a second 64 KiB window";
// The addresses of one window.
constexpr uint64_t window_span = uint64_t{1} << 16;

std::string address_text(uint32_t address) { return prefixed_hex_number(address, 8); }

std::string byte_count_text(uint64_t count) {
  return group_thousands(count) + (count == 1 ? " byte" : " bytes");
}

std::string range_text(uint32_t first, uint32_t last) {
  return address_text(first) + ".." + address_text(last);
}

// The data of one window, over all its ranges.
struct window_data {
  uint32_t first_address = 0;
  uint32_t last_address = 0;
  uint64_t byte_count = 0;
};

// By window, in ascending order.
using window_map = std::map<uint32_t, window_data>;

void add_range(window_map& windows, const left_out_data& range) {
  const auto [it, added] = windows.try_emplace(range.window);
  window_data& data = it->second;
  if (added || range.first_address < data.first_address) data.first_address = range.first_address;
  if (added || range.last_address > data.last_address) data.last_address = range.last_address;
  data.byte_count += range.byte_count;
}

// The input read once more, into a release of its own: nothing is said or written.
bool read_again(const std::string& input, const release_request& request, release& made,
                refusal& refused) {
  std::FILE* file = open_file(input, "rb");
  if (file == nullptr) return false;
  const bool ok = make_release(request, file_source(file), made, refused);
  std::fclose(file);
  return ok;
}

// What a release of window leaves out: the data of every other window. True when the input was
// read to its end, whatever came of the release itself (a window without data included).
bool left_out_of(const std::string& input, uint32_t window, std::vector<left_out_data>& left_out) {
  release_request request;
  request.select_window = true;
  request.window = window;
  const auto made = std::make_unique<release>();
  refusal refused;
  if (!read_again(input, request, *made, refused) && refused.stage == release_stage::reading &&
      refused.line != 0) {
    return false;
  }
  left_out = std::move(made->left_out);
  return true;
}

// Every window's data: the ranges a release of window 0 leaves out, and those of the first of
// them that a release of that window leaves out, which hold window 0's own.
bool data_by_window(const std::string& input, window_map& windows) {
  std::vector<left_out_data> beside_first;
  if (!left_out_of(input, 0, beside_first) || beside_first.empty()) return false;
  std::vector<left_out_data> beside_second;
  if (!left_out_of(input, beside_first.front().window, beside_second)) return false;
  for (const left_out_data& range : beside_first) add_range(windows, range);
  for (const left_out_data& range : beside_second) {
    if (range.window == 0) add_range(windows, range);
  }
  return windows.size() > 1;
}

std::string window_summary(uint32_t window, const window_data& data) {
  return "window " + window_text(window) + " (" +
         range_text(data.first_address, data.last_address) + ", " +
         byte_count_text(data.byte_count) + ")";
}

// "window 0x0000 (...), window 0x0030 (...) and window 0x1D00 (...)"
std::string windows_listed(const window_map& windows) {
  std::string listed;
  size_t index = 0;
  for (const auto& [window, data] : windows) {
    if (index > 0) listed += index + 1 == windows.size() ? " and " : ", ";
    listed += window_summary(window, data);
    ++index;
  }
  return listed;
}

// A window's data that reaches its last address and goes on at the next window's base is one
// program larger than a window, which --window would cut; otherwise the window with the most
// data is the likely application.
std::string what_to_do(const window_map& windows) {
  auto most = windows.begin();
  const window_data* before = nullptr;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (before != nullptr && before->last_address % window_span == window_span - 1 &&
        before->last_address + 1 == it->second.first_address) {
      return "its data runs on from window " + window_text(it->first - 1) + " into window " +
             window_text(it->first) +
             ", as a program larger than 64 KiB does, and a release carries one window: "
             "--window would release a part of it";
    }
    if (it->second.byte_count > most->second.byte_count) most = it;
    before = &it->second;
  }
  return "to release one window, name it with --window (--window " + window_text(most->first) +
         " keeps the most data and lists what it leaves out)";
}

}  // namespace

bool parse_window(const std::string& text, uint32_t& window) {
  if (text.size() <= window_prefix.size() || text.size() > window_prefix.size() + window_digits ||
      (text.compare(0, 2, window_prefix) != 0 && text.compare(0, 2, "0X") != 0)) {
    return false;
  }
  uint32_t value = 0;
  for (size_t i = window_prefix.size(); i < text.size(); ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  window = value;
  return true;
}

std::string left_out_line(const left_out_data& range) {
  const std::string lines = range.first_line == range.last_line
                                ? "input line " + std::to_string(range.first_line)
                                : "input lines " + std::to_string(range.first_line) + ".." +
                                      std::to_string(range.last_line);
  return "left out       :  " + range_text(range.first_address, range.last_address) + "  (" +
         byte_count_text(range.byte_count) + ", window " + window_text(range.window) + ", " +
         lines + ")";
}

void report_left_out(console& out, const std::vector<left_out_data>& left_out) {
  for (const left_out_data& range : left_out) write_console_line(out, left_out_line(range));
}

bool second_window_advice(const std::string& input, std::string& line) {
  {
    const auto made = std::make_unique<release>();
    refusal refused;
    if (read_again(input, release_request(), *made, refused) ||
        refused.stage != release_stage::reading ||
        refused.reason.compare(0, second_window_refusal.size(), second_window_refusal) != 0) {
      return false;
    }
  }
  window_map windows;
  if (!data_by_window(input, windows)) return false;
  line = "the input holds data in " + windows_listed(windows) + "; " + what_to_do(windows) +
         "; a bootloader and an application merged into one file are not one release: release "
         "the application before it is merged";
  return true;
}

}  // namespace vellumtide
