/*
 * Turns an input file into a release in memory and then into output files, printing console lines
 * along the way. make_release_from_file opens the input, hands make_release a read callback and
 * fills made, or prints why there is no release and returns false. write_release_files takes that
 * filled release, walks the table of file rows and writes those the type letters select, so it
 * belongs after a successful make. parse_out_size turns the size argument's text into a number.
 * Nothing is kept between calls: results travel through made, advice and written.
 */
#include "programs/release_steps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "programs/code_size.h"
#include "programs/console_lines.h"
#include "programs/file_names.h"
#include "programs/input_source.h"
#include "programs/output_file.h"
#include "programs/refusal_advice.h"
#include "programs/window_report.h"
#include "core/release_files.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// These six are the C locale's white space, so the answer does not change with the locale, and a
// negative char is simply no space.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// OUT_SIZE's refusal with its byte counts grouped, as the release console prints counts.
std::string grouped_out_size_reason(const release_request& request, const refusal& refused) {
  return "out_size " + std::to_string(request.out_size) + " asks for " +
         group_thousands(static_cast<uint64_t>(refused.asked_size)) + " bytes, more than the " +
         group_thousands(static_cast<uint64_t>(image_size)) + " bytes of the image";
}

// One console line for a refusal, after the input code size when the image had got that far.
void report_refusal(console& out, const std::string& input_name, const release& made,
                    const refusal& refused, const std::string& reason) {
  if (refused.stage == release_stage::stamping) {
    write_console_line(out, format_code_size(made.image.input_code_size, "input code size:  ", ""));
    write_console_line(out, "ERROR:  " + reason + "  !\r\n");
    return;
  }
  const std::string where =
      refused.line > 0 ? " line " + std::to_string(refused.line) + ": " : std::string(" ");
  write_console_line(out, "ERROR:  input file " + input_name + where + reason + "  !\r\n");
}

}  // namespace

int32_t parse_out_size(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // One past INT32_MAX, the magnitude of INT32_MIN. Clamping to it after each digit keeps the next
  // product near ten times 2^31, far inside 64 bits, however long the text is.
  constexpr int64_t limit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  // The limit itself fits only with a minus sign: "-2147483648" comes back exact, while
  // "2147483648" has to come down to INT32_MAX here.
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

bool make_release_from_file(const std::string& input_name, const release_request& request,
                            release& made, console& out, std::string* advice,
                            const advice_terms& terms, const input_observer& seen) {
  input_trouble trouble;
  // Cleared so that a value found after a failed open is not left over from an earlier call.
  errno = 0;
  std::FILE* input = open_file(input_name, "rb");
  refusal refused;
  if (input == nullptr) {
    // Saved before the console line is written, since output may change errno.
    trouble.system_error = errno;
    say_open_failed(out, input_name);
    if (advice != nullptr) {
      *advice = refusal_advice(input_name, trouble, made.image, refused, terms);
    }
    return false;
  }
  trouble.opened = true;
  const hex_source read = file_source(input, &trouble);
  // Passes bytes to seen after a successful read and in file order. The read that finds the end
  // hands it an empty view, so an observer has to accept one.
  const hex_source observed = [&](char* buffer, size_t capacity, size_t& got) {
    if (!read(buffer, capacity, got)) return false;
    seen(std::string_view(buffer, got));
    return true;
  };
  const bool ok = make_release(request, seen ? observed : read, made, refused);
  // The observer sees the whole file, whatever the reader left unread after its end record.
  bool read_to_end = true;
  // Drains what make_release did not consume, through the same wrapper, so the observer's bytes
  // continue without a gap. A refused release skips this, and its observer may have seen just part
  // of the file.
  if (ok && seen) {
    char rest[4096];
    size_t got = 0;
    do {
      read_to_end = observed(rest, sizeof rest, got);
    } while (read_to_end && got != 0);
  }
  // Closed ahead of the returns below, which covers success and failure alike; read and observed
  // must not be called after this.
  std::fclose(input);
  if (!read_to_end) {
    write_console_line(out,
                       "ERROR:  input file " + input_name + " cannot be read to its end  !\r\n");
    return false;
  }
  if (!ok) {
    // Grouped counts go with advice and with this one kind of refusal; otherwise the reason is
    // printed as it was made.
    const bool grouped = advice != nullptr && refused.kind == refusal_kind::out_size_too_large;
    report_refusal(out, input_name, made, refused,
                   grouped ? grouped_out_size_reason(request, refused) : refused.reason);
    if (advice != nullptr) {
      *advice = refusal_advice(input_name, trouble, made.image, refused, terms);
    }
    return false;
  }
  report_left_out(out, made.left_out);
  write_console_line(out, format_code_size(made.image.input_code_size, "input code size:  ", ""));
  report_stamped_image(out, made.image);
  return true;
}

bool write_release_files(const std::string& types, const release& made, console& out,
                         std::vector<std::string>& written) {
  return write_release_files(types, made, names_as_given(), out, written);
}

bool write_release_files(const std::string& types, const release& made, const open_folder& folder,
                         console& out, std::vector<std::string>& written, std::string* failure) {
#ifdef VELLUMTIDE_WHOLE_TEXTS
  // Each text made whole before it is compared or written: bench/run.sh builds the tool so, to
  // print what the pieces save.
  text_buffer whole;
  for (const release_file_row& row : release_file_rows) {
    if (!selects(types, row)) continue;
    const std::string& file_name = made.names.*row.name;
    std::string_view bytes;
    std::string reason;
    if (!format_release_file(made, row.file, whole, bytes, reason)) {
      say_text_wrong(out, folder.path + file_name, reason);
      return false;
    }
    if (!write_output_file(out, folder, file_name, bytes, row.file, failure)) return false;
    written.push_back(folder.path + file_name);
  }
  return true;
#endif
  // One piece buffer for every file: the texts pass through the same few pages.
  const std::unique_ptr<char[]> buffer(new char[text_piece_size + text_copy_slack]);
  // The table's order decides the writing order, not the order of the letters in types.
  for (const release_file_row& row : release_file_rows) {
    if (!selects(types, row)) continue;
    const std::string& file_name = made.names.*row.name;
    const release_formatter format = row.format;
    const piece_formatter make = [&made, format](text_pieces& pieces, std::string& reason) {
      return format(made, pieces, reason);
    };
    if (!write_output_text(out, folder, file_name, make, buffer.get(), row.file, failure)) {
      return false;
    }
    // Added after the write succeeded, so when a later file fails, written still lists exactly the
    // files completed before it.
    written.push_back(folder.path + file_name);
  }
  return true;
}

}  // namespace vellumtide
