// The device library on the host, against the releases the tool writes: every release file, read
// back to its bytes, must pass the bootloader's check with the tag its name says, and no damaged
// or erased slot may pass; the check through a reader must say what the check in memory says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/image_checks.h"
#include "check/text_readers.h"
#include "device/vellumtide_app.h"
#include "core/crc16.h"
#include "core/layout.h"
#include "core/release.h"
#include "core/release_names.h"
#include "core/release_tag.h"
#include "tests/hex_input.h"
#include "tests/small_release.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

constexpr size_t stamp_offset = 0xC8;

// The released bytes a file carries, decoded from its format as a programmer would.
bytes released_bytes(const std::string& name, const std::string& contents) {
  bytes out;
  std::string reason;
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".bin") {
    out.assign(contents.begin(), contents.end());
  } else if (ext == ".h") {
    header_contents header;
    EXPECT_TRUE(read_header_text(contents, header, reason)) << name << ": " << reason;
    out = header.bytes;
  } else if (looks_like_byte_list(contents)) {
    EXPECT_TRUE(read_byte_list(contents, out, reason)) << name << ": " << reason;
  } else {
    EXPECT_TRUE(read_hex_expansion(contents, out, reason)) << name << ": " << reason;
  }
  return out;
}

// The tag of a release file name: "_ID0_ID1_Vx.y_CRCxxxx" right before the extension.
release_tag tag_of(const std::string& name) {
  std::string stem = fs::path(name).stem().string();
  size_t at = stem.size();
  for (int i = 0; i < 4 && at != std::string::npos; ++i) at = stem.rfind('_', at - 1);
  release_tag tag;
  EXPECT_TRUE(at != std::string::npos && parse_ver_str(stem.substr(at), tag)) << name;
  return tag;
}

uint32_t stamp_of(const bytes& image) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | image[stamp_offset + i];
  return value;
}

void set_stamp(bytes& image, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) image[stamp_offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

vellumtide_app_status check(const bytes& slot, vellumtide_app_info* info = nullptr) {
  return vellumtide_app_check(slot.data(), slot.size(), info);
}

struct release_file {
  std::string name;
  std::string contents;
};

// A hex record of data at address (type 00) with its checksum and CR LF.
std::string record(unsigned address, const bytes& data) {
  return testing::data_record(address, data) + "\r\n";
}

// An application of data_end bytes from 0 in the window that upper (a type-04 line) names,
// with the tag bytes and a zero reserved field.
std::string application(size_t data_end, const bytes& tag, const std::string& upper) {
  bytes image(data_end);
  for (size_t i = 0; i < data_end; ++i) image[i] = static_cast<uint8_t>(i * 13 + 0x29);
  for (size_t i = 0; i < 4 && 0xC2 + i < data_end; ++i) image[0xC2 + i] = tag[i];
  for (size_t i = stamp_offset; i < stamp_offset + 4 && i < data_end; ++i) image[i] = 0;
  std::string text = upper + "\r\n";
  for (size_t at = 0; at < data_end; at += 16) {
    const size_t end = std::min(data_end, at + 16);
    text += record(static_cast<unsigned>(at), bytes(image.begin() + static_cast<long>(at),
                                                    image.begin() + static_cast<long>(end)));
  }
  return text + ":00000001FF\r\n";
}

// Every release file the real tool writes for input at out_size, in all four formats.
std::vector<release_file> release_with_tool(const std::string& input, const std::string& out_size) {
  temp_folder folder;
  write_file(folder.path() / "app.hex", input);
  const tool_result run = run_tool(folder.path(), {"app", out_size, "cbad"});
  EXPECT_EQ(run.status, complete) << run.console;
  std::vector<release_file> files;
  for (const std::string& name : list_files(folder.path())) {
    if (name != "app.hex") files.push_back({name, read_file(folder.path() / name)});
  }
  EXPECT_EQ(files.size(), 4u) << run.console;
  return files;
}

std::vector<release_file> all_releases() {
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  const std::string example = read_file(source / "examples" / "app.hex");
  const std::string window0 = ":020000040000FA";
  std::vector<release_file> files = {
      {"app" + small_tag + ".h", small_header("app")},
      {"app" + small_tag + ".hex", small_hex},
      {"app_AP" + small_tag + ".hex", small_byte_list},
      {"app" + small_tag + ".bin", small_binary},
  };
  for (const char* name : {"app_01_02_V3.4_CRC96EE.hex", "app_01_02_V3.4_CRC96EE.bin"}) {
    files.push_back({name, read_file(source / "tests" / "data" / "typical" / name)});
  }
  struct input_case {
    std::string input;
    std::string out_size;
  };
  const input_case inputs[] = {
      {example, "0"},
      {example, "32"},
      {example, "102"},
      // Data ends on both sides of the stamp: below 0xCC there is no stamp to read.
      {application(0xC7, {1, 2, 3, 4}, window0), "0"},
      {application(0xC7, {1, 2, 3, 4}, window0), "1"},
      {application(0xCB, {1, 2, 3, 4}, window0), "1"},
      {application(0xCC, {1, 2, 3, 4}, window0), "0"},
      {application(0xCD, {0xA5, 0x5A, 0xDB, 7}, window0), "0"},
      {application(0x1234, {0xFE, 0x01, 0, 255}, ":020000040800F2"), "0"},
      // An application in the second window, as a bootloader's slot at 0x10000.
      {application(0x404, {1, 2, 3, 4}, ":020000040001F9"), "0"},
      {application(0xFFFC, {9, 8, 7, 6}, window0), "0"},
  };
  for (const input_case& c : inputs) {
    for (release_file& file : release_with_tool(c.input, c.out_size)) files.push_back(file);
  }
  return files;
}

const std::vector<release_file>& releases() {
  static const std::vector<release_file> files = all_releases();
  return files;
}

TEST(AppCheck, EveryReleaseTheToolWritesPassesWithItsTag) {
  int passed = 0;
  for (const release_file& file : releases()) {
    const bytes slot = released_bytes(file.name, file.contents);
    const release_tag tag = tag_of(file.name);
    ASSERT_EQ(vellumtide::crc16_xmodem(slot.data(), static_cast<int32_t>(slot.size())), tag.out_crc)
        << file.name;
    vellumtide_app_info info{};
    const vellumtide_app_status status = check(slot, &info);
    if (slot.size() < 0xCC) {
      // No stamp a device can read.
      EXPECT_EQ(status, VELLUMTIDE_APP_BAD_SIZE) << file.name;
      continue;
    }
    const uint32_t app_size = stamp_of(slot);
    EXPECT_EQ(info.app_size, app_size) << file.name;
    if (app_size < 0xD0 || app_size > slot.size()) {
      // The data ended at 0xC7..0xCB and the app CRC went over the stamp.
      EXPECT_NE(status, VELLUMTIDE_APP_OK) << file.name;
      continue;
    }
    ASSERT_EQ(status, VELLUMTIDE_APP_OK) << file.name;
    ++passed;
    EXPECT_EQ(info.app_crc, slot[app_size - 4] | slot[app_size - 3] << 8) << file.name;
    EXPECT_EQ(info.id0, tag.tag_byte0) << file.name;
    EXPECT_EQ(info.id1, tag.tag_byte1) << file.name;
    EXPECT_EQ(info.major, tag.tag_byte2) << file.name;
    EXPECT_EQ(info.minor, tag.tag_byte3) << file.name;
    EXPECT_EQ(vellumtide_app_check(slot.data(), slot.size(), nullptr), VELLUMTIDE_APP_OK);
    // The slot may be larger than the release, never smaller than its app size.
    EXPECT_EQ(vellumtide_app_check(slot.data(), app_size, nullptr), VELLUMTIDE_APP_OK);
    EXPECT_EQ(vellumtide_app_check(slot.data(), app_size - 1, nullptr), VELLUMTIDE_APP_BAD_SIZE);
  }
  // 2 typical fixtures, 4 files each for 3 example releases and 5 applications past the stamp.
  EXPECT_EQ(passed, 2 + 4 * 8);
}

// Each byte the app CRC covers, the stamp among them, and the stored CRC itself.
TEST(AppCheck, NoChangedByteBeforeTheLastTwoOfTheAppSizePasses) {
  for (const release_file& file : releases()) {
    if (fs::path(file.name).extension() != ".bin") continue;
    bytes slot = released_bytes(file.name, file.contents);
    if (slot.size() < 0xCC || check(slot) != VELLUMTIDE_APP_OK) continue;
    const size_t last = stamp_of(slot) - 3;
    // Every byte of the small releases; fifty spread over the large ones, which take seconds
    // each bit by bit, and their stamp and stored CRC.
    const size_t step = last < 0x800 ? 1 : last / 50;
    std::vector<size_t> positions = {0xC8, 0xC9, 0xCA, 0xCB, last - 1, last};
    for (size_t at = 0; at <= last; at += step) positions.push_back(at);
    for (size_t at : positions) {
      for (uint8_t change : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
        slot[at] ^= change;
        EXPECT_NE(check(slot), VELLUMTIDE_APP_OK) << file.name << " byte " << at;
        slot[at] ^= change;
      }
    }
    EXPECT_EQ(check(slot), VELLUMTIDE_APP_OK);
  }
}

TEST(AppCheck, StampOutsideTheSlotOrBelowTheFirstWholeImage) {
  // The typical release: 0x404 bytes in a 32 KiB slot.
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  const std::string typical = read_file(source / "tests/data/typical/app_01_02_V3.4_CRC96EE.bin");
  bytes slot(typical.begin(), typical.end());
  ASSERT_EQ(stamp_of(slot), 0x404u);
  struct stamp_case {
    uint32_t stamp;
    vellumtide_app_status status;
  };
  const stamp_case cases[] = {
      {1, VELLUMTIDE_APP_BAD_SIZE},
      {4, VELLUMTIDE_APP_BAD_SIZE},
      {0xCC, VELLUMTIDE_APP_BAD_SIZE},
      {0xCF, VELLUMTIDE_APP_BAD_SIZE},
      {0xD0, VELLUMTIDE_APP_BAD_CRC},
      {0x408, VELLUMTIDE_APP_BAD_CRC},
      {0x8000, VELLUMTIDE_APP_BAD_CRC},
      {0x8001, VELLUMTIDE_APP_BAD_SIZE},
      {0x10000404, VELLUMTIDE_APP_BAD_SIZE},
      {0xFFFFFFFE, VELLUMTIDE_APP_BAD_SIZE},
      {0, VELLUMTIDE_APP_EMPTY},
      {0xFFFFFFFF, VELLUMTIDE_APP_EMPTY},
  };
  for (const stamp_case& c : cases) {
    set_stamp(slot, c.stamp);
    vellumtide_app_info info{};
    EXPECT_EQ(check(slot, &info), c.status) << std::hex << c.stamp;
    EXPECT_EQ(info.app_size, c.stamp);
    EXPECT_EQ(info.id0, 1);
    EXPECT_EQ(info.minor, 4);
  }
}

TEST(AppCheck, ErasedAndZeroSlotsAreEmpty) {
  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
    for (size_t size : {size_t{0xCC}, size_t{0x10000}}) {
      const bytes slot(size, fill);
      vellumtide_app_info info{};
      EXPECT_EQ(check(slot, &info), VELLUMTIDE_APP_EMPTY) << int{fill} << " " << size;
      EXPECT_EQ(info.app_size, fill == 0 ? 0u : 0xFFFFFFFFu);
      EXPECT_EQ(info.app_crc, 0);
      EXPECT_EQ(info.id0, fill);
      EXPECT_EQ(info.minor, fill);
    }
  }
}

// Each slot is its own allocation of exactly its size, so that the address sanitizer sees any
// read past it.
TEST(AppCheck, SlotShorterThanTheStampIsBadSizeAndReadOnlyWithin) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{0xC2}, size_t{0xC3}, size_t{0xC5}, size_t{0xC6},
                      size_t{0xCB}}) {
    const bytes slot(size, 0xA7);
    vellumtide_app_info info;
    info.app_size = 7;
    info.app_crc = 7;
    EXPECT_EQ(check(slot, &info), VELLUMTIDE_APP_BAD_SIZE) << size;
    EXPECT_EQ(info.app_size, 0u);
    EXPECT_EQ(info.app_crc, 0);
    // The tag bytes the slot holds, zero beyond it.
    EXPECT_EQ(info.id0, size > 0xC2 ? 0xA7 : 0) << size;
    EXPECT_EQ(info.id1, size > 0xC3 ? 0xA7 : 0) << size;
    EXPECT_EQ(info.major, size > 0xC4 ? 0xA7 : 0) << size;
    EXPECT_EQ(info.minor, size > 0xC5 ? 0xA7 : 0) << size;
    EXPECT_EQ(vellumtide_app_check(slot.data(), slot.size(), nullptr), VELLUMTIDE_APP_BAD_SIZE);
  }
  // A stamp that fits in the 64-bit size but points past the slot is not followed either.
  bytes slot(0xD0, 0);
  set_stamp(slot, 0xD4);
  EXPECT_EQ(check(slot), VELLUMTIDE_APP_BAD_SIZE);
}

// The slots both forms must agree on: every release file's bytes, and slots damaged, erased,
// cut short or larger than their release.
struct named_slot {
  std::string name;
  bytes slot;
};

std::vector<named_slot> slots_to_compare() {
  std::vector<named_slot> slots;
  for (const release_file& file : releases()) {
    slots.push_back({file.name, released_bytes(file.name, file.contents)});
  }
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  const std::string typical = read_file(source / "tests/data/typical/app_01_02_V3.4_CRC96EE.bin");
  const bytes release(typical.begin(), typical.end());
  const size_t app_size = stamp_of(release);
  auto add = [&slots](const std::string& name, bytes slot) { slots.push_back({name, slot}); };
  auto first = [&release](size_t size) {
    return bytes(release.begin(), release.begin() + static_cast<long>(size));
  };
  // The typical release in a slot of exactly its app size, one byte short of it, and in a
  // larger erased slot.
  add("app size", first(app_size));
  add("app size - 1", first(app_size - 1));
  bytes larger = release;
  larger.resize(0x10000, 0xFF);
  add("in 64 KiB", larger);
  for (size_t at :
       {size_t{0}, size_t{0xC2}, size_t{0xC8}, app_size - 5, app_size - 4, app_size - 3}) {
    bytes changed = release;
    changed[at] ^= 0x10;
    add("changed byte " + std::to_string(at), changed);
  }
  for (uint32_t stamp : {0u, 0xFFFFFFFFu, 1u, 0xCFu, 0xD0u, 0xD1u, 0x8000u, 0x8001u, 0x10000404u}) {
    bytes stamped = release;
    set_stamp(stamped, stamp);
    add("stamp " + std::to_string(stamp), stamped);
  }
  for (size_t size : {size_t{0}, size_t{1}, size_t{0xC2}, size_t{0xC3}, size_t{0xC5}, size_t{0xC6},
                      size_t{0xCB}, size_t{0xCC}}) {
    add("short " + std::to_string(size), first(size));
  }
  add("erased", bytes(0x1000, 0xFF));
  return slots;
}

// A slot behind a read function, as external flash is: it serves the slot's bytes and notes any
// read the check's contract rules out; read number fail_at (from 0) fails, after filling the
// buffer with the right bytes all the same.
struct slot_reader {
  const bytes* slot = nullptr;
  const void* buffer = nullptr;
  size_t buffer_size = 0;
  int reads = 0;
  int fail_at = -1;
  std::string faults;
  std::vector<std::pair<uint32_t, size_t>> log;  // offset and length of each read
};

int read_slot(void* context, uint32_t offset, void* buffer, size_t length) {
  slot_reader& reader = *static_cast<slot_reader*>(context);
  const int read = reader.reads++;
  reader.log.emplace_back(offset, length);
  const size_t size = reader.slot->size();
  if (length == 0 || length > reader.buffer_size || buffer != reader.buffer || offset > size ||
      length > size - offset) {
    reader.faults += " " + std::to_string(length) + " bytes at " + std::to_string(offset);
    return -1;
  }
  std::memcpy(buffer, reader.slot->data() + offset, length);
  return read == reader.fail_at ? (read % 2 == 0 ? 1 : -1) : 0;
}

// The read form through a buffer of exactly buffer_size bytes, a separate allocation, so that
// the address sanitizer sees any use past it.
vellumtide_app_status check_read(slot_reader& reader, const bytes& slot, size_t buffer_size,
                                 vellumtide_app_info* info) {
  std::vector<uint8_t> buffer(buffer_size);
  reader.slot = &slot;
  reader.buffer = buffer.data();
  reader.buffer_size = buffer_size;
  reader.reads = 0;
  return vellumtide_app_check_read(read_slot, &reader, slot.size(), buffer.data(), buffer_size,
                                   info);
}

std::string describe(const vellumtide_app_info& info) {
  char text[80];
  std::snprintf(text, sizeof text, "size %X crc %04X tag %02X %02X %02X %02X", info.app_size,
                info.app_crc, info.id0, info.id1, info.major, info.minor);
  return text;
}

TEST(AppCheckRead, SameVerdictAndInfoAsInMemoryForEveryBufferSize) {
  int compared = 0;
  for (const named_slot& s : slots_to_compare()) {
    vellumtide_app_info expected;
    std::memset(&expected, 0x5A, sizeof expected);
    const vellumtide_app_status status = check(s.slot, &expected);
    for (size_t buffer_size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{64},
                               size_t{4096}, s.slot.size()}) {
      if (buffer_size == 0) continue;
      slot_reader reader;
      vellumtide_app_info info;
      std::memset(&info, 0xA5, sizeof info);
      EXPECT_EQ(check_read(reader, s.slot, buffer_size, &info), status)
          << s.name << ", buffer " << buffer_size;
      EXPECT_EQ(describe(info), describe(expected)) << s.name << ", buffer " << buffer_size;
      EXPECT_EQ(reader.faults, "") << s.name << ", buffer " << buffer_size;
      EXPECT_EQ(check_read(reader, s.slot, buffer_size, nullptr), status) << s.name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 400);
}

TEST(AppCheckRead, AFailedReadAtAnyPointIsAReadErrorAndTheLastRead) {
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  const std::string typical = read_file(source / "tests/data/typical/app_01_02_V3.4_CRC96EE.bin");
  const bytes release(typical.begin(), typical.end());
  bytes changed = release;
  changed[0x300] ^= 1;
  bytes erased = release;
  set_stamp(erased, 0xFFFFFFFF);
  const bytes short_slot(release.begin(), release.begin() + 0xC5);
  const bytes* const slots[] = {&release, &changed, &erased, &short_slot};
  int failures = 0;
  for (const bytes* slot : slots) {
    for (size_t buffer_size : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}}) {
      slot_reader reader;
      vellumtide_app_info whole{};
      const vellumtide_app_status status = check_read(reader, *slot, buffer_size, &whole);
      ASSERT_NE(status, VELLUMTIDE_APP_READ_ERROR);
      const int reads = reader.reads;
      for (int fail_at = 0; fail_at < reads; ++fail_at) {
        reader.fail_at = fail_at;
        vellumtide_app_info info;
        std::memset(&info, 0xA5, sizeof info);
        const std::string where = describe(whole) + ", buffer " + std::to_string(buffer_size) +
                                  ", read " + std::to_string(fail_at);
        ASSERT_EQ(check_read(reader, *slot, buffer_size, &info), VELLUMTIDE_APP_READ_ERROR)
            << where;
        EXPECT_EQ(reader.reads, fail_at + 1) << where;
        // Each field is what the whole check gives, or 0 when not all its bytes were read.
        const bool tag_read = info.id0 == whole.id0 && info.id1 == whole.id1 &&
                              info.major == whole.major && info.minor == whole.minor;
        const bool no_tag = info.id0 == 0 && info.id1 == 0 && info.major == 0 && info.minor == 0;
        EXPECT_TRUE(tag_read || no_tag) << where << ": " << describe(info);
        EXPECT_TRUE(info.app_size == whole.app_size || info.app_size == 0) << where;
        EXPECT_TRUE(info.app_crc == whole.app_crc || info.app_crc == 0) << where;
        ++failures;
      }
    }
  }
  // The one-byte buffer alone reads the typical image's 1024 bytes before its CRC one by one.
  EXPECT_GT(failures, 2 * 1024);
  // A buffer of no bytes can take no read.
  slot_reader reader;
  vellumtide_app_info info;
  std::memset(&info, 0xA5, sizeof info);
  EXPECT_EQ(vellumtide_app_check_read(read_slot, &reader, release.size(), nullptr, 0, &info),
            VELLUMTIDE_APP_READ_ERROR);
  EXPECT_EQ(reader.reads, 0);
  EXPECT_EQ(describe(info), describe(vellumtide_app_info{}));
}

// Before the image's chunks, which start at offset 0, the read form reads the header's bytes one
// at a time and no others: the four tag bytes (as many as the slot holds), the stamp when the
// slot holds it, and the app CRC's two bytes when the stamp fits the slot.
TEST(AppCheckRead, TheHeaderReadsAreTheTagTheStampAndTheAppCrcAlone) {
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  const std::string typical = read_file(source / "tests/data/typical/app_01_02_V3.4_CRC96EE.bin");
  const bytes release(typical.begin(), typical.end());
  const uint32_t crc_at = stamp_of(release) - 4;
  const std::set<uint32_t> tag = {0xC2, 0xC3, 0xC4, 0xC5};
  const std::set<uint32_t> tag_and_stamp = {0xC2, 0xC3, 0xC4, 0xC5, 0xC8, 0xC9, 0xCA, 0xCB};
  std::set<uint32_t> whole = tag_and_stamp;
  whole.insert({crc_at, crc_at + 1});
  bytes erased = release;
  set_stamp(erased, 0xFFFFFFFF);
  auto first = [&release](size_t size) {
    return bytes(release.begin(), release.begin() + static_cast<long>(size));
  };
  const struct {
    std::string name;
    bytes slot;
    std::set<uint32_t> header;
  } cases[] = {
      {"release", release, whole},      {"erased stamp", erased, tag_and_stamp},
      {"0xC2 bytes", first(0xC2), {}},  {"0xC4 bytes", first(0xC4), {0xC2, 0xC3}},
      {"0xC6 bytes", first(0xC6), tag}, {"0xCB bytes", first(0xCB), tag},
  };
  for (const auto& c : cases) {
    for (size_t buffer_size : {size_t{1}, size_t{7}, size_t{4096}}) {
      slot_reader reader;
      check_read(reader, c.slot, buffer_size, nullptr);
      std::set<uint32_t> header;
      size_t single_reads = 0;
      for (const auto& [offset, length] : reader.log) {
        if (offset == 0) break;
        EXPECT_EQ(length, 1u) << c.name << " at " << offset;
        header.insert(offset);
        ++single_reads;
      }
      EXPECT_EQ(header, c.header) << c.name << ", buffer " << buffer_size;
      EXPECT_EQ(single_reads, c.header.size()) << c.name << ", buffer " << buffer_size;
    }
  }
}

// The table form's entries are the CRC of each single byte from 0; both forms must give the
// core's.
TEST(Crc16Xmodem, EachByteFromZeroIsTheCoresTableEntry) {
  for (unsigned value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    EXPECT_EQ(vellumtide_crc16_xmodem(0, &byte, 1), vellumtide::crc16_xmodem(&byte, 1)) << value;
  }
}

TEST(Crc16Xmodem, CheckValueAndChunks) {
  const char check_text[] = "123456789";
  EXPECT_EQ(vellumtide_crc16_xmodem(0, check_text, 9), 0x31C3);
  EXPECT_EQ(vellumtide_crc16_xmodem(0x1234, check_text, 0), 0x1234);

  bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * i + 17 * i);
  const uint16_t whole = vellumtide_crc16_xmodem(0, data.data(), data.size());
  EXPECT_EQ(whole, vellumtide::crc16_xmodem(data.data(), static_cast<int32_t>(data.size())));
  for (size_t first : {size_t{0}, size_t{1}, size_t{7}, size_t{500}, size_t{999}, size_t{1000}}) {
    for (size_t second : {size_t{0}, size_t{3}, size_t{256}}) {
      if (first + second > data.size()) continue;
      uint16_t crc = vellumtide_crc16_xmodem(0, data.data(), first);
      crc = vellumtide_crc16_xmodem(crc, data.data() + first, second);
      crc =
          vellumtide_crc16_xmodem(crc, data.data() + first + second, data.size() - first - second);
      EXPECT_EQ(crc, whole) << first << " " << second;
    }
  }
}

// The checker and the bootloader over the same files: vellumtide-check's verdict on each file,
// as the real program gives it, must be the library's on the file's bytes as its slot (the
// first slot-size bytes when a slot size is given): ok for OK, and a BAD line naming the status
// otherwise.

// What a checker line says, in the library's terms.
std::string verdict_of(const std::string& line, const std::string& file) {
  if (line.rfind(file + ": ok (", 0) == 0) return "OK";
  const std::string marker = "; the bootloader's check says VELLUMTIDE_APP_";
  const size_t at = line.rfind(marker);
  if (line.rfind(file + ": BAD: ", 0) != 0 || at == std::string::npos) return "other: " + line;
  return line.substr(at + marker.size());
}

// A file of bytes named as the tool would name them: the tag bytes they hold and their CRC.
release_file named_binary(const std::string& base, const bytes& image) {
  auto stamped = std::make_unique<release_image>();
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t byte = 0xC2 + i < image.size() ? image[0xC2 + i] : 0;
    (i == 0   ? stamped->tag_byte0
     : i == 1 ? stamped->tag_byte1
     : i == 2 ? stamped->tag_byte2
              : stamped->tag_byte3) = byte;
  }
  stamped->out_crc = vellumtide::crc16_xmodem(image.data(), static_cast<int32_t>(image.size()));
  return {base + build_ver_str(*stamped) + ".bin", std::string(image.begin(), image.end())};
}

// The core's release of an application ending at data_end, at out_size: its binary's bytes.
bytes core_release(size_t data_end, int32_t out_size) {
  auto made = std::make_unique<release>();
  release_request request;
  request.out_size = out_size;
  refusal refused;
  EXPECT_TRUE(make_release_from_text(
      request, application(data_end, {0x31, 0x32, 3, 9}, ":020000040000FA"), *made, refused))
      << refused.reason;
  const uint8_t* start = made->image.hex_data.data();
  return bytes(start, start + made->image.out_code_size);
}

// A few hundred images of every shape: tiny, data ending at 0xC4..0xCF, grown and rounded, with
// a stamp beyond the file or below the smallest, a damaged CRC, erased, cut short.
std::vector<bytes> generated_images() {
  std::vector<bytes> images;
  uint32_t seed = 0x2545F491;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{0x14}, size_t{0xC5}, size_t{0xCB}}) {
    bytes tiny(size);
    for (uint8_t& byte : tiny) byte = static_cast<uint8_t>(next());
    images.push_back(tiny);
  }
  for (size_t data_end = 0xC4; data_end <= 0xCF; ++data_end) {
    for (int32_t out_size : {0, 1, 101}) images.push_back(core_release(data_end, out_size));
  }
  for (size_t data_end : {size_t{0xD0}, size_t{0x100}, size_t{0x3FC}, size_t{0x400}, size_t{0x1235},
                          size_t{0xFFFC}}) {
    for (int32_t out_size : {0, 2, 64, 102, 116}) {
      const bytes good = core_release(data_end, out_size);
      images.push_back(good);
      const uint32_t app_size = stamp_of(good);
      for (uint32_t stamp :
           {app_size + 1, app_size + 4, static_cast<uint32_t>(good.size()),
            static_cast<uint32_t>(good.size()) + 1, 0xCCu, 0xCFu, 0xD0u, 0u, 0xFFFFFFFFu}) {
        bytes changed = good;
        set_stamp(changed, stamp);
        images.push_back(changed);
      }
      for (size_t i = 0; i < 3; ++i) {
        bytes damaged = good;
        damaged[next() % (app_size - 2)] ^= static_cast<uint8_t>(1u << (next() % 8));
        images.push_back(damaged);
      }
      images.push_back(bytes(good.begin(), good.begin() + static_cast<long>(app_size - 1)));
      images.push_back(bytes(good.begin(), good.begin() + 0xCC));
    }
  }
  images.push_back(bytes(0x400, 0xFF));
  images.push_back(bytes(0x400, 0x00));
  return images;
}

TEST(AppCheck, TheCheckerGivesTheBootloadersVerdictOnEveryFile) {
  temp_folder folder;
  std::vector<std::string> names;
  std::vector<bytes> slots;
  // Each file in a folder of its own, so that no two are taken for files of one release.
  auto add = [&](const release_file& file) {
    const std::string dir = std::to_string(names.size());
    fs::create_directory(folder.path() / dir);
    write_file(folder.path() / dir / file.name, file.contents);
    names.push_back(dir + "/" + file.name);
    slots.push_back(released_bytes(file.name, file.contents));
  };
  for (const release_file& file : releases()) add(file);
  int generated = 0;
  for (const bytes& image : generated_images())
    add(named_binary("g" + std::to_string(generated++), image));
  ASSERT_GT(generated, 300);

  std::map<std::string, int> seen;
  for (const char* slot_size : {"", "0xCB", "0xD0", "0x404", "1K", "4096", "64K"}) {
    std::vector<std::string> args;
    uint64_t slot = 0;
    if (*slot_size != '\0') {
      args = {"--slot-size", slot_size};
      slot = std::string(slot_size) == "1K"    ? 1024
             : std::string(slot_size) == "64K" ? 65536
                                               : std::stoull(slot_size, nullptr, 0);
    }
    args.push_back("--");
    args.insert(args.end(), names.begin(), names.end());
    const command_result run = run_in_folder(folder.path(), VELLUMTIDE_CHECK_TOOL, args);
    EXPECT_EQ(run.errors, "");
    std::istringstream lines(run.console);
    std::string line;
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(std::getline(lines, line)) << names[i];
      const bytes& bytes_of_file = slots[i];
      const size_t in_slot = slot != 0 && slot < bytes_of_file.size() ? slot : bytes_of_file.size();
      vellumtide_app_info info{};
      const vellumtide_app_status status =
          vellumtide_app_check(bytes_of_file.data(), in_slot, &info);
      EXPECT_EQ(verdict_of(line, names[i]), bootloader_status_name(status))
          << "--slot-size " << slot_size << ": " << line;
      if (status == VELLUMTIDE_APP_OK) {
        char said[60];
        std::snprintf(said, sizeof said, "app size 0x%04X, app CRC %04X", info.app_size,
                      unsigned{info.app_crc});
        EXPECT_NE(line.find(said), std::string::npos) << line;
      }
      ++seen[bootloader_status_name(status)];
    }
  }
  // Every verdict but a failed read occurs.
  for (const char* status : {"OK", "EMPTY", "BAD_SIZE", "BAD_CRC"}) {
    EXPECT_GT(seen[status], 10) << status;
  }
}

}  // namespace
}  // namespace vellumtide::testing
