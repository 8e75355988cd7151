#include "core/release.h"

#include <memory>

#include "core/hex_reader.h"
#include "core/release_tag.h"
#include "core/stamp.h"

namespace vellumtide {
namespace {

// The input streams through one block of this size, whatever the size of the file: large enough
// that a read costs little per byte, small enough that a small input touches few fresh pages
// (bench/run.sh builds the tool with another size, to print what this one saves).
#ifdef VELLUMTIDE_INPUT_BLOCK_SIZE
constexpr size_t block_size = VELLUMTIDE_INPUT_BLOCK_SIZE;
#else
constexpr size_t block_size = size_t{1} << 16;
#endif

bool refuse(refusal& refused, release_stage stage, refusal_kind kind, std::string reason) {
  refused.stage = stage;
  refused.line = 0;
  refused.kind = kind;
  refused.reason = std::move(reason);
  return false;
}

// What a stamp refused: the data and its CRC word past the window, or OUT_SIZE asking for more.
bool refuse_stamp(refusal& refused, const release_image& image, int32_t out_size,
                  std::string reason) {
  const int64_t app_size = int64_t{image.data_end} + crc_word_size;
  if (app_size > image_size) {
    return refuse(refused, release_stage::stamping, refusal_kind::image_too_large,
                  std::move(reason));
  }
  refused.asked_size = settle_out_code_size(static_cast<int32_t>(app_size), out_size);
  return refuse(refused, release_stage::stamping, refusal_kind::out_size_too_large,
                std::move(reason));
}

bool read_input(const release_request& request, const hex_source& source, release& made,
                refusal& refused) {
  hex_text_reader reader;
  reader.image = &made.image;
  reader.select_window = request.select_window;
  reader.selected_window = request.window;
  if (request.keep_left_out_bytes) reader.left_out_records = &made.left_out_records;
  reader.survey_windows = request.survey_windows;
  if (request.find_conflicts) find_value_conflicts(reader);
  // Left uninitialised: the source fills what it hands over.
  const std::unique_ptr<char[]> block(new char[block_size]);
  while (!reader.ended) {
    size_t got = 0;
    // A read that stopped short of the end must not pass for the end of the input: a release
    // built from part of it would be reported as good.
    if (!source(block.get(), block_size, got)) {
      // Past a refusal, the read that failed was the survey's: the refusal stands.
      if (!reader.surveying) {
        return refuse(refused, release_stage::reading, refusal_kind::unreadable,
                      "could not be read to its end");
      }
      abandon_window_survey(reader);
      break;
    }
    if (got == 0) break;
    if (!feed_hex_text(reader, std::string_view(block.get(), got))) break;
  }
  if (!is_refused(reader)) finish_hex_text(reader);
  // Kept on a refusal too: of a window without data, what was left out is all the input holds.
  made.left_out = std::move(reader.left_out);
  made.hex_03 = std::move(reader.hex_03);
  made.hex_03_line = reader.hex_03_line;
  made.hex_05_line = reader.hex_05_line;
  made.conflicts = reader.conflicts;
  if (is_refused(reader)) {
    refused = std::move(reader.refused);
    return false;
  }
  return true;
}

}  // namespace

bool make_release(const release_request& request, const hex_source& source, release& made,
                  refusal& refused) {
  if (!read_input(request, source, made, refused)) return false;
  std::string reason;
  if (!check_reserved_field(made.image, reason)) {
    return refuse(refused, release_stage::reserved_field, refusal_kind::reserved_field, reason);
  }
  if (!stamp_image(made.image, request.out_size, reason)) {
    return refuse_stamp(refused, made.image, request.out_size, reason);
  }
  made.ver_str = build_ver_str(made.image);
  made.names = build_output_names(request.output_base_name, made.ver_str);
  made.array_name = header_array_name(request.output_base_name);
  return true;
}

bool make_release_from_text(const release_request& request, std::string_view text, release& made,
                            refusal& refused) {
  const hex_source memory = [&text](char* buffer, size_t capacity, size_t& got) {
    got = text.size() < capacity ? text.size() : capacity;
    if (got > 0) text.copy(buffer, got);
    text.remove_prefix(got);
    return true;
  };
  return make_release(request, memory, made, refused);
}

}  // namespace vellumtide
