/*
 * Reads the arguments once, left to right, matching each against the caller's table. A match goes
 * to take by its table index, with any value; other arguments collect in operands, in order. The
 * first failure stops the walk, with earlier options already taken.
 */
#include "programs/program_options.h"

namespace vellumtide {
namespace {

bool takes_value(const program_option& option) { return !option.value_needed.empty(); }

// The option arg names, whole or, for one that takes a value, as "--name=VALUE" (value set).
bool names_option(const std::string& arg, const program_option& option, std::string& value,
                  bool& joined) {
  joined = false;
  // Without the empty test, an empty argument would match an option that has no short name.
  if (arg == option.name || (!option.short_name.empty() && arg == option.short_name)) return true;
  const size_t prefix = option.name.size() + 1;
  // The size test keeps the index at "=" in range. For "--out", prefix is 6, so "--out=" passes
  // with an empty value.
  if (!takes_value(option) || arg.size() < prefix ||
      arg.compare(0, option.name.size(), option.name) != 0 || arg[option.name.size()] != '=') {
    return false;
  }
  value = arg.substr(prefix);
  joined = true;
  return true;
}

}  // namespace

bool read_program_options(const std::vector<std::string>& args, const program_option* table,
                          size_t table_size, bool (*is_operand)(std::string_view),
                          const option_taker& take, std::vector<std::string>& operands, bool& ended,
                          std::string& reason) {
  ended = false;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options) {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    size_t found = table_size;
    std::string value;
    bool joined = false;
    for (size_t o = 0; o < table_size && found == table_size; ++o) {
      if (names_option(arg, table[o], value, joined)) found = o;
    }
    if (found == table_size) {
      // A lone "-" is an operand.
      if (arg.size() > 1 && arg[0] == '-' && (is_operand == nullptr || !is_operand(arg))) {
        reason = "unknown option " + arg;
        return false;
      }
      operands.push_back(arg);
      continue;
    }
    const program_option& option = table[found];
    if (takes_value(option) && !joined) {
      // The next argument is the value whatever it looks like, even "--".
      if (++i == args.size()) {
        reason = std::string(option.value_needed);
        return false;
      }
      value = args[i];
    }
    if (!take(found, value, reason)) return false;
    // Later arguments stay unread, so errors in them go unreported.
    if (option.ends_reading) {
      ended = true;
      return true;
    }
  }
  return true;
}

}  // namespace vellumtide
