/*
 * Parses the window a user names and words the lines about input data that spans several 64 KiB
 * windows. Small text helpers format addresses, byte counts and ranges, and both the left-out
 * lines and the second-window advice are built from them. The advice lists the windows, then picks
 * one of two recommendations from how their data lies. Parsing and wording change nothing but
 * their output arguments; report_left_out alone writes to the console.
 */
#include "programs/window_report.h"

#include "core/hex_reader.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr std::string_view window_prefix = "0x";
constexpr size_t window_digits = 4;
// The addresses of one window.
constexpr uint64_t window_span = uint64_t{1} << 16;

std::string address_text(uint32_t address) { return prefixed_hex_number(address, 8); }

std::string byte_count_text(uint64_t count) {
  return group_thousands(count) + (count == 1 ? " byte" : " bytes");
}

std::string range_text(uint32_t first, uint32_t last) {
  return address_text(first) + ".." + address_text(last);
}

std::string window_summary(const window_extent& data) {
  return "window " + window_text(data.window) + " (" +
         range_text(data.first_address, data.last_address) + ", " +
         byte_count_text(data.byte_count) + ")";
}

// "window 0x0000 (...), window 0x0030 (...) and window 0x1D00 (...)"
std::string windows_listed(const std::vector<window_extent>& windows) {
  // The last of several entries is joined with " and ", earlier ones with a comma; a single entry
  // gets neither.
  std::string listed;
  for (size_t index = 0; index < windows.size(); ++index) {
    if (index > 0) listed += index + 1 == windows.size() ? " and " : ", ";
    listed += window_summary(windows[index]);
  }
  return listed;
}

// A window's data that reaches its last address and goes on at the next window's base is one
// program larger than a window, which --window would cut; otherwise the window with the most
// data is the likely application.
std::string what_to_do(const std::vector<window_extent>& windows, const advice_terms& terms) {
  // Needs a window in the list, as most is dereferenced at the end; second_window_advice makes
  // sure of two.
  auto most = windows.begin();
  const window_extent* before = nullptr;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    // Compares neighbours in the list, so windows must come in ascending address order for a
    // run-on to be seen. Data ending at 0x0000FFFF followed by data starting at 0x00010000 counts
    // as one program; a gap of one byte on either side does not.
    if (before != nullptr && before->last_address % window_span == window_span - 1 &&
        before->last_address + 1 == it->first_address) {
      return "its data runs on from window " + window_text(it->window - 1) + " into window " +
             window_text(it->window) +
             ", as a program larger than 64 KiB does, and a release carries one window: " +
             window_term(terms) + " would release a part of it";
    }
    // The strict comparison keeps the earlier window when two hold equally many bytes.
    if (it->byte_count > most->byte_count) most = it;
    before = &*it;
  }
  return "to release one window, name it with " + window_term(terms) + " (" + window_term(terms) +
         " " + window_text(most->window) + " keeps the most data and lists what it leaves out)";
}

}  // namespace

bool parse_window(const std::string& text, uint32_t& window) {
  const bool prefixed = text.compare(0, 2, window_prefix) == 0 || text.compare(0, 2, "0X") == 0;
  const size_t first_digit = prefixed ? window_prefix.size() : 0;
  // Refuses a bare "0x" and more than four digits after the prefix. Four digits at most also keep
  // value within 0xFFFF.
  if (text.size() <= first_digit || text.size() > first_digit + window_digits) return false;
  uint32_t value = 0;
  for (size_t i = first_digit; i < text.size(); ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "0x0030" runs through 0, 0, 3 and ends
    // at 0x30.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  // Stored after the last digit has passed, so a refused text leaves the caller's window as it
  // was.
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

bool second_window_advice(const std::vector<window_extent>& windows, const advice_terms& terms,
                          std::string& line) {
  if (windows.size() < 2) return false;
  line = "the input holds data in " + windows_listed(windows) + "; " + what_to_do(windows, terms) +
         "; a bootloader and an application merged into one file are not one release: release "
         "the application before it is merged";
  return true;
}

}  // namespace vellumtide
