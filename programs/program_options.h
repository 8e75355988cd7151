// The options of a program's command line, one table per program, and the one reader that goes
// through the arguments with it: "--" ends the options, an option that takes a value has it as
// the next argument or after "=" ("--window 0x0800", "--window=0x0800"), and any other argument
// of two or more characters that starts with '-' is an unknown option unless the program takes
// it for an operand.
#ifndef VELLUMTIDE_PROGRAMS_PROGRAM_OPTIONS_H_
#define VELLUMTIDE_PROGRAMS_PROGRAM_OPTIONS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumtide {

struct program_option {
  std::string_view name;        // "--window"
  std::string_view short_name;  // "-h", or empty
  // For an option that takes a value, the reason when none follows; empty for one that takes none.
  std::string_view value_needed;
  // The options after it are not read, nor are its operands checked (the wrapper's --help).
  bool ends_reading = false;
};

// --slot-size SIZE, the same for the wrapper and the checker.
constexpr program_option slot_size_option{"--slot-size", "", "--slot-size needs a size"};

// Given each option found, in order: its place in the table and its value (empty for one that
// takes none). False, with the reason, ends the reading on a usage error.
using option_taker =
    std::function<bool(size_t option, const std::string& value, std::string& reason)>;

// Reads args with the table_size options of table; the other arguments go to operands in order.
// is_operand tells an argument that starts with '-' and is no option (such as "-5") from an
// unknown option; with none, every such argument is an option. ended is set when an option that
// ends the reading was found. False, with the reason, on a usage error.
bool read_program_options(const std::vector<std::string>& args, const program_option* table,
                          size_t table_size, bool (*is_operand)(std::string_view),
                          const option_taker& take, std::vector<std::string>& operands, bool& ended,
                          std::string& reason);

template <size_t table_size>
bool read_program_options(const std::vector<std::string>& args,
                          const program_option (&table)[table_size],
                          bool (*is_operand)(std::string_view), const option_taker& take,
                          std::vector<std::string>& operands, bool& ended, std::string& reason) {
  return read_program_options(args, table, table_size, is_operand, take, operands, ended, reason);
}

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_PROGRAM_OPTIONS_H_
