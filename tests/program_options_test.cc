// The one reader of the programs' options, over the forms the wrapper and the checker take.
#include "programs/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumtide {
namespace {

// One option of each sort: --help with a short form and the mark that ends the reading,
// slot_size_option, which takes a value, and --flag, which takes none. The taker gets an index
// into this table.
constexpr program_option options[] = {
    {"--help", "-h", "", true},
    slot_size_option,
    {"--flag", "", ""},
};

// True for "-5" but not for "-x". A lone "-" is false here too, yet the reader takes it as an
// operand by itself.
bool is_negative_number(std::string_view text) {
  return text.size() > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
}

// What the reader made of args: each option taken as "name=value", operands as "<operand>", a
// usage error as "error: reason", a stop as "ended".
std::string read(const std::vector<std::string>& args) {
  std::string seen;
  const option_taker take = [&](size_t option, const std::string& value, std::string& reason) {
    // Stands for a value the program itself rejects: the reader must pass this reason on and stop.
    if (value == "refused") {
      reason = "value refused";
      return false;
    }
    seen += std::string(options[option].name) + "=" + value + " ";
    return true;
  };
  std::vector<std::string> operands;
  bool ended = false;
  std::string reason;
  if (!read_program_options(args, options, is_negative_number, take, operands, ended, reason)) {
    return seen + "error: " + reason;
  }
  // Operands are added after the reading, so they follow the options whatever their order was: "a
  // -h" gives "--help= <a> ended".
  for (const std::string& operand : operands) seen += "<" + operand + "> ";
  return seen + (ended ? "ended" : "done");
}

TEST(ProgramOptions, EveryFormAndEveryError) {
  const struct {
    std::vector<std::string> args;
    std::string seen;
  } cases[] = {
      {{}, "done"},
      {{"a", "-", "-5"}, "<a> <-> <-5> done"},
      {{"--slot-size", "32K", "a"}, "--slot-size=32K <a> done"},
      {{"--slot-size=0x10"}, "--slot-size=0x10 done"},
      {{"--slot-size="}, "--slot-size= done"},
      {{"--slot-size", "--flag"}, "--slot-size=--flag done"},
      {{"--slot-size"}, "error: --slot-size needs a size"},
      {{"--slot-size", "refused", "--bogus"}, "error: value refused"},
      {{"--flag", "--flag"}, "--flag= --flag= done"},
      {{"--flag=1"}, "error: unknown option --flag=1"},
      {{"--slot-sizes", "1"}, "error: unknown option --slot-sizes"},
      {{"-x"}, "error: unknown option -x"},
      {{"--", "--flag", "--", "-x"}, "<--flag> <--> <-x> done"},
      {{"a", "-h", "--bogus"}, "--help= <a> ended"},
      {{"--bogus", "--help"}, "error: unknown option --bogus"},
  };
  // Arguments are read from left to right and the first error or stop decides: "-h" hides a later
  // "--bogus", but "--bogus" before "--help" is an error. An option that needs a value takes the
  // next argument even if it looks like an option.
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& arg : c.args) args += "'" + arg + "' ";
    EXPECT_EQ(read(c.args), c.seen) << args;
  }
}

// With nullptr for the rule, "-5" is no longer an operand but an unknown option.
TEST(ProgramOptions, WithoutAnOperandRuleEveryDashArgumentIsAnOption) {
  std::vector<std::string> operands;
  bool ended = false;
  std::string reason;
  const option_taker take = [](size_t, const std::string&, std::string&) { return true; };
  EXPECT_FALSE(read_program_options({"-5"}, options, nullptr, take, operands, ended, reason));
  EXPECT_EQ(reason, "unknown option -5");
}

}  // namespace
}  // namespace vellumtide
