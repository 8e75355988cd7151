// The factory file's image: the bootloader, the application's released bytes at its window's
// base and the data a release of one window left out (configuration words, most often), each at
// its 32-bit address, for a production programmer to write to a blank part in one go. Nothing
// is laid over anything else: a bootloader byte where an update of the application would erase
// it, and an address given two values, are refused; a value given twice is taken once.
#ifndef VELLUMTIDE_CORE_FACTORY_IMAGE_H_
#define VELLUMTIDE_CORE_FACTORY_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/left_out_data.h"
#include "core/refusal.h"
#include "core/release.h"

namespace vellumtide {

// A bootloader's Intel HEX, read whole by the release's reader under all its rules, its data in
// any windows; no stamp rule applies to it.
struct bootloader_data {
  std::vector<placed_record> records;  // in input order
  std::string hex_03;                  // its last type-03 line, without its line end, or empty
  int64_t hex_03_line = 0;
  std::string hex_05;  // its last type-05 line
  int64_t hex_05_line = 0;
};

bool read_bootloader(const hex_source& source, bootloader_data& boot, refusal& refused);
bool read_bootloader_text(std::string_view text, bootloader_data& boot, refusal& refused);

enum class factory_source { bootloader, application, left_out };

// What gave a byte: one of the three sources, and the line of its input (0 for the application,
// whose bytes are the release's own).
struct factory_piece {
  factory_source source = factory_source::bootloader;
  int64_t line = 0;
};

// One 64 KiB window's bytes; piece holds, for each, 1 + the index in pieces of what gave it, or 0
// where no byte is.
struct window_bytes {
  std::vector<uint8_t> data;
  std::vector<uint32_t> piece;
};

// Bytes at 32-bit addresses, by window in ascending order.
struct address_bytes {
  std::map<uint32_t, window_bytes> windows;
  std::vector<factory_piece> pieces;
};

// An address that two pieces give different values.
struct address_conflict {
  uint32_t address = 0;
  uint8_t first_value = 0;
  uint8_t second_value = 0;
  factory_piece first;
  factory_piece second;
};

// Places count bytes at address on (no run crosses a window); false, with the first conflict,
// when an address already holds another value.
bool place_bytes(address_bytes& memory, uint32_t address, const uint8_t* bytes, size_t count,
                 const factory_piece& piece, address_conflict& conflict);

// The bytes of one window at consecutive addresses from base on, at most its 65,536.
std::vector<uint8_t> bytes_from_base(const address_bytes& memory, uint32_t window);

// A run of consecutive addresses whose bytes came from one source, and the lines that gave them.
struct factory_run {
  uint32_t first_address = 0;
  uint32_t last_address = 0;
  uint64_t byte_count = 0;
  factory_source source = factory_source::bootloader;
  int64_t first_line = 0;
  int64_t last_line = 0;
};

// Every run, in ascending address order.
std::vector<factory_run> runs_of(const address_bytes& memory);

struct factory_request {
  std::string boot_name;  // the bootloader's and the input's file names, as reasons name them
  std::string input_name;
  uint64_t slot_size = 0;  // the application's slot from its window's base; 0 without one
};

struct factory_image {
  address_bytes memory;
  std::vector<factory_run> runs;
  uint32_t application_base = 0;
  uint32_t application_size = 0;         // out_code_size
  std::vector<uint8_t> start_record_03;  // the bootloader's start records' four bytes, if any
  int64_t start_record_03_line = 0;
  std::vector<uint8_t> start_record_05;
  int64_t start_record_05_line = 0;
};

// The factory image of the bootloader and the release made (read with keep_left_out_bytes when
// it kept one window). False, with the reason, for a bootloader byte inside the release or the
// slot, or an address given two values.
bool make_factory_image(const factory_request& request, const bootloader_data& boot,
                        const release& made, factory_image& image, std::string& reason);

// The factory file: in address order, each window's type-04 record and its data records, then the
// bootloader's start records and the end record; every line ends in CR LF.
std::string factory_hex_text(const factory_image& image);

// The bytes from the lowest address to the highest, gaps filled with fill. False, with the
// reason and the image's ranges, when they span more than largest_factory_binary bytes.
bool factory_binary(const factory_image& image, uint8_t fill, std::string& bytes,
                    std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_CORE_FACTORY_IMAGE_H_
