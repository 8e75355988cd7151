/*
 * Builds the factory files of a release in memory and judges such files by name and bytes.
 * make_factory_files reads the bootloader's Intel HEX, joins it with the release into one image
 * and makes the texts from that image; it prints its lines and appends to files only once no step
 * can refuse any more. The checks go the other way: the file name must parse first, then
 * check_factory_file judges the bytes under that name. Nothing is written to the folder here, so
 * the caller does the writing between the two halves.
 */
#include "programs/factory_step.h"

#include <cerrno>
#include <memory>

#include "programs/file_system.h"
#include "programs/path_parts.h"
#include "programs/refusal_advice.h"
#include "check/factory_checks.h"
#include "core/factory_image.h"
#include "core/factory_names.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// A bootloader's Intel HEX is read whole; one of this size would hold far more than any part's
// flash.
constexpr size_t largest_boot_file = size_t{64} << 20;
// Goes with largest_boot_file: 64 << 20 is 67,108,864 bytes, the 64 MiB these words name, so
// change both together. read_boot puts "is" before this text.
constexpr const char* boot_too_large = "more than 64 MiB, too large for a bootloader's Intel HEX";

std::string address_text(uint64_t address) { return prefixed_hex_number(address, 8); }

std::string lines_text(int64_t first, int64_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + ".." + std::to_string(last);
}

// Line numbers count in the file named beside them: boot for a bootloader run, input for data left
// out. The parenthesis opened here is closed after the switch, so a new case must leave it open.
std::string part_line(const factory_run& run, const std::string& boot, const std::string& input) {
  std::string line = "factory part   :  " + address_text(run.first_address) + ".." +
                     address_text(run.last_address) + "  (" + group_thousands(run.byte_count) +
                     (run.byte_count == 1 ? " byte, " : " bytes, ");
  switch (run.source) {
    case factory_source::bootloader:
      line += "bootloader " + boot + " " + lines_text(run.first_line, run.last_line);
      break;
    case factory_source::application:
      line += "application " + input + " as released";
      break;
    case factory_source::left_out:
      line += "left out of " + input + ", " + lines_text(run.first_line, run.last_line);
      break;
  }
  return line + ")";
}

// "0x" and the bytes' digits, as a start record holds them.
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text = "0x";
  for (uint8_t byte : bytes) text += hex_number(byte, 2);
  return text;
}

// Which start record the factory file carries: the bootloader's, since the part starts there;
// never the application's.
std::string start_record_line(const factory_image& image, const std::string& boot,
                              const std::string& input, const release& made) {
  std::string line = "start record   :  ";
  if (!image.start_record_03.empty()) {
    // The indexes need a record of at least four bytes once it is not empty. The high byte comes
    // first: 12 34 00 10 prints as CS:IP 0x1234:0x0010.
    const std::vector<uint8_t>& cs_ip = image.start_record_03;
    line += "type 03 (CS:IP " + hex_bytes({cs_ip[0], cs_ip[1]}) + ":" +
            hex_bytes({cs_ip[2], cs_ip[3]}) + ") from " + boot + " line " +
            std::to_string(image.start_record_03_line);
  }
  if (!image.start_record_05.empty()) {
    if (!image.start_record_03.empty()) line += ", ";
    line += "type 05 (" + hex_bytes(image.start_record_05) + ") from " + boot + " line " +
            std::to_string(image.start_record_05_line);
  }
  if (image.start_record_03.empty() && image.start_record_05.empty()) {
    line += "none, " + boot + " has none";
  }
  const int64_t application_start = made.hex_05_line != 0 ? made.hex_05_line : made.hex_03_line;
  if (application_start != 0) {
    line += "; the application's (" + input + " line " + std::to_string(application_start) +
            ") is not carried";
  }
  return line;
}

// On false, failure holds a whole sentence that names the bootloader, and data is not to be used.
bool read_boot(const std::string& boot, const std::string& input, bootloader_data& data,
               std::string& failure) {
  file_identity boot_identity;
  file_identity input_identity;
  // The files' identities are compared, not their names, so another spelling of the same path is
  // caught too. When either file cannot be looked up the test is passed over, and the read below
  // reports a bootloader that is missing.
  if (path_identity(boot, boot_identity) && path_identity(input, input_identity) &&
      same_file(boot_identity, input_identity)) {
    failure = "the bootloader " + boot + " is the input " + input +
              " itself; --factory takes the bootloader's own Intel HEX file";
    return false;
  }
  std::string contents;
  std::string reason;
  // Cleared so that a value left by an earlier call cannot be given as the reason the open failed.
  errno = 0;
  read_failure trouble = read_failure::none;
  if (!read_regular_file(boot, largest_boot_file, boot_too_large, contents, reason, trouble)) {
    if (trouble == read_failure::not_opened) reason += ": " + open_failure_reason(boot, errno);
    // These two reasons begin with their own verb ("cannot be opened"), while the others need one:
    // "is not a regular file".
    const bool says_cannot =
        trouble == read_failure::not_opened || trouble == read_failure::unreadable;
    failure = "the bootloader " + boot + (says_cannot ? " " : " is ") + reason;
    return false;
  }
  refusal refused;
  if (read_bootloader_text(contents, data, refused)) return true;
  // A line above 0 places the fault in the text; otherwise the refusal is about the file as a
  // whole, and its reason follows the name directly.
  if (refused.line > 0) {
    failure =
        "the bootloader " + boot + " line " + std::to_string(refused.line) + ": " + refused.reason;
  } else if (refused.kind == refusal_kind::no_data) {
    failure = "the bootloader " + boot +
              " holds no data record: there is no bootloader to put "
              "in the factory file";
  } else {
    failure = "the bootloader " + boot + " " + refused.reason;
  }
  return false;
}

}  // namespace

bool make_factory_files(const factory_options& options, const std::string& input,
                        uint64_t slot_size, const release& made, console& out,
                        std::vector<extra_file>& files, std::string& failure) {
  bootloader_data boot;
  if (!read_boot(options.boot, input, boot, failure)) return false;
  factory_request request;
  request.boot_name = options.boot;
  request.input_name = input;
  request.slot_size = slot_size;
  const auto image = std::make_unique<factory_image>();
  if (!make_factory_image(request, boot, made, *image, failure)) return false;
  std::string binary;
  // Made before the first console line, because factory_binary can still refuse; printed earlier,
  // the lines would describe an image that is never delivered.
  if (options.binary && !factory_binary(*image, options.fill, binary, failure)) return false;
  for (const factory_run& run : image->runs) {
    write_console_line(out, part_line(run, options.boot, input));
  }
  write_console_line(out, start_record_line(*image, options.boot, input, made));
  // Takes the version and extension off the release's binary name by length alone, so the name
  // must end in both. With ver_str "_v12" and the extension ".bin", "motor_v12.bin" keeps 13 - 4 -
  // 4 = 5 characters, "motor".
  const std::string base = made.names.out_binary_file_name.substr(
      0, made.names.out_binary_file_name.size() - binary_extension.size() - made.ver_str.size());
  files.push_back(
      {factory_file_name(base, made.ver_str, factory_file::hex), factory_hex_text(*image)});
  if (options.binary) {
    files.push_back(
        {factory_file_name(base, made.ver_str, factory_file::binary), std::move(binary)});
  }
  return true;
}

bool check_factory_bytes(const std::string& path, std::string_view bytes, const release& made,
                         bool written, console& out, std::string& failure) {
  factory_name name;
  std::string reason;
  factory_check result;
  // Only the first out_code_size bytes of hex_data are the release; the checker compares the
  // factory file's application with exactly these.
  const std::string released(reinterpret_cast<const char*>(made.image.hex_data.data()),
                             static_cast<size_t>(made.image.out_code_size));
  const std::string as = written ? " read back: " : " as it would be written: ";
  if (parse_factory_name(file_part(path), name) &&
      check_factory_file(name, bytes, &released, result, reason)) {
    write_console_line(out, "factory check  :  " + path + as + "ok (" +
                                describe_factory(result, name.file) +
                                "); the bootloader's check says VELLUMTIDE_APP_OK");
    return true;
  }
  // The detailed reason goes to the console line only; failure gets a general sentence.
  write_console_line(out, "factory check  :  " + path + as + "BAD: " + reason);
  failure = "the factory file " + path + " does not hold the release as the bootloader takes it";
  return false;
}

// The version is not compared, so factory files of other versions of the same base name match as
// well.
bool is_factory_file_of(std::string_view file_name, std::string_view name) {
  factory_name parsed;
  return parse_factory_name(file_name, parsed) && parsed.stem == name;
}

bool holds_factory_file_of(std::string_view file_name, std::string_view name,
                           std::string_view bytes, std::string& reason) {
  factory_name parsed;
  if (!parse_factory_name(file_name, parsed) || parsed.stem != name) {
    reason = "not a factory file name of " + std::string(name);
    return false;
  }
  factory_check result;
  // Null stands where check_factory_bytes passes the released bytes: the file is judged by itself,
  // whatever release it came from.
  return check_factory_file(parsed, bytes, nullptr, result, reason);
}

}  // namespace vellumtide
