/*
 * Gathers the bytes of a bootloader, a release and its left-out data into one map keyed by the
 * upper 16 address bits, and turns that map into Intel HEX text or a flat binary. The records
 * read_bootloader fills are placed by make_factory_image through place_bytes, the one routine that
 * writes the map and detects two values at one address. Each placed byte carries a 1-based index
 * to the piece that gave it, so refusals can name a file and line and runs_of can split by source.
 * The two output functions only read the image, so make_factory_image must have succeeded first.
 */
#include "core/factory_image.h"

#include <memory>

#include "core/hex_reader.h"
#include "core/intel_hex.h"
#include "core/layout.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

constexpr uint32_t window_span = uint32_t{1} << 16;
// A bootloader is read in blocks of this size; it is seldom larger than one.
constexpr size_t boot_block_size = size_t{1} << 16;

std::string address_text(uint64_t address) { return prefixed_hex_number(address, 8); }

std::string byte_text(uint8_t value) { return prefixed_hex_number(value, 2); }

std::string bytes_text(uint64_t count) {
  return group_thousands(count) + (count == 1 ? " byte" : " bytes");
}

// Both ends are inclusive, so callers holding an exclusive end pass end - 1.
std::string range_text(uint64_t first, uint64_t last) {
  return address_text(first) + ".." + address_text(last);
}

// The four bytes of a start record line the reader accepted.
std::vector<uint8_t> start_record_bytes(const std::string& line) {
  // An empty result stands for "no start record", and put_start_record then writes nothing.
  if (line.empty()) return {};
  record_head head;
  std::string ignored;
  std::vector<uint8_t> bytes(4);
  // The count is checked before the data is parsed, because bytes has room for exactly four.
  if (!parse_record_head(line, head, ignored) || head.count != 4 ||
      !parse_record_data(line, head, bytes.data(), ignored)) {
    return {};
  }
  return bytes;
}

std::string where_from(const factory_request& request, const factory_piece& piece) {
  switch (piece.source) {
    case factory_source::bootloader:
      return request.boot_name + " line " + std::to_string(piece.line);
    case factory_source::left_out:
      return request.input_name + " line " + std::to_string(piece.line);
    case factory_source::application:
      break;
  }
  return "the release of " + request.input_name;
}

bool refuse_conflict(const factory_request& request, const address_conflict& conflict,
                     std::string& reason) {
  // Two values from one source can only be cured in that file, so the advice differs from that for
  // two sources.
  const bool both_inputs = conflict.first.source != conflict.second.source;
  reason = "address " + address_text(conflict.address) + " is given " +
           byte_text(conflict.first_value) + " by " + where_from(request, conflict.first) +
           " and " + byte_text(conflict.second_value) + " by " +
           where_from(request, conflict.second) +
           (both_inputs ? ": set it in one of the two files, or to the same value in both"
                        : ": one address holds one value; correct the file");
  return false;
}

// The bootloader's bytes in [first, end): how many, the lowest address and the line it came from.
struct bytes_inside {
  uint64_t count = 0;
  uint32_t lowest = 0;
  int64_t line = 0;
};

// end is exclusive and 64-bit, so a range reaching the top of the address space, with end
// 0x100000000, still compares correctly.
bytes_inside bootloader_bytes_inside(const address_bytes& memory, uint64_t first, uint64_t end) {
  bytes_inside inside;
  for (auto it = memory.windows.lower_bound(static_cast<uint32_t>(first >> 16));
       it != memory.windows.end() && (uint64_t{it->first} << 16) < end; ++it) {
    const uint64_t base = uint64_t{it->first} << 16;
    for (uint32_t offset = 0; offset < window_span; ++offset) {
      const uint64_t address = base + offset;
      const uint32_t piece = it->second.piece[offset];
      // The test for 0 must come before the lookup below, which subtracts 1 to get the index.
      if (address < first || address >= end || piece == 0) continue;
      const factory_piece& from = memory.pieces[piece - 1];
      if (from.source != factory_source::bootloader) continue;
      // Windows and offsets both ascend, so the first byte counted is the lowest one.
      if (inside.count++ == 0) {
        inside.lowest = static_cast<uint32_t>(address);
        inside.line = from.line;
      }
    }
  }
  return inside;
}

// A bootloader byte inside the release, or inside the slot an update erases, would be lost on
// the first update or would overwrite the application: refused, saying where either must go.
bool bootloader_clear_of_application(const factory_request& request, const release& made,
                                     const address_bytes& memory, std::string& reason) {
  // In 64 bits the end of a full window 0xFFFF is 0x100000000; in 32 bits it would wrap to 0.
  const uint64_t base = uint64_t{made.image.data_window} << 16;
  const uint64_t release_end = base + static_cast<uint64_t>(made.image.out_code_size);
  bytes_inside inside = bootloader_bytes_inside(memory, base, release_end);
  const std::string what = "the bootloader " + request.boot_name + " puts ";
  if (inside.count > 0) {
    const std::string first = address_text(inside.lowest);
    // Decides which remedy helps. With base 0x08000000, app_size 0x3000 and out_code_size 0x4000,
    // a bootloader byte at 0x08003800 lies past the application, so a smaller OUT_SIZE is enough;
    // one at 0x08002000 needs a shorter application.
    const bool application_reaches =
        inside.lowest < base + static_cast<uint64_t>(made.image.app_size);
    reason =
        what + bytes_text(inside.count) + " inside the release " +
        range_text(base, release_end - 1) + ", the first at " + first + " (" + request.boot_name +
        " line " + std::to_string(inside.line) + "): " +
        (application_reaches ? "the application must end before " + first
                             : "the release must end before " + first + " (a smaller OUT_SIZE)") +
        ", or the bootloader must go at " + address_text(release_end) + " or above";
    return false;
  }
  if (request.slot_size == 0) return true;
  const uint64_t slot_end = base + request.slot_size;
  // The release range is already known to hold no bootloader byte, so whatever is found here lies
  // between the release's end and the slot's end; a slot no longer than the release finds nothing.
  inside = bootloader_bytes_inside(memory, base, slot_end);
  if (inside.count == 0) return true;
  reason = what + bytes_text(inside.count) + " inside the slot " + range_text(base, slot_end - 1) +
           " (--slot-size " + group_thousands(request.slot_size) + "), the first at " +
           address_text(inside.lowest) + " (" + request.boot_name + " line " +
           std::to_string(inside.line) +
           "): an update of the slot would erase it; the slot must end before " +
           address_text(inside.lowest) + " (--slot-size " + group_thousands(inside.lowest - base) +
           " at most), or the bootloader must go at " + address_text(slot_end) + " or above";
  return false;
}

bool place_records(const factory_request& request, const std::vector<placed_record>& records,
                   factory_source source, address_bytes& memory, std::string& reason) {
  for (const placed_record& record : records) {
    address_conflict conflict;
    if (!place_bytes(memory, record.address, record.bytes.data(), record.bytes.size(),
                     {source, record.line}, conflict)) {
      return refuse_conflict(request, conflict, reason);
    }
  }
  return true;
}

// The records of one window: a record for each run of bytes within a 16-byte block.
void put_window_records(std::string& text, uint32_t window, const window_bytes& bytes) {
  // The record carries the upper address half high byte first: window 0x0801 gives 08 01.
  const uint8_t upper[2] = {static_cast<uint8_t>(window >> 8), static_cast<uint8_t>(window)};
  char line[max_record_length];
  text.append(line, put_record(line, record_extended_linear_address, 0, upper, 2));
  text += text_line_end;
  // Records never cross a block boundary, and a gap ends one early: bytes at offsets 0x0004 to
  // 0x0013 become a 12-byte record at 0x0004 and a 4-byte record at 0x0010.
  for (uint32_t block = 0; block < window_span; block += factory_bytes_per_record) {
    uint32_t at = block;
    const uint32_t block_end = block + factory_bytes_per_record;
    while (at < block_end) {
      if (bytes.piece[at] == 0) {
        ++at;
        continue;
      }
      uint32_t end = at;
      while (end < block_end && bytes.piece[end] != 0) ++end;
      text.append(line, put_record(line, record_data, at, bytes.data.data() + at, end - at));
      text += text_line_end;
      at = end;
    }
  }
}

void put_start_record(std::string& text, int type, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  text += record_text(type, 0, bytes);
  text += text_line_end;
}

}  // namespace

bool read_bootloader(const hex_source& source, bootloader_data& boot, refusal& refused) {
  // The reader writes no byte of a window it leaves out into its image; it needs one all the same.
  const auto unused = std::make_unique<release_image>();
  hex_text_reader reader;
  reader.image = unused.get();
  reader.select_window = true;
  reader.keep_no_window = true;
  reader.left_out_records = &boot.records;
  const std::unique_ptr<char[]> block(new char[boot_block_size]);
  while (!reader.ended) {
    size_t got = 0;
    // A false return is a read failure, while true with got at 0 is the normal end of input; only
    // the first refuses here.
    if (!source(block.get(), boot_block_size, got)) {
      refused = refusal{};
      refused.reason = "could not be read to its end";
      refused.kind = refusal_kind::unreadable;
      return false;
    }
    if (got == 0) break;
    if (!feed_hex_text(reader, std::string_view(block.get(), got))) break;
  }
  // Finishing is skipped after a refusal, so the reason already recorded is the one passed on;
  // finishing can itself refuse, hence the second test.
  if (!is_refused(reader)) finish_hex_text(reader);
  if (is_refused(reader)) {
    refused = std::move(reader.refused);
    return false;
  }
  boot.hex_03 = reader.hex_03;
  boot.hex_03_line = reader.hex_03_line;
  // The type-05 line is taken from the image the reader filled, its line number from the reader;
  // both must be copied before unused is destroyed.
  boot.hex_05 = unused->hex_05;
  boot.hex_05_line = reader.hex_05_line;
  return true;
}

bool read_bootloader_text(std::string_view text, bootloader_data& boot, refusal& refused) {
  // Each call hands out the front of text and drops it from the view, so once text is used up got
  // is 0 and the read loop stops.
  const hex_source memory = [&text](char* buffer, size_t capacity, size_t& got) {
    got = text.size() < capacity ? text.size() : capacity;
    if (got > 0) text.copy(buffer, got);
    text.remove_prefix(got);
    return true;
  };
  return read_bootloader(memory, boot, refused);
}

// On a conflict the bytes before it stay placed, so memory is then only partly updated and should
// not be used as a finished image.
bool place_bytes(address_bytes& memory, uint32_t address, const uint8_t* bytes, size_t count,
                 const factory_piece& piece, address_conflict& conflict) {
  if (count == 0) return true;
  window_bytes& window = memory.windows[address >> 16];
  if (window.data.empty()) {
    window.data.assign(window_span, 0);
    window.piece.assign(window_span, 0);
  }
  memory.pieces.push_back(piece);
  // Taken after the push, so the first piece gets 1 and 0 stays free to mean "no byte".
  const auto index = static_cast<uint32_t>(memory.pieces.size());
  // The offset is not wrapped while counting up, so offset + count must not exceed 65,536; a
  // longer run would index past the window's vectors.
  const uint32_t offset = address & (window_span - 1);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = offset + i;
    const uint32_t earlier = window.piece[at];
    if (earlier != 0) {
      // An equal value keeps its earlier piece, so the byte stays credited to whichever source was
      // placed first.
      if (window.data[at] == bytes[i]) continue;
      conflict = {static_cast<uint32_t>(address + i), window.data[at], bytes[i],
                  memory.pieces[earlier - 1], piece};
      return false;
    }
    window.data[at] = bytes[i];
    window.piece[at] = index;
  }
  return true;
}

// Stops at the first gap: with offsets 0 to 99 and 200 to 299 filled, 100 bytes come back. An
// absent window, or one with nothing at offset 0, gives an empty vector.
std::vector<uint8_t> bytes_from_base(const address_bytes& memory, uint32_t window) {
  const auto it = memory.windows.find(window);
  if (it == memory.windows.end()) return {};
  size_t end = 0;
  while (end < window_span && it->second.piece[end] != 0) ++end;
  return std::vector<uint8_t>(it->second.data.begin(),
                              it->second.data.begin() + static_cast<std::ptrdiff_t>(end));
}

// A run may cross windows: 0x0800FFFF and 0x08010000 join when one source gave both. A change of
// source starts a new run even without a gap.
std::vector<factory_run> runs_of(const address_bytes& memory) {
  std::vector<factory_run> runs;
  for (const auto& [window, bytes] : memory.windows) {
    for (uint32_t offset = 0; offset < window_span; ++offset) {
      if (bytes.piece[offset] == 0) continue;
      const factory_piece& piece = memory.pieces[bytes.piece[offset] - 1];
      const uint32_t address = window << 16 | offset;
      factory_run* last = runs.empty() ? nullptr : &runs.back();
      if (last != nullptr && last->source == piece.source && last->last_address + 1 == address) {
        last->last_address = address;
        ++last->byte_count;
        if (piece.line != 0 && (last->first_line == 0 || piece.line < last->first_line)) {
          last->first_line = piece.line;
        }
        if (piece.line > last->last_line) last->last_line = piece.line;
        continue;
      }
      runs.push_back({address, address, 1, piece.source, piece.line, piece.line});
    }
  }
  return runs;
}

// The order matters. The bootloader is checked against the release and slot before the application
// is placed; otherwise a bootloader byte equal to the release's byte at that address would pass as
// a harmless duplicate.
bool make_factory_image(const factory_request& request, const bootloader_data& boot,
                        const release& made, factory_image& image, std::string& reason) {
  image = factory_image();
  address_bytes& memory = image.memory;
  // The data left out first: a value the bootloader gives it too then stays in its run.
  if (!place_records(request, made.left_out_records, factory_source::left_out, memory, reason) ||
      !place_records(request, boot.records, factory_source::bootloader, memory, reason) ||
      !bootloader_clear_of_application(request, made, memory, reason)) {
    return false;
  }
  image.application_base = made.image.data_window << 16;
  image.application_size = static_cast<uint32_t>(made.image.out_code_size);
  address_conflict conflict;
  if (!place_bytes(memory, image.application_base, made.image.hex_data.data(),
                   image.application_size, {factory_source::application, 0}, conflict)) {
    return refuse_conflict(request, conflict, reason);
  }
  image.runs = runs_of(memory);
  image.start_record_03 = start_record_bytes(boot.hex_03);
  image.start_record_03_line = boot.hex_03_line;
  image.start_record_05 = start_record_bytes(boot.hex_05);
  image.start_record_05_line = boot.hex_05_line;
  return true;
}

std::string factory_hex_text(const factory_image& image) {
  std::string text;
  for (const auto& [window, bytes] : image.memory.windows) put_window_records(text, window, bytes);
  put_start_record(text, record_start_segment_address, image.start_record_03);
  put_start_record(text, record_start_linear_address, image.start_record_05);
  text += end_of_file_line;
  text += text_line_end;
  return text;
}

bool factory_binary(const factory_image& image, uint8_t fill, std::string& bytes,
                    std::string& reason) {
  bytes.clear();
  if (image.runs.empty()) return true;
  const uint64_t lowest = image.runs.front().first_address;
  const uint64_t highest = image.runs.back().last_address;
  // Both ends are inclusive, hence the + 1; in 64 bits even addresses 0 to 0xFFFFFFFF give
  // 4,294,967,296 instead of wrapping to 0.
  const uint64_t span = highest - lowest + 1;
  if (span > largest_factory_binary) {
    // By window: a bootloader alone may hold hundreds of runs.
    std::map<uint32_t, factory_run> windows;
    for (const factory_run& run : image.runs) {
      // A run is filed whole under the window of its first address, even when it ends in a later
      // one.
      const auto [it, added] = windows.try_emplace(run.first_address >> 16, run);
      if (!added) {
        // Runs ascend, so the latest one has the highest end. Gaps between runs are not counted,
        // so byte_count can be less than the printed range suggests.
        it->second.last_address = run.last_address;
        it->second.byte_count += run.byte_count;
      }
    }
    std::string ranges;
    size_t listed = 0;
    for (const auto& entry : windows) {
      const factory_run& window = entry.second;
      // listed already includes this entry when compared: of three windows, the second is preceded
      // by ", " and the third by " and ".
      if (listed++ > 0) ranges += listed == windows.size() ? " and " : ", ";
      ranges += range_text(window.first_address, window.last_address) + " (" +
                bytes_text(window.byte_count) + ")";
    }
    reason = "the factory binary would run from " + address_text(lowest) + " to " +
             address_text(highest) + " (" + bytes_text(span) + "), more than " +
             bytes_text(largest_factory_binary) + " (16 MiB): its data lies at " + ranges +
             "; program the .factory.hex, which carries every address, and leave out "
             "--factory-bin";
    return false;
  }
  // Everything starts as fill and only placed bytes are overwritten, which leaves the gaps filled.
  bytes.assign(static_cast<size_t>(span), static_cast<char>(fill));
  for (const auto& [window, data] : image.memory.windows) {
    for (uint32_t offset = 0; offset < window_span; ++offset) {
      if (data.piece[offset] == 0) continue;
      // The index is the distance from the lowest address: with lowest at 0x08000000, window
      // 0x0801 and offset 4 give 0x10004.
      bytes[(uint64_t{window} << 16 | offset) - lowest] = static_cast<char>(data.data[offset]);
    }
  }
  return true;
}

}  // namespace vellumtide
