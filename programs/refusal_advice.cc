/*
 * Turns an input that gave no release into one line of advice, or an empty string when there is
 * nothing to add. refusal_advice settles a failed open or read first, from the path and the errno.
 * For a refusal while reading, it judges the input's first bytes and turns to the refusal's own
 * facts only if they could be Intel HEX; the later stages draw on what the image already holds.
 * open_failure_reason uses the same classification and words for a caller that needs just the
 * system's side.
 */
#include "programs/refusal_advice.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "programs/file_names.h"
#include "programs/slot.h"
#include "programs/window_report.h"
#include "core/hex_reader.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// The error_code overload does not throw: a path that is missing or cannot be examined gives
// false, and the caller goes on to the errno.
bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(file_path(path), error);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// An S-record line: "S", a type digit, then a count and an address in hexadecimal.
bool starts_like_s_record(std::string_view start) {
  // The size test comes first because the indexes after it rely on four characters. "S113" passes;
  // "S1" is too short and "S1G0" has no hexadecimal count.
  if (start.size() < 4 || start[0] != 'S' || start[1] < '0' || start[1] > '9') return false;
  return is_hex_digit(start[2]) && is_hex_digit(start[3]);
}

// Text, as Intel HEX and its readers' trailers are: no control bytes but the line ends, tab,
// form feed and the 0x1A that ends the input; bytes above 0x7F may be a comment's UTF-8.
bool is_text(std::string_view start) {
  for (char c : start) {
    // Without the cast, a platform with signed char would see a UTF-8 byte such as 0xC3 as -61,
    // below 0x20, and take a comment's text for binary data.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\f' && byte != 0x1A) {
      return false;
    }
  }
  return true;
}

std::string reserved_field_bytes(const release_image& image) {
  std::string text;
  for (int32_t i = 0; i < reserved_field_size; ++i) {
    if (i > 0) text += ' ';
    text += hex_number(image.hex_data[static_cast<size_t>(reserved_field_offset + i)], 2);
  }
  return text;
}

// maybe_intel_hex breaks out to the empty string. The switch has no default, so a compiler that
// warns of unhandled enumerators will point here when a content is added.
std::string advice_on_content(const std::string& input_name, input_content content) {
  switch (content) {
    case input_content::elf:
      return input_name +
             " is an ELF file, not Intel HEX text: give the .hex that objcopy -O ihex "
             "makes of it, or let vellumtide_add_release make it";
    case input_content::s_records:
      return input_name +
             " holds Motorola S-records, not Intel HEX: give the .hex that "
             "objcopy -I srec -O ihex makes of it, or have the build write Intel HEX";
    case input_content::binary:
      return input_name +
             " holds binary data, not Intel HEX text: give the Intel HEX file the "
             "build makes (objcopy -O ihex turns an ELF file into one)";
    case input_content::empty:
      return input_name + " is an empty file: give the Intel HEX file the build makes";
    case input_content::maybe_intel_hex:
      break;
  }
  return "";
}

// Universal Hex, a file for several boards in one: a type-0A record starts each board's block.
constexpr uint32_t block_start_record_type = 0x0A;

// Advice on what the reader refused, from the refusal's kind and facts.
std::string advice_on_reading(const std::string& input_name, const refusal& refused,
                              const advice_terms& terms) {
  std::string line;
  switch (refused.kind) {
    case refusal_kind::second_window:
      second_window_advice(refused.windows, terms, line);
      break;
    case refusal_kind::copied_window:
      // A linker's last type-04 record, with no data after it, names a window it never fills.
      if (refused.after_data && refused.windows.size() == 1) {
        // Exactly one window holds data here, so windows[0] exists and is the one to name; with
        // several, no single window could be advised and the line stays empty.
        const std::string data_window = window_text(refused.windows[0].window);
        line = "line " + std::to_string(refused.line) + "'s type-04 record names window " +
               window_text(refused.named_window) + " and no data follows it: the data is all in " +
               "window " + data_window + ", and " + window_term(terms) + " " + data_window +
               " releases it, leaving that record out";
      }
      break;
    case refusal_kind::record_type:
      if (refused.record_type == block_start_record_type) {
        line = input_name +
               " is a Universal Hex, the files of several boards in one, each board's block "
               "started by a type-0A record: release one board's own Intel HEX file";
      }
      break;
    default:
      break;
  }
  return line;
}

// The CRC word goes right after the data: data at the top of the window leaves it no room,
// however little data there is.
std::string advice_on_size(const release_image& image, const advice_terms& terms) {
  // data_end is one past the highest data byte, so 0x10000 gives 0xFFFF as the last address. It
  // must be at least 1 here, since 0 would wrap.
  const auto last = static_cast<uint32_t>(image.data_end - 1);
  // Two different troubles end in the same refusal. An input of 100 bytes with one of them at
  // 0xFFFF is small enough but placed too high, and is told to move its data; an input with more
  // bytes than the capacity is told to shrink.
  if (static_cast<uint64_t>(image.input_code_size) <= window_data_capacity) {
    return "data reaches 0x" + hex_number(last, 4) +
           ", at the top of the window, where the CRC word must follow the image: its " +
           group_thousands(static_cast<uint64_t>(image.input_code_size)) +
           " bytes would fit, but the image runs from 0x0000 to its highest byte and must end "
           "by 0x" +
           hex_number(static_cast<uint32_t>(window_data_capacity), 4) +
           "; place nothing above it (interrupt vectors at the top of memory cannot be part of "
           "a release; see " +
           layout_page(terms) + ")";
  }
  return "the image takes " +
         group_thousands(static_cast<uint64_t>(image.data_end + crc_word_size)) +
         " bytes with its CRC word, more than the " +
         group_thousands(static_cast<uint64_t>(image_size)) + " of one window: release at most " +
         group_thousands(window_data_capacity) + " bytes of data, ending by 0xFFFC";
}

// Why the file path could not be opened or read, as a value.
enum class open_failure { folder, no_such_file, permission, path_not_folder, other };

// The folder test goes before the errno because systems report a folder differently: Linux gives
// EISDIR on reading one, Windows EACCES on opening it, which would otherwise read as "permission
// denied".
open_failure open_failure_of(const std::string& path, int system_error) {
  if (is_folder(path)) return open_failure::folder;
  switch (system_error) {
    case ENOENT:
      return open_failure::no_such_file;
    case EACCES:
    case EPERM:
      return open_failure::permission;
    case ENOTDIR:
      return open_failure::path_not_folder;
    default:
      return open_failure::other;
  }
}

// system_error matters only for open_failure::other, where the C library's own message for that
// errno is the answer.
std::string open_failure_words(open_failure failure, int system_error) {
  switch (failure) {
    case open_failure::folder:
      return "a folder";
    case open_failure::no_such_file:
      return "no such file";
    case open_failure::permission:
      return "permission denied";
    case open_failure::path_not_folder:
      return "a part of its path is not a folder";
    case open_failure::other:
      break;
  }
  return std::generic_category().message(system_error);
}

}  // namespace

std::string open_failure_reason(const std::string& path, int system_error) {
  return open_failure_words(open_failure_of(path, system_error), system_error);
}

// The order of the tests matters. S-records are plain text and the ELF mark's 0x7F is no control
// byte to is_text, so both must be tried before it. An empty start proves an empty file only when
// it is the whole file; otherwise nothing is known of the content.
input_content foreign_content(std::string_view start, bool whole_file) {
  if (start.empty()) return whole_file ? input_content::empty : input_content::maybe_intel_hex;
  // The literal is split because 'E' is a hexadecimal digit: in one piece, the escape would take
  // it in as part of \x7FE.
  if (start.size() >= 4 && start.substr(0, 4) ==
                               "\x7F"
                               "ELF")
    return input_content::elf;
  if (starts_like_s_record(start)) return input_content::s_records;
  if (!is_text(start)) return input_content::binary;
  return input_content::maybe_intel_hex;
}

std::string content_words(input_content content) {
  switch (content) {
    case input_content::elf:
      return "an ELF file";
    case input_content::s_records:
      return "Motorola S-records";
    case input_content::binary:
      return "binary data";
    case input_content::empty:
      return "an empty file";
    case input_content::maybe_intel_hex:
      break;
  }
  return "";
}

std::string refusal_advice(const std::string& input_name, const input_trouble& trouble,
                           const release_image& image, const refusal& refused,
                           const advice_terms& terms) {
  // A file that opened but failed while being read has a nonzero system_error, so it lands here
  // too and is worded "cannot be read". No refusal is looked at in this case.
  if (!trouble.opened || trouble.system_error != 0) {
    const open_failure failure = open_failure_of(input_name, trouble.system_error);
    if (failure == open_failure::folder) {
      return input_name + " is a folder: give the Intel HEX file itself";
    }
    return input_name + (trouble.opened ? " cannot be read: " : " cannot be opened: ") +
           open_failure_words(failure, trouble.system_error);
  }
  switch (refused.stage) {
    case release_stage::reading: {
      // The content is judged before the refusal: for an ELF file or S-records, the reader's
      // complaint about some record would hide the real trouble, that the file is of the wrong
      // kind.
      const input_content content = foreign_content(trouble.start, trouble.whole_file);
      if (content != input_content::maybe_intel_hex) return advice_on_content(input_name, content);
      return advice_on_reading(input_name, refused, terms);
    }
    case release_stage::reserved_field:
      return input_name + " holds " + reserved_field_bytes(image) +
             " at 0xC8..0xCB, where the length stamp goes: reserve 0xC8..0xCB as zero in the "
             "link (see " +
             layout_page(terms) + ")";
    case release_stage::stamping:
      // A refusal of another kind at this stage gets no advice, so the tool's own line stands
      // alone.
      return refused.kind == refusal_kind::image_too_large ? advice_on_size(image, terms) : "";
  }
  return "";
}

}  // namespace vellumtide
