// libFuzzer harness of vellumtide-check's readers and checks, in memory. The first line of the
// input is a file name and the rest its contents, given to the name parser, to each reader and to
// the whole check: none may crash, hang or read out of bounds, and a text a reader takes must be
// exactly the text the tool's formatting gives for what it read. The same input, taken as image
// bytes, also makes a release through the tool's own stamping and formatting: its four files
// must be ok, and the same files with one released byte changed must be BAD, since a CRC-16
// catches every change of one byte. Zero bytes added at the front of a release too small for a
// length stamp are the one change the CRC cannot see; a binary damaged so must then fail against
// the intact header of its release, and the header must stay ok. A name of a factory file sends
// the contents through the factory check as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/factory_checks.h"
#include "check/image_checks.h"
#include "check/text_readers.h"
#include "core/crc16.h"
#include "core/factory_names.h"
#include "core/format.h"
#include "core/release_image.h"
#include "core/release_names.h"
#include "core/release_tag.h"
#include "core/stamp.h"
#include "fuzz/require.h"
#include "tests/formatted_files.h"

namespace {

using namespace vellumtide;
using vellumtide::testing::byte_list_text;
using vellumtide::testing::header_text;
using vellumtide::testing::hex_text;

std::unique_ptr<release_image> image_of(const std::vector<uint8_t>& bytes) {
  auto image = std::make_unique<release_image>();
  std::memcpy(image->hex_data.data(), bytes.data(), bytes.size());
  image->out_code_size = static_cast<int32_t>(bytes.size());
  return image;
}

// The text of line n (from 0) of a CR LF text, without its line end.
std::string_view line_of(std::string_view text, size_t n) {
  for (; n > 0; --n) text.remove_prefix(text.find("\r\n") + 2);
  return text.substr(0, text.find("\r\n"));
}

// Each reader takes exactly what the formatting of the bytes it read gives back.
void require_readers_exact(std::string_view contents) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (read_byte_list(contents, bytes, reason) && bytes.size() <= size_t{image_size}) {
    require(byte_list_text(*image_of(bytes)) == contents, "byte list is exact");
  }
  if (read_hex_expansion(contents, bytes, reason)) {
    auto image = image_of(bytes);
    image->hex_04 = std::string(line_of(contents, 0));
    image->hex_05 = std::string(line_of(contents, 1 + (bytes.size() + 15) / 16));
    require(hex_text(*image) == contents, "expansion is exact");
  }
  header_contents header;
  if (read_header_text(contents, header, reason) && header.bytes.size() <= size_t{image_size} &&
      header.comment.compare(0, header.array_name.size(), header.array_name) == 0) {
    const std::string tag = header.comment.substr(header.array_name.size());
    require(header_text(*image_of(header.bytes), header.array_name, tag) == contents,
            "header is exact");
  }
}

void check_named_text(std::string_view name, std::string_view contents) {
  release_name parsed;
  std::string reason;
  const bool named = parse_release_name(name, parsed, reason);
  require(named || !reason.empty(), "a refused name has a reason");
  looks_like_byte_list(contents);
  require_readers_exact(contents);

  checked_release release;
  reason.clear();
  if (check_release_text(name, contents, release, reason)) {
    require(named, "an ok file has a release name");
    require(
        release.bytes.size() >= size_t{min_app_size} && release.bytes.size() <= size_t{image_size},
        "an ok file holds 0xD0 to 65536 bytes");
    require(crc16_xmodem(release.bytes.data(), static_cast<int32_t>(release.bytes.size())) ==
                parsed.tag.out_crc,
            "an ok file gives the CRC of its name");
    require(!describe_release(release).empty(), "an ok file is described");
  } else {
    require(!reason.empty(), "a BAD file has a reason");
  }
  factory_name factory;
  if (parse_factory_name(name, factory)) {
    factory_check found;
    reason.clear();
    if (check_factory_file(factory, contents, nullptr, found, reason)) {
      require(crc16_xmodem(found.released.data(), static_cast<int32_t>(found.released.size())) ==
                  factory.tag.out_crc,
              "an ok factory file holds an application that gives the CRC of its name");
    } else {
      require(!reason.empty(), "a BAD factory file has a reason");
    }
  }
}

struct named_file {
  std::string name;
  std::string contents;
};

std::vector<named_file> release_files(const release_image& image, const std::string& ver_str) {
  const std::string_view binary(reinterpret_cast<const char*>(image.hex_data.data()),
                                static_cast<size_t>(image.out_code_size));
  return {
      {"fw/app" + ver_str + ".h", header_text(image, "app", ver_str)},
      {"fw/app" + ver_str + ".hex", hex_text(image)},
      {"fw/app_AP" + ver_str + ".hex", byte_list_text(image)},
      {"fw/app" + ver_str + ".bin", std::string(binary)},
  };
}

file_verdict verdict_on(const named_file& file) {
  file_verdict verdict;
  verdict.file = file.name;
  verdict.ok = check_release_text(file.name, file.contents, verdict.release, verdict.reason);
  return verdict;
}

// The input as application data; its first byte picks out_size 0 (three times in four) or 1 KiB.
void check_own_release(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int32_t out_sizes[] = {0, 0, 0, 1};
  const int32_t out_size = out_sizes[data[0] & 3];
  auto image = std::make_unique<release_image>();
  const size_t data_end = size - 1 < 4092 ? size - 1 : 4092;
  std::memcpy(image->hex_data.data(), data + 1, data_end);
  std::memset(image->hex_data.data() + reserved_field_offset, 0, reserved_field_size);
  image->data_end = static_cast<int32_t>(data_end);
  std::string reason;
  require(stamp_image(*image, out_size, reason), "a release of at most 4 KiB fits");
  const std::string ver_str = build_ver_str(*image);

  // The bootloader takes no image whose data ends before the stamp does: every file is BAD.
  const bool bootable = image->app_size >= min_app_size;
  std::vector<file_verdict> verdicts;
  for (const named_file& file : release_files(*image, ver_str)) {
    verdicts.push_back(verdict_on(file));
    require(verdicts.back().ok == bootable, "the tool's own release file is ok when bootable");
    require(bootable ||
                verdicts.back().reason.find("; the bootloader's check says ") != std::string::npos,
            "a release the bootloader refuses is BAD for the bootloader's reason");
  }
  if (!bootable) return;
  hold_to_release_references(verdicts);
  for (const file_verdict& verdict : verdicts) require(verdict.ok, "its files agree");

  // One released byte changed, the names kept.
  const auto released = static_cast<size_t>(image->out_code_size);
  const size_t at = (size_t{data[0]} << 8 | data[size - 1]) * 257 % released;
  auto changed = std::make_unique<release_image>(*image);
  changed->hex_data[at] = static_cast<uint8_t>(changed->hex_data[at] ^ (data[size / 2] | 1));
  for (const named_file& file : release_files(*changed, ver_str)) {
    require(!verdict_on(file).ok, "a changed byte makes the file BAD");
  }

  // A zero byte added at the front of the binary, given before the intact header: the stamp
  // moves with it, and the binary is at best as strong as the header.
  if (released < size_t{image_size}) {
    const std::vector<named_file> intact = release_files(*image, ver_str);
    named_file damaged = intact[3];
    damaged.contents.insert(damaged.contents.begin(), '\0');
    std::vector<file_verdict> pair = {verdict_on(damaged), verdict_on(intact[0])};
    hold_to_release_references(pair);
    require(!pair[0].ok, "a binary that gained a leading zero is BAD beside its header");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  if (line_end != std::string_view::npos) {
    check_named_text(input.substr(0, line_end), input.substr(line_end + 1));
  } else {
    check_named_text(input, "");
  }
  check_own_release(data, size);
  return 0;
}
