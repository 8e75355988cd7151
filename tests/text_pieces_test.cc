// The release files made a piece at a time: for every format, every piece buffer and every shape
// of image, the pieces put together are the whole text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/release.h"
#include "core/release_files.h"
#include "core/text_buffer.h"
#include "core/text_pieces.h"

namespace vellumtide {
namespace {

struct collected {
  std::string text;
  size_t longest_piece = 0;
  size_t pieces = 0;
  size_t stop_after = 0;  // pieces taken before the target stops the text; 0 for never
};

bool begin_collect(void*, text_pieces&, size_t) { return true; }

bool take_collect(void* context, std::string_view piece) {
  auto& into = *static_cast<collected*>(context);
  into.text += piece;
  into.longest_piece = std::max(into.longest_piece, piece.size());
  ++into.pieces;
  return into.stop_after == 0 || into.pieces < into.stop_after;
}

// The file's text made through a piece buffer of room bytes.
bool pieces_of(const release& made, const release_file_row& row, size_t room, collected& into,
               std::string& reason) {
  std::vector<char> buffer(room + text_copy_slack);
  text_pieces pieces;
  pieces.start = buffer.data();
  pieces.room = room;
  pieces.target = piece_target{begin_collect, take_collect, &into};
  return row.format(made, pieces, reason);
}

std::unique_ptr<release> release_of(int32_t size, int variant) {
  auto made = std::make_unique<release>();
  for (size_t i = 0; i < made->image.hex_data.size(); ++i) {
    made->image.hex_data[i] = static_cast<uint8_t>(i * 37 + i / 256);
  }
  made->image.out_code_size = size;
  made->ver_str = "_01_02_V3.4_CRC96EE";
  made->array_name = "app";
  if (variant == 0) {
    made->image.hex_04 = ":020000040000FA";
    made->image.hex_05 = ":0400000500000000F7";
  } else if (variant == 1) {
    made->image.data_window = 1;
  } else {
    // Head lines longer than the smallest buffers.
    made->array_name = std::string(300, 'a');
    made->ver_str = std::string(200, 'v');
    made->image.hex_04 = ":" + std::string(150, '0');
  }
  return made;
}

TEST(TextPieces, PutTogetherTheyAreTheWholeText) {
  // The smallest room a step needs, rooms that are no multiple of a row, a record or a group
  // of lines, one that ends inside a head line, and the programs' own.
  const size_t rooms[] = {text_step_room, text_step_room + 1, 99, 50 * 7 + 3, 45 * 11 + 1,
                          4096 + 7,       text_piece_size};
  const int32_t sizes[] = {0, 1, 4, 7, 8, 9, 15, 16, 17, 20, 1001, 4099, 65532, 65536};
  text_buffer whole_buffer;
  for (const int32_t size : sizes) {
    for (int variant = 0; variant < 3; ++variant) {
      const auto made = release_of(size, variant);
      for (const release_file_row& row : release_file_rows) {
        std::string_view whole;
        std::string reason;
        ASSERT_TRUE(format_release_file(*made, row.file, whole_buffer, whole, reason)) << reason;
        for (const size_t room : rooms) {
          collected into;
          ASSERT_TRUE(pieces_of(*made, row, room, into, reason)) << reason;
          ASSERT_EQ(into.text, whole)
              << row.what << ", " << size << " bytes, variant " << variant << ", room " << room;
          if (row.file != release_file::binary) {
            EXPECT_LE(into.longest_piece, room);
          }
        }
      }
    }
  }
}

// A target that stops the text ends the formatter at once: nothing more is handed to it.
TEST(TextPieces, StoppedTextEndsAtThePieceThatStoppedIt) {
  const auto made = release_of(65532, 0);
  for (const release_file_row& row : release_file_rows) {
    if (row.file == release_file::binary) continue;
    collected into;
    into.stop_after = 2;
    std::string reason;
    EXPECT_TRUE(pieces_of(*made, row, 4096, into, reason)) << row.what;
    EXPECT_EQ(into.pieces, 2u) << row.what;
  }
}

TEST(TextPieces, TextOfAnotherLengthFails) {
  for (const size_t claimed : {size_t{99}, size_t{101}}) {
    std::vector<char> buffer(text_step_room + text_copy_slack);
    collected into;
    text_pieces pieces;
    pieces.start = buffer.data();
    pieces.room = text_step_room;
    pieces.target = piece_target{begin_collect, take_collect, &into};
    char* out = begin_pieces(pieces, claimed);
    out = put_pieces_text(pieces, out, std::string(100, 'x'));
    std::string reason;
    EXPECT_FALSE(finish_pieces(pieces, out, reason));
    EXPECT_EQ(reason, "came out 100 bytes long, " + std::to_string(claimed) + " expected");
  }
}

}  // namespace
}  // namespace vellumtide
