#include "core/hex_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/code_paths.h"
#include "core/text_writers.h"

#if VELLUMTIDE_X86_VECTOR
#include <immintrin.h>
#define VELLUMTIDE_VECTOR_TARGET __attribute__((target("avx2,pclmul")))
#elif VELLUMTIDE_ARM_VECTOR
#include <arm_neon.h>
#define VELLUMTIDE_VECTOR_TARGET
#endif

namespace vellumtide {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char end_of_input = '\x1A';
// A type-02 segment is an address shifted by four bits: one of 0x1000 starts a 64 KiB window.
constexpr uint32_t segments_per_window = 0x1000;
// Of a line too long to hold, this many characters are ever seen whatever the block boundaries:
// what the reader says about such a line is decided on them alone.
constexpr size_t seen_of_long_line = max_line_length + 1;

bool refuse_at(hex_text_reader& reader, int64_t line, refusal_kind kind, std::string reason) {
  reader.refused.stage = release_stage::reading;
  reader.refused.line = line;
  reader.refused.kind = kind;
  reader.refused.reason = std::move(reason);
  return false;
}

bool refuse(hex_text_reader& reader, refusal_kind kind, std::string reason) {
  return refuse_at(reader, reader.line_number, kind, std::move(reason));
}

// The record codec has written its reason into the reader's refusal already.
bool refuse_with_codec_reason(hex_text_reader& reader) {
  reader.refused.stage = release_stage::reading;
  reader.refused.line = reader.line_number;
  reader.refused.kind = refusal_kind::damaged_line;
  return false;
}

// A carriage return inside a line is invisible in most editors, and a file that ends its lines
// with CR alone reads as one long line: the refusal says it is there.
[[gnu::noinline, gnu::cold]] bool note_carriage_return(hex_text_reader& reader,
                                                       std::string_view line) {
  if (line.find(carriage_return) != std::string_view::npos) {
    reader.refused.reason +=
        "; the line holds a carriage return (0x0D) that is not part of its "
        "line end";
  }
  return false;
}

// The refusals that need their reason composed, kept out of line: the path of a good record
// through the reader then carries no string building.
[[gnu::noinline, gnu::cold]] bool refuse_type(hex_text_reader& reader, int type) {
  reader.refused.record_type = static_cast<uint32_t>(type);
  return refuse(
      reader, refusal_kind::record_type,
      "record type " + hex_number(static_cast<unsigned>(type), 2) + " is not one of 00 to 05");
}

[[gnu::noinline, gnu::cold]] bool refuse_record_size(hex_text_reader& reader, int type, int count,
                                                     int expected) {
  return refuse(reader, refusal_kind::damaged_line,
                "type-0" + std::to_string(type) + " record holds " + std::to_string(count) +
                    " bytes, " + std::to_string(expected) + " expected");
}

[[gnu::noinline, gnu::cold]] bool refuse_address_field(hex_text_reader& reader, int type,
                                                       uint32_t address) {
  return refuse(reader, refusal_kind::damaged_line,
                "type-0" + std::to_string(type) + " record's address field is " +
                    hex_number(address, 4) + ", 0000 expected");
}

[[gnu::noinline, gnu::cold]] bool refuse_placement(hex_text_reader& reader) {
  if (reader.segment % segments_per_window != 0) {
    return refuse(reader, refusal_kind::unplaceable_data,
                  "data placed by an extended segment address (segment " +
                      window_text(reader.segment) + "), which a release cannot carry");
  }
  if (!reader.placeable) {
    return refuse(reader, refusal_kind::unplaceable_data,
                  "data placed by an extended segment address (segment " +
                      window_text(reader.segment) + ") and an extended linear address (" +
                      window_text(reader.upper_address) +
                      ") together, which readers combine differently");
  }
  if (reader.segment != 0) {
    return refuse(reader, refusal_kind::second_window,
                  "data in a second 64 KiB window (segment " + window_text(reader.segment) +
                      " names " + window_text(reader.window) + "; the data before it is in " +
                      window_text(reader.data_window) + ")");
  }
  return refuse(reader, refusal_kind::second_window,
                "data in a second 64 KiB window (upper address " +
                    window_text(reader.upper_address) + "; the data before it is in " +
                    window_text(reader.data_window) + ")");
}

[[gnu::noinline, gnu::cold]] bool refuse_long_line(hex_text_reader& reader, std::string_view seen) {
  refuse(reader, refusal_kind::damaged_line,
         "line is longer than " + std::to_string(max_line_length) + " characters");
  return note_carriage_return(reader, seen.substr(0, seen_of_long_line));
}

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// After an end-of-file record, a line that is neither blank nor a record is what some compilers
// write there (";PIC12F675", ";CRC=0618 ..."): the input ends before it.
bool is_trailer(const hex_text_reader& reader, std::string_view line) {
  if (!reader.end_record_read || line.empty() || line[0] == start_code) return false;
  return !is_blank(line.substr(0, seen_of_long_line));
}

// The window the address records in effect name, read as GNU binutils reads them: the type-04
// value shifted by 16 plus the type-02 segment shifted by 4. A segment names a window only on a
// 64 KiB boundary, and only alone: other readers let the later record replace the earlier, so
// a segment of 0 after a type-04 value names window 0 to them and that value's window here.
void settle_window(hex_text_reader& reader) {
  if (reader.segment == 0) {
    reader.window = reader.upper_address;
    reader.placeable = !reader.segment_last || reader.upper_address == 0;
  } else {
    reader.window = reader.segment / segments_per_window;
    reader.placeable = reader.segment % segments_per_window == 0 && reader.upper_address == 0;
  }
}

// Whether the data records the address records in effect place are left out of the image.
bool leaves_out(const hex_text_reader& reader) {
  return reader.select_window && reader.placeable &&
         (reader.keep_no_window || reader.window != reader.selected_window);
}

constexpr uint64_t eight_ones = 0x0101010101010101u;

// The eight marks from marks on, as one word.
inline uint64_t eight_marks(const uint8_t* marks) {
  uint64_t eight;
  std::memcpy(&eight, marks, 8);
  return eight;
}

// Whether the count addresses of these marks hold a value each: no mark is zero. Eight at a
// time, as the common record of 16 or 32 bytes comes again and again; the last eight overlap
// the ones before when count is no multiple of eight.
inline bool all_given(const uint8_t* marks, uint32_t count) {
  if (count < 8) return std::memchr(marks, 0, count) == nullptr;
  const auto has_zero = [marks](uint32_t i) {
    const uint64_t eight = eight_marks(marks + i);
    return ((eight - eight_ones) & ~eight & (eight_ones << 7)) != 0;
  };
  for (uint32_t i = 0; i + 8 <= count; i += 8) {
    if (has_zero(i)) return false;
  }
  return !has_zero(count - 8);
}

// Whether none of the count addresses holds a value yet: every mark is zero.
inline bool none_given(const uint8_t* marks, uint32_t count) {
  if (count < 8) return std::all_of(marks, marks + count, [](uint8_t mark) { return mark == 0; });
  uint64_t any = eight_marks(marks + count - 8);
  for (uint32_t i = 0; i + 8 <= count; i += 8) any |= eight_marks(marks + i);
  return any == 0;
}

// The line that gave address its first value: the first record in the log that covers it, as
// every record that gives an address its first value is logged.
int64_t first_value_line(const hex_text_reader& reader, uint32_t address) {
  for (const first_values& record : reader.first_values_log) {
    if (address - record.address < record.count) return record.line;
  }
  return 0;
}

// Gives the addresses from address on their values, logging the record when it gives any of
// them its first, and noting every address given a value other than the one it holds. Kept out
// of line: it runs for new addresses and for different values, not for the same values again.
[[gnu::noinline]] void note_values(hex_text_reader& reader, uint32_t address, const uint8_t* bytes,
                                   uint32_t count, int64_t line, bool some_new) {
  uint8_t* const image = reader.image->hex_data.data() + address;
  uint8_t* const marks = reader.given.data() + address;
  if (some_new) reader.first_values_log.push_back({address, count, line});
  // A record over addresses that hold nothing yet, as most records are: eight at a time.
  if (count >= 8 && none_given(marks, count)) {
    for (uint32_t i = 0; i + 8 <= count; i += 8) {
      std::memcpy(marks + i, &eight_ones, 8);
      std::memcpy(image + i, bytes + i, 8);
    }
    std::memcpy(marks + count - 8, &eight_ones, 8);
    std::memcpy(image + count - 8, bytes + count - 8, 8);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t& given = marks[i];
    if (given == 0) {
      given = 1;
    } else if (image[i] != bytes[i] && given == 1) {
      given = 2;
      value_conflicts& conflicts = reader.conflicts;
      if (conflicts.byte_count++ == 0) {
        conflicts.first_address = reader.data_window << 16 | (address + i);
        conflicts.first_line = first_value_line(reader, address + i);
        conflicts.second_line = line;
      }
    }
    image[i] = bytes[i];
  }
}

// A data record's bytes into the image, for a reader that finds conflicts. The same values again,
// at addresses that hold one each, are in the image already.
void give_values(hex_text_reader& reader, uint32_t address, const uint8_t* bytes, uint32_t count,
                 int64_t line) {
  if (!all_given(reader.given.data() + address, count)) {
    note_values(reader, address, bytes, count, line, true);
  } else if (std::memcmp(reader.image->hex_data.data() + address, bytes, count) != 0) {
    note_values(reader, address, bytes, count, line, false);
  }
}

// The record's frame, type and size; data records go straight to the image once their place was
// checked (for a reader that finds conflicts, to record_bytes first), the other records' bytes
// to scratch.
bool decode_record(hex_text_reader& reader, std::string_view line, record_head& record) {
  // The codec says why into the reader's own refusal: no string is made for a good record.
  if (!parse_record_head(line, record, reader.refused.reason)) {
    return refuse_with_codec_reason(reader);
  }
  if (record.type > record_start_linear_address) return refuse_type(reader, record.type);
  std::array<uint8_t, 255> scratch;
  uint8_t* target = scratch.data();
  if (record.type == record_data) {
    if (record.address + static_cast<uint32_t>(record.count) > static_cast<uint32_t>(image_size)) {
      return refuse(reader, refusal_kind::past_window_end, "data record runs past 0xFFFF");
    }
    // The data of a window left out goes to scratch: its 16-bit addresses are the kept window's.
    if (!reader.select_window ||
        (!reader.keep_no_window && reader.placeable && reader.window == reader.selected_window)) {
      target = reader.find_conflicts ? reader.record_bytes.data()
                                     : reader.image->hex_data.data() + record.address;
    }
  }
  if (!parse_record_data(line, record, target, reader.refused.reason)) {
    return refuse_with_codec_reason(reader);
  }
  if (record.type == record_data) {
    if (reader.left_out_records != nullptr && record.count > 0 && leaves_out(reader)) {
      reader.left_out_records->push_back(
          {reader.window << 16 | record.address,
           std::vector<uint8_t>(scratch.data(), scratch.data() + record.count),
           reader.line_number});
    }
    return true;
  }
  // The end record's address field is left alone: older tools put a start address there.
  if (record.type == record_end_of_file) {
    return record.count == 0 || refuse_record_size(reader, record.type, record.count, 0);
  }
  const int address_bytes = address_record_bytes(record.type);
  if (record.count != address_bytes) {
    return refuse_record_size(reader, record.type, record.count, address_bytes);
  }
  // Readers that check it refuse an address record whose address field is not zero.
  if (record.address != 0) return refuse_address_field(reader, record.type, record.address);
  // An address record's value, in the place a data record's address takes.
  record.address = static_cast<uint32_t>(256 * scratch[0] + scratch[1]);
  return true;
}

// A record of a window that is not kept joins the run the previous data record ended when its
// first byte follows that run's last one in the same window.
void leave_out_data_record(hex_text_reader& reader, const record_head& record) {
  const uint32_t first = reader.window << 16 | record.address;
  const uint32_t last = first + static_cast<uint32_t>(record.count) - 1;
  if (reader.last_data_left_out) {
    left_out_data& run = reader.left_out.back();
    if (run.window == reader.window && run.last_address + 1 == first) {
      run.last_address = last;
      run.byte_count += static_cast<uint32_t>(record.count);
      run.last_line = reader.line_number;
      return;
    }
  }
  reader.last_data_left_out = true;
  reader.left_out.push_back({first, last, static_cast<uint32_t>(record.count), reader.window,
                             reader.line_number, reader.line_number});
}

// The data window's extent over what has been read.
window_extent data_window_extent(const hex_text_reader& reader) {
  const uint32_t base = reader.data_window << 16;
  return {reader.data_window,
          base | static_cast<uint32_t>(reader.data_start),
          base | static_cast<uint32_t>(reader.image->data_end - 1),
          static_cast<uint64_t>(reader.image->input_code_size),
          reader.first_data_line,
          reader.last_data_line};
}

// Of data in a second window, the advice needs every window's data: the rest of the input is read
// as a release of the first window would read it, the data of every other window left out, and
// the refusal held until the end.
[[gnu::noinline, gnu::cold]] bool start_window_survey(hex_text_reader& reader,
                                                      const record_head& record) {
  reader.held_refusal = std::move(reader.refused);
  reader.refused = refusal();
  reader.surveying = true;
  reader.select_window = true;
  reader.selected_window = reader.data_window;
  leave_out_data_record(reader, record);
  reader.end_record_after_data = false;
  return true;
}

// The held refusal back in place, with every window's data when the survey read the input to its
// end as data (a refusal of the input as a whole, such as a missing end record, allows that).
[[gnu::noinline, gnu::cold]] void end_window_survey(hex_text_reader& reader, bool read_whole) {
  const bool whole = read_whole && (!is_refused(reader) || reader.refused.line == 0);
  reader.refused = std::move(reader.held_refusal);
  reader.surveying = false;
  if (whole) {
    std::vector<window_extent>& windows = reader.refused.windows;
    windows.push_back(data_window_extent(reader));
    for (const left_out_data& run : reader.left_out) {
      auto it = std::find_if(windows.begin(), windows.end(),
                             [&run](const window_extent& w) { return w.window == run.window; });
      if (it == windows.end()) {
        windows.push_back({run.window, run.first_address, run.last_address, run.byte_count,
                           run.first_line, run.last_line});
        continue;
      }
      it->first_address = std::min(it->first_address, run.first_address);
      it->last_address = std::max(it->last_address, run.last_address);
      it->byte_count += run.byte_count;
      it->first_line = std::min(it->first_line, run.first_line);
      it->last_line = std::max(it->last_line, run.last_line);
    }
    std::sort(windows.begin(), windows.end(),
              [](const window_extent& a, const window_extent& b) { return a.window < b.window; });
  }
  // What the survey left out is no release's.
  reader.left_out.clear();
}

// Where a data record's bytes land: the one window every data record must share, named by the
// address records in effect, or left out when a window was selected and this is another.
bool place_data_record(hex_text_reader& reader, const record_head& record) {
  if (leaves_out(reader)) {
    leave_out_data_record(reader, record);
    // Data left out is data still: an end record must follow it, as any other.
    reader.end_record_after_data = false;
    return true;
  }
  reader.last_data_left_out = false;
  if (!reader.has_data && reader.placeable) {
    reader.has_data = true;
    reader.data_window = reader.window;
    reader.first_data_line = reader.line_number;
  }
  if (!reader.placeable || reader.window != reader.data_window) {
    refuse_placement(reader);
    if (reader.survey_windows && reader.refused.kind == refusal_kind::second_window) {
      return start_window_survey(reader, record);
    }
    return false;
  }
  release_image& image = *reader.image;
  const auto start = static_cast<int32_t>(record.address);
  if (start < reader.data_start) reader.data_start = start;
  // Records may come in any order: the data ends where the highest of them ends.
  const auto end = static_cast<int32_t>(record.address) + record.count;
  if (end > image.data_end) image.data_end = end;
  image.input_code_size += record.count;
  reader.last_data_line = reader.line_number;
  if (reader.find_conflicts) {
    give_values(reader, record.address, reader.record_bytes.data(),
                static_cast<uint32_t>(record.count), reader.line_number);
  }
  reader.end_record_after_data = false;
  return true;
}

// A line that does not start like a record: blank, a trailer, or refused.
[[gnu::noinline]] bool decode_other_line(hex_text_reader& reader, std::string_view line) {
  if (is_trailer(reader, line)) {
    reader.ended = true;
    return true;
  }
  ++reader.line_number;
  if (line.size() > max_line_length) return refuse_long_line(reader, line);
  if (is_blank(line)) return true;
  record_head record;
  decode_record(reader, line, record);  // refuses it, saying why
  return note_carriage_return(reader, line);
}

bool decode_line(hex_text_reader& reader, std::string_view line) {
  if (line.empty() || line[0] != start_code) return decode_other_line(reader, line);
  ++reader.line_number;
  if (line.size() > max_line_length) return refuse_long_line(reader, line);
  record_head record;
  if (!decode_record(reader, line, record)) return note_carriage_return(reader, line);
  switch (record.type) {
    case record_data:
      // An empty data record places nothing, wherever it points.
      return record.count == 0 || place_data_record(reader, record);
    case record_end_of_file:
      reader.end_record_read = true;
      reader.end_record_after_data = true;
      return true;
    case record_extended_segment_address:
      reader.segment = record.address;
      reader.segment_last = true;
      settle_window(reader);
      return true;
    case record_extended_linear_address:
      reader.upper_address = record.address;
      reader.segment_last = false;
      reader.upper_address_line = reader.line_number;
      settle_window(reader);
      reader.image->hex_04.assign(line);
      return true;
    case record_start_segment_address:
      reader.hex_03.assign(line);
      reader.hex_03_line = reader.line_number;
      return true;
    case record_start_linear_address:
      reader.image->hex_05.assign(line);
      reader.hex_05_line = reader.line_number;
      return true;
    default:
      return true;
  }
}

[[gnu::noinline, gnu::cold]] bool refuse_copied_window(hex_text_reader& reader) {
  // Before the data, the line could only name window 0 while segments named the data's.
  const std::string where = reader.upper_address_line > reader.last_data_line
                                ? " after the data names another window than the data's ("
                                : " names another window than the data's (";
  const std::string named_by = reader.upper_address_line > reader.last_data_line
                                   ? ")"
                                   : ", named by extended segment addresses)";
  reader.refused.named_window = reader.upper_address;
  reader.refused.after_data = reader.upper_address_line > reader.last_data_line;
  reader.refused.windows.assign(1, data_window_extent(reader));
  return refuse_at(reader, reader.upper_address_line, refusal_kind::copied_window,
                   "extended linear address " + window_text(reader.upper_address) + where +
                       window_text(reader.data_window) + named_by);
}

// The selected window holds no data, the windows left out do: "window 0x0030", "windows 0x0000
// and 0x0030", "windows 0x0000, 0x0030 and 0x1D00", in ascending order.
[[gnu::noinline, gnu::cold]] bool refuse_empty_window(hex_text_reader& reader) {
  std::vector<uint32_t> windows;
  for (const left_out_data& run : reader.left_out) windows.push_back(run.window);
  std::sort(windows.begin(), windows.end());
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  std::string named = windows.size() == 1 ? "window " : "windows ";
  for (size_t i = 0; i < windows.size(); ++i) {
    if (i > 0) named += i + 1 == windows.size() ? " and " : ", ";
    named += window_text(windows[i]);
  }
  return refuse_at(reader, 0, refusal_kind::empty_window,
                   "no data in window " + window_text(reader.selected_window) +
                       "; the input holds data in " + named);
}

// What only the whole input shows: that there is data, that it was not cut short, and that the
// type-04 line the expansion copies names the data's own window. Of a selected window the
// expansion copies only a line that names it, and names it itself otherwise.
bool check_whole_input(hex_text_reader& reader) {
  if (reader.keep_no_window && reader.left_out.empty()) {
    return refuse_at(reader, 0, refusal_kind::no_data, "holds no data record");
  }
  if (!reader.has_data && !reader.keep_no_window) {
    if (!reader.left_out.empty()) return refuse_empty_window(reader);
    return refuse_at(reader, 0, refusal_kind::no_data,
                     "holds no data record: there is nothing to release");
  }
  if (!reader.end_record_after_data) {
    return refuse_at(reader, 0, refusal_kind::cut_short,
                     "ends after line " + std::to_string(reader.line_number) +
                         " without an end-of-file record: the file may be cut short");
  }
  if (reader.keep_no_window) return true;
  if (reader.select_window) {
    if (reader.upper_address != reader.data_window) reader.image->hex_04.clear();
    reader.image->window_selected = true;
  } else if (reader.upper_address_line > 0 && reader.upper_address != reader.data_window) {
    return refuse_copied_window(reader);
  }
  reader.image->data_window = reader.data_window;
  return true;
}

// A line that ended at a line feed; a carriage return right before it belongs to the line end.
bool decode_terminated_line(hex_text_reader& reader, std::string_view line) {
  if (!line.empty() && line.back() == carriage_return) line.remove_suffix(1);
  return decode_line(reader, line);
}

// An unfinished line may still lose a carriage return to its line end, hence the one extra. A
// line too long to hold is refused, or ends the input when it is a trailer.
bool keep_pending(hex_text_reader& reader, std::string_view part) {
  if (reader.pending.size() + part.size() > max_line_length + 1) {
    std::string seen = reader.pending;
    seen.append(part.substr(0, seen_of_long_line - std::min(seen.size(), seen_of_long_line)));
    reader.pending.clear();
    if (is_trailer(reader, seen)) {
      reader.ended = true;
      return true;
    }
    ++reader.line_number;
    return refuse_long_line(reader, seen);
  }
  reader.pending.append(part);
  return true;
}

// The common record goes through decode_common_data_lines: a data record of up to this many
// bytes, which covers the 16 and 32 that toolchains write.
constexpr uint32_t max_common_count = 64;
// bench/run.sh builds the tool without the common record's path, to print what it saves.
#ifdef VELLUMTIDE_WITHOUT_COMMON_PATH
constexpr bool common_path_built = false;
#else
constexpr bool common_path_built = true;
#endif

// The pair table's entry as an unsigned sum term: 0..255 for two digits, 0xFFFF otherwise.
inline uint32_t pair_term(const char* at) { return static_cast<uint16_t>(decode_hex_pair(at)); }

#if VELLUMTIDE_VECTOR_CODE
// What a run of common lines changes in the reader, kept in registers from line to line.
struct common_run {
  int64_t line_number;
  int64_t code_size;
  int32_t data_end;
  int32_t data_start;
};

// The frame of a common line at line, with room characters from it: count, address and the
// characters it takes with its line end (used); false when the line is no common line (or not
// whole in the block). The terms of count, address and checksum start the checksum sum.
struct common_frame {
  uint32_t count;
  uint32_t address;
  size_t used;
  uint32_t sum;
};

[[gnu::always_inline]] inline bool read_common_frame(const char* line, size_t room,
                                                     common_frame& frame) {
  if (room <= record_frame_length || line[0] != start_code) return false;
  const uint32_t count = pair_term(line + 1);
  const uint32_t high = pair_term(line + 3);
  const uint32_t low = pair_term(line + 5);
  if (count - 1 >= max_common_count || ((high | low) >> 8) != 0 || pair_term(line + 7) != 0) {
    return false;
  }
  const size_t length = record_length(count);
  if (room <= length) return false;
  size_t used = length + 1;
  if (line[length] != line_feed) {
    if (line[length] != carriage_return || room <= length + 1 || line[length + 1] != line_feed) {
      return false;
    }
    used = length + 2;
  }
  const uint32_t address = 256 * high + low;
  if (address + count > static_cast<uint32_t>(image_size)) return false;
  frame = {count, address, used,
           count + high + low + pair_term(line + record_data_position + 2 * count)};
  return true;
}

// At most 5 + max_common_count terms of at most 255 each: a valid sum stays below 0xFF00, and a
// single 0xFFFF term of a non-digit pair leaves it outside.
inline bool common_sum_holds(uint32_t sum) { return (sum & 0xFFFF00FF) == 0; }

inline void add_common_line(common_run& run, const common_frame& frame) {
  ++run.line_number;
  const auto end = static_cast<int32_t>(frame.address + frame.count);
  if (end > run.data_end) run.data_end = end;
  if (static_cast<int32_t>(frame.address) < run.data_start) {
    run.data_start = static_cast<int32_t>(frame.address);
  }
  run.code_size += frame.count;
}

// Where a run of common lines may start: the data goes to the window the data before it went to.
inline bool common_run_may_start(const hex_text_reader& reader) {
  return reader.placeable && reader.has_data && reader.window == reader.data_window;
}

inline common_run begin_common_run(const hex_text_reader& reader) {
  return {reader.line_number, reader.image->input_code_size, reader.image->data_end,
          reader.data_start};
}

size_t end_common_run(hex_text_reader& reader, const common_run& run, size_t used) {
  if (used == 0) return 0;
  reader.line_number = run.line_number;
  reader.image->input_code_size = run.code_size;
  reader.image->data_end = run.data_end;
  reader.data_start = run.data_start;
  reader.last_data_line = run.line_number;
  reader.end_record_after_data = false;
  reader.last_data_left_out = false;
  return used;
}

#endif

// The common line: a data record of 1 to max_common_count bytes, whole in the block and ended by
// LF or CR LF. Read in one pass, with no search for its line end: the count gives the length,
// and every pair adds its table term to the checksum sum. A non-digit adds 0xFFFF, which the sum
// of no valid record of this length reaches, so one test of the sum checks the digits and the
// checksum together. Reads common lines from text on while their data goes to the window the
// data before them went to, and returns how many characters it read, line ends included; the
// line it stops at, whatever it is, goes to the general path, which holds every rule and every
// refusal text. That line's data may have reached the image by then, where the general path
// writes it too, or of a line it refuses.
// A reader that finds conflicts decodes into a record's own buffer and gives the values after.
template <bool find_conflicts>
size_t decode_common_data_lines(hex_text_reader& reader, const char* const text, size_t room) {
  if (!reader.placeable || !reader.has_data || reader.window != reader.data_window) return 0;
  release_image& image = *reader.image;
  int64_t line_number = reader.line_number;
  int64_t code_size = image.input_code_size;
  int32_t data_end = image.data_end;
  int32_t data_start = reader.data_start;
  const char* line = text;
  while (room > record_frame_length && line[0] == start_code) {
    const uint32_t count = pair_term(line + 1);
    const uint32_t high = pair_term(line + 3);
    const uint32_t low = pair_term(line + 5);
    if (count - 1 >= max_common_count || ((high | low) >> 8) != 0 || pair_term(line + 7) != 0) {
      break;
    }
    const size_t length = record_length(count);
    if (room <= length) break;
    size_t used = length + 1;
    if (line[length] != line_feed) {
      if (line[length] != carriage_return || room <= length + 1 || line[length + 1] != line_feed) {
        break;
      }
      used = length + 2;
    }
    const uint32_t address = 256 * high + low;
    const uint32_t end = address + count;
    if (end > static_cast<uint32_t>(image_size)) break;
    std::array<uint8_t, find_conflicts ? max_common_count : 1> fresh;
    uint8_t* const data = find_conflicts ? fresh.data() : image.hex_data.data() + address;
    const char* const digits = line + record_data_position;
    uint32_t sum = count + high + low + pair_term(digits + 2 * count);
    // Unrolled: the loop's own counting and branching cost as much as a byte's decoding
    // (bench/run.sh prints what it saves).
#ifndef VELLUMTIDE_PLAIN_RECORD_READ
#pragma GCC unroll 4
#endif
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t term = pair_term(digits + 2 * i);
      data[i] = static_cast<uint8_t>(term);
      sum += term;
    }
    // At most 5 + max_common_count terms of at most 255 each: a valid sum stays below 0xFF00.
    if ((sum & 0xFFFF00FF) != 0) break;
    ++line_number;
    if constexpr (find_conflicts) give_values(reader, address, data, count, line_number);
    if (static_cast<int32_t>(end) > data_end) data_end = static_cast<int32_t>(end);
    if (static_cast<int32_t>(address) < data_start) data_start = static_cast<int32_t>(address);
    code_size += count;
    line += used;
    room -= used;
  }
  if (line == text) return 0;
  reader.line_number = line_number;
  image.input_code_size = code_size;
  image.data_end = data_end;
  reader.data_start = data_start;
  reader.last_data_line = line_number;
  reader.end_record_after_data = false;
  reader.last_data_left_out = false;
  return static_cast<size_t>(line - text);
}

#if VELLUMTIDE_X86_VECTOR
// The constants of the digits' check and decode, made once a run and kept in registers.
struct digit_constants {
  __m256i zero;
  __m256i nine;
  __m256i case_bit;
  __m256i small_a;
  __m256i five;
  __m256i ten;
  __m256i pair_weights;
};

// From memory, so that each is an operand of the instruction that uses it, instead of being made
// again from immediates in every line.
struct alignas(32) digit_constant {
  uint8_t bytes[32];
};

constexpr digit_constant every_byte(uint8_t value) {
  digit_constant constant{};
  for (uint8_t& byte : constant.bytes) byte = value;
  return constant;
}

constexpr digit_constant pair_weights_bytes() {
  digit_constant constant{};
  for (size_t i = 0; i < sizeof constant.bytes; ++i) constant.bytes[i] = i % 2 == 0 ? 16 : 1;
  return constant;
}

constexpr digit_constant digit_constant_table[] = {
    every_byte('0'), every_byte(9),  every_byte(0x20),    every_byte('a'),
    every_byte(5),   every_byte(10), pair_weights_bytes()};

// The table's place is hidden from the compiler, which would otherwise see its values and make
// them again from immediates.
__attribute__((target("avx2,pclmul"))) inline digit_constants make_digit_constants() {
  const digit_constant* table = digit_constant_table;
  asm("" : "+r"(table));
  const auto at = [table](size_t which) {
    return reinterpret_cast<const __m256i*>(table[which].bytes);
  };
  return {*at(0), *at(1), *at(2), *at(3), *at(4), *at(5), *at(6)};
}

// The 16 bytes of the 32 digits at digits into data, their sum added to sum; false when one of
// the characters is no hexadecimal digit of either case. A digit is c - '0' below 10, or
// (c | 0x20) - 'a' below 6: the OR makes only 'A'..'F' into 'a'..'f'.
__attribute__((target("avx2,pclmul"), always_inline)) inline bool decode_16_vector(
    const digit_constants& k, const char* digits, uint8_t* data, uint32_t& sum) {
  const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits));
  const __m256i decimal = _mm256_sub_epi8(text, k.zero);
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(text, k.case_bit), k.small_a);
  const __m256i is_decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, k.nine), decimal);
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, k.five), letter);
  const __m256i nibbles = _mm256_blendv_epi8(_mm256_add_epi8(letter, k.ten), decimal, is_decimal);
  // Each pair's high digit times 16 plus its low one, then the 16 words packed into bytes.
  const __m256i words = _mm256_maddubs_epi16(nibbles, k.pair_weights);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  const __m128i bytes = _mm256_castsi256_si128(packed);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(data), bytes);
  const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
  sum += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  return _mm256_movemask_epi8(_mm256_or_si256(is_decimal, is_letter)) == -1;
}

// The bytes of the 16 characters in text, each pair's high digit first, and a mask of the
// characters that are hexadecimal digits.
__attribute__((target("avx2,pclmul"), always_inline)) inline __m128i decode_8_pairs(
    const digit_constants& k, __m128i text, int& digit_mask) {
  const __m128i decimal = _mm_sub_epi8(text, _mm256_castsi256_si128(k.zero));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm256_castsi256_si128(k.case_bit)),
                                      _mm256_castsi256_si128(k.small_a));
  const __m128i is_decimal =
      _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm256_castsi256_si128(k.nine)), decimal);
  const __m128i is_letter =
      _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm256_castsi256_si128(k.five)), letter);
  const __m128i nibbles =
      _mm_blendv_epi8(_mm_add_epi8(letter, _mm256_castsi256_si128(k.ten)), decimal, is_decimal);
  const __m128i words = _mm_maddubs_epi16(nibbles, _mm256_castsi256_si128(k.pair_weights));
  digit_mask = _mm_movemask_epi8(_mm_or_si128(is_decimal, is_letter));
  return _mm_packus_epi16(words, words);
}

#endif

#if VELLUMTIDE_VECTOR_CODE
// The record of 16 bytes, the one most toolchains write, in straight-line code: its count,
// address, type and checksum digits decoded together in one register ('0's around them), its
// data in another. True when the line at text (with room characters) is that record, whole in
// the block, with every digit and the checksum correct and its data in the window; its data is
// then in the image and frame says what it was. When it is not, the line may still be another
// common line, which the frame of every count is tried for.
constexpr uint32_t vector_count = 16;
constexpr size_t vector_line_length = record_frame_length + 2 * vector_count;

// Its frame, from the word of its first four bytes (count, address high and low, type, from the
// low byte up): false when they are not those of a 16-byte data record in the window, or its line
// does not end there with LF or CR LF.
[[gnu::always_inline]] inline bool frame_of_16_byte_line(const char* line, uint32_t fields,
                                                         common_frame& frame) {
  // count 0x10 and type 00
  if ((fields & 0xFF0000FFu) != vector_count) return false;
  const uint32_t address = (fields & 0xFF00u) | ((fields >> 16) & 0xFFu);
  if (address + vector_count > static_cast<uint32_t>(image_size)) return false;
  size_t used = vector_line_length + 1;
  if (line[vector_line_length] != line_feed) {
    if (line[vector_line_length] != carriage_return || line[vector_line_length + 1] != line_feed) {
      return false;
    }
    used = vector_line_length + 1 + 1;
  }
  frame = {vector_count, address, used, 0};
  return true;
}
#endif

#if VELLUMTIDE_X86_VECTOR
__attribute__((target("avx2,pclmul"), always_inline)) inline bool decode_16_byte_line(
    const digit_constants& k, const char* line, size_t room, uint8_t* image_data,
    common_frame& frame) {
  if (room < vector_line_length + 2 || line[0] != start_code) return false;
  uint64_t head_text;
  std::memcpy(&head_text, line + 1, sizeof head_text);
  uint16_t checksum_text;
  std::memcpy(&checksum_text, line + vector_line_length - 2, sizeof checksum_text);
  const __m128i head_chars = _mm_insert_epi16(
      _mm_insert_epi64(_mm256_castsi256_si128(k.zero), static_cast<long long>(head_text), 0),
      static_cast<short>(checksum_text), 4);
  int head_mask;
  const __m128i head = decode_8_pairs(k, head_chars, head_mask);
  const auto fields = static_cast<uint32_t>(_mm_cvtsi128_si32(head));
  if (!frame_of_16_byte_line(line, fields, frame)) return false;
  uint32_t sum = 0;
  const bool digits_hold =
      decode_16_vector(k, line + record_data_position, image_data + frame.address, sum) &&
      head_mask == 0xFFFF;
  // The head's register holds its five bytes twice over.
  const __m128i head_sums = _mm_sad_epu8(head, _mm_setzero_si128());
  sum += static_cast<uint32_t>(_mm_cvtsi128_si32(head_sums));
  return digits_hold && (sum & 0xFF) == 0;
}
#elif VELLUMTIDE_ARM_VECTOR
// The constants of the digits' check and decode, made once a run and kept in registers.
struct digit_constants {
  uint8x16_t zero = vdupq_n_u8('0');
  uint8x16_t nine = vdupq_n_u8(9);
  uint8x16_t case_bit = vdupq_n_u8(0x20);
  uint8x16_t small_a = vdupq_n_u8('a');
  uint8x16_t five = vdupq_n_u8(5);
  uint8x16_t ten = vdupq_n_u8(10);
};

inline digit_constants make_digit_constants() { return {}; }

// The nibbles of the 16 characters in text; valid keeps its lanes of all ones only where the
// character is a hexadecimal digit of either case. A digit is c - '0' below 10, or
// (c | 0x20) - 'a' below 6: the OR makes only 'A'..'F' into 'a'..'f'.
[[gnu::always_inline]] inline uint8x16_t nibbles_of(const digit_constants& k, uint8x16_t text,
                                                    uint8x16_t& valid) {
  const uint8x16_t decimal = vsubq_u8(text, k.zero);
  const uint8x16_t letter = vsubq_u8(vorrq_u8(text, k.case_bit), k.small_a);
  const uint8x16_t is_decimal = vcleq_u8(decimal, k.nine);
  const uint8x16_t is_letter = vcleq_u8(letter, k.five);
  valid = vandq_u8(valid, vorrq_u8(is_decimal, is_letter));
  return vbslq_u8(is_decimal, decimal, vaddq_u8(letter, k.ten));
}

// The 16 bytes of the 32 digits at digits into data, their sum added to sum; false when one of
// the characters is no hexadecimal digit of either case. The load parts the high digits from the
// low ones.
[[gnu::always_inline]] inline bool decode_16_vector(const digit_constants& k, const char* digits,
                                                    uint8_t* data, uint32_t& sum) {
  const uint8x16x2_t pairs = vld2q_u8(reinterpret_cast<const uint8_t*>(digits));
  uint8x16_t valid = vdupq_n_u8(0xFF);
  const uint8x16_t high = nibbles_of(k, pairs.val[0], valid);
  const uint8x16_t low = nibbles_of(k, pairs.val[1], valid);
  const uint8x16_t bytes = vsliq_n_u8(low, high, 4);
  vst1q_u8(data, bytes);
  sum += vaddlvq_u8(bytes);
  return vminvq_u8(valid) == 0xFF;
}

// The record of 16 bytes as above: its head's eight digits and its checksum's two in one
// register, six '0's after them, parted into high and low digits.
[[gnu::always_inline]] inline bool decode_16_byte_line(const digit_constants& k, const char* line,
                                                       size_t room, uint8_t* image_data,
                                                       common_frame& frame) {
  if (room < vector_line_length + 2 || line[0] != start_code) return false;
  uint64_t head_text;
  std::memcpy(&head_text, line + 1, sizeof head_text);
  uint16_t checksum_text;
  std::memcpy(&checksum_text, line + vector_line_length - 2, sizeof checksum_text);
  constexpr uint64_t six_zeros = 0x3030303030300000u;
  const uint8x16_t head_chars = vreinterpretq_u8_u64(
      vcombine_u64(vcreate_u64(head_text), vcreate_u64(six_zeros | checksum_text)));
  uint8x16_t valid = vdupq_n_u8(0xFF);
  const uint8x16_t high = nibbles_of(k, vuzp1q_u8(head_chars, head_chars), valid);
  const uint8x16_t low = nibbles_of(k, vuzp2q_u8(head_chars, head_chars), valid);
  // count, address high and low, type, checksum, then zeros; the upper half again.
  const uint8x8_t head = vget_low_u8(vsliq_n_u8(low, high, 4));
  if (!frame_of_16_byte_line(line, vget_lane_u32(vreinterpret_u32_u8(head), 0), frame)) {
    return false;
  }
  uint32_t sum = vaddlv_u8(head);
  const bool digits_hold =
      decode_16_vector(k, line + record_data_position, image_data + frame.address, sum) &&
      vminvq_u8(valid) == 0xFF;
  return digits_hold && (sum & 0xFF) == 0;
}
#endif

#if VELLUMTIDE_VECTOR_CODE
// decode_common_data_lines with the data's digits checked and decoded 16 bytes at a time; the
// bytes past the last 16 by the pair table, as there.
VELLUMTIDE_VECTOR_TARGET size_t decode_common_data_lines_vector(hex_text_reader& reader,
                                                                const char* const text,
                                                                size_t room) {
  if (!common_run_may_start(reader)) return 0;
  const digit_constants constants = make_digit_constants();
  uint8_t* const image_data = reader.image->hex_data.data();
  common_run run = begin_common_run(reader);
  size_t read = 0;
  common_frame frame;
  for (;;) {
    if (decode_16_byte_line(constants, text + read, room - read, image_data, frame)) {
      add_common_line(run, frame);
      read += frame.used;
      continue;
    }
    if (!read_common_frame(text + read, room - read, frame)) break;
    uint8_t* const data = image_data + frame.address;
    const char* const digits = text + read + record_data_position;
    uint32_t sum = frame.sum;
    bool digits_hold = true;
    uint32_t i = 0;
    for (; frame.count - i >= 16; i += 16) {
      digits_hold &= decode_16_vector(constants, digits + 2 * i, data + i, sum);
    }
    for (; i < frame.count; ++i) {
      const uint32_t term = pair_term(digits + 2 * i);
      data[i] = static_cast<uint8_t>(term);
      sum += term;
    }
    if (!digits_hold || !common_sum_holds(sum)) break;
    add_common_line(run, frame);
    read += frame.used;
  }
  return end_common_run(reader, run, read);
}
#endif

// The common lines by the path in use, of a reader that does not look for conflicts.
size_t decode_common_lines(hex_text_reader& reader, const char* text, size_t room) {
#if VELLUMTIDE_VECTOR_CODE
  if (active_code_path == code_path::vector) {
    return decode_common_data_lines_vector(reader, text, room);
  }
#endif
  return decode_common_data_lines<false>(reader, text, room);
}

}  // namespace

std::string window_text(uint32_t window) { return prefixed_hex_number(window, 4); }

void find_value_conflicts(hex_text_reader& reader) {
  reader.find_conflicts = true;
  reader.given.assign(image_size, 0);
}

namespace {

bool feed_lines(hex_text_reader& reader, std::string_view block) {
  if (is_refused(reader)) return false;
  // An empty view may have no data at all, and memchr must not be handed a null pointer.
  if (reader.ended || block.empty()) return true;
  bool end_of_input_found = false;
  if (const void* stop = std::memchr(block.data(), end_of_input, block.size())) {
    block = block.substr(0, static_cast<size_t>(static_cast<const char*>(stop) - block.data()));
    end_of_input_found = true;
  }
  while (!block.empty() && !reader.ended) {
    if (common_path_built && reader.common_record_path && reader.pending.empty()) {
      const size_t used = reader.find_conflicts
                              ? decode_common_data_lines<true>(reader, block.data(), block.size())
                              : decode_common_lines(reader, block.data(), block.size());
      if (used > 0) {
        block.remove_prefix(used);
        continue;
      }
    }
    const void* found = std::memchr(block.data(), line_feed, block.size());
    if (found == nullptr) {
      if (!keep_pending(reader, block)) return false;
      break;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(found) - block.data());
    bool decoded;
    if (reader.pending.empty()) {
      decoded = decode_terminated_line(reader, block.substr(0, length));
    } else {
      if (!keep_pending(reader, block.substr(0, length))) return false;
      decoded = reader.ended || decode_terminated_line(reader, reader.pending);
      reader.pending.clear();
    }
    if (!decoded) return false;
    block.remove_prefix(length + 1);
  }
  if (end_of_input_found) reader.ended = true;
  return true;
}

bool finish_lines(hex_text_reader& reader) {
  if (is_refused(reader)) return false;
  if (!reader.pending.empty()) {
    const bool decoded = decode_line(reader, reader.pending);
    reader.pending.clear();
    if (!decoded) return false;
  }
  return check_whole_input(reader);
}

}  // namespace

bool feed_hex_text(hex_text_reader& reader, std::string_view block) {
  const bool fed = feed_lines(reader, block);
  if (!fed && reader.surveying) end_window_survey(reader, false);
  return fed;
}

bool finish_hex_text(hex_text_reader& reader) {
  const bool finished = finish_lines(reader);
  if (!reader.surveying) return finished;
  end_window_survey(reader, true);
  return false;
}

void abandon_window_survey(hex_text_reader& reader) {
  if (reader.surveying) end_window_survey(reader, false);
}

}  // namespace vellumtide
