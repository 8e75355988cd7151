#include "check/image_checks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "check/format_readers.h"
#include "core/crc16.h"
#include "core/layout.h"
#include "core/text_writers.h"
#include "core/release_names.h"
#include "core/text_checks.h"
#include "core/text_writers.h"
#include "device/vellumtide_app.h"

namespace vellumtide {
namespace {

// The "0x"-prefixed offset or size, as the lines name a place in the image.
std::string at_offset(uint64_t value, int digits) { return prefixed_hex_number(value, digits); }

constexpr const char* bootloader_status_prefix = "VELLUMTIDE_APP_";

// The bootloader's own words for its verdicts, so that a BAD line names what it will do.
std::string bootloader_says(const char* status) {
  return std::string("; the bootloader's check says ") + bootloader_status_prefix + status;
}

// The same, kept as the bootloader's status of the bytes.
std::string bootloader_says(const char* status, image_check& result) {
  result.bootloader_status = std::string(bootloader_status_prefix) + status;
  return bootloader_says(status);
}

// The bytes as the bootloader's slot: the file, or its first slot_size bytes when a slot size is
// given and the file is longer.
struct slot_view {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool shorter_than_file = false;
};

// Why the bootloader's check refuses the slot, in terms of what the slot holds: its stamp, its
// size and its app CRC, as the check's info gives them.
std::string refusal_of(const slot_view& slot, vellumtide_app_status status,
                       const vellumtide_app_info& info) {
  const std::string stamp_at = "length stamp at " + at_offset(reserved_field_offset, 2);
  if (status == VELLUMTIDE_APP_BAD_SIZE && slot.size < static_cast<size_t>(stamp_end)) {
    return (slot.shorter_than_file ? "the slot's " + group_thousands(slot.size) + " bytes end"
                                   : "holds " + group_thousands(slot.size) + " bytes, ending") +
           " before the length stamp at " + at_offset(reserved_field_offset, 2) + ".." +
           at_offset(stamp_end - 1, 2);
  }
  if (status == VELLUMTIDE_APP_EMPTY) {
    return stamp_at + " reads " + at_offset(info.app_size, 8) + ": nothing was released there";
  }
  if (status == VELLUMTIDE_APP_BAD_SIZE && info.app_size < static_cast<uint32_t>(min_app_size)) {
    return stamp_at + " gives app size " + at_offset(info.app_size, 4) + ", less than the " +
           "smallest, " + at_offset(min_app_size, 4);
  }
  if (status == VELLUMTIDE_APP_BAD_SIZE) {
    return stamp_at + " gives app size " + at_offset(info.app_size, 4) + ", more than the " +
           (slot.shorter_than_file ? "slot's " : "file's ") + group_thousands(slot.size) + " bytes";
  }
  if (status != VELLUMTIDE_APP_BAD_CRC) return "the bootloader's check gives no verdict";
  const auto data_end = static_cast<int32_t>(info.app_size) - crc_word_size;
  return "app CRC " + hex_number(info.app_crc, 4) + " at " +
         at_offset(static_cast<uint32_t>(data_end), 4) + ", the bytes before it give " +
         hex_number(crc16_xmodem(slot.data, data_end), 4);
}

// The verdict of the bootloader's own check (device/vellumtide_app.h) on the bytes as its slot.
bool bootloader_takes_slot(const std::vector<uint8_t>& bytes, uint64_t slot_size,
                           image_check& result, std::string& reason) {
  slot_view slot;
  slot.data = bytes.data();
  slot.shorter_than_file = slot_size != 0 && slot_size < bytes.size();
  slot.size = slot.shorter_than_file ? static_cast<size_t>(slot_size) : bytes.size();
  vellumtide_app_info info{};
  const vellumtide_app_status status = vellumtide_app_check(slot.data, slot.size, &info);
  if (status != VELLUMTIDE_APP_OK) {
    reason =
        refusal_of(slot, status, info) + bootloader_says(bootloader_status_name(status), result);
    return false;
  }
  result.app_size = static_cast<int32_t>(info.app_size);
  result.app_crc = info.app_crc;
  result.bootloader_status = std::string(bootloader_status_prefix) + bootloader_status_name(status);
  return true;
}

// A stamp the bootloader takes puts the app CRC at 0xCC or later: the tag bytes are the data's.
bool check_tag_bytes(const std::vector<uint8_t>& bytes, const release_tag& tag,
                     std::string& reason) {
  const uint8_t expected[tag_size] = {tag.tag_byte0, tag.tag_byte1, tag.tag_byte2, tag.tag_byte3};
  for (int32_t i = 0; i < tag_size; ++i) {
    const auto offset = static_cast<size_t>(tag_offset + i);
    if (bytes[offset] != expected[i]) {
      reason = "tag byte at " + at_offset(offset, 2) + " is " + hex_number(bytes[offset], 2) +
               ", the name says " + hex_number(expected[i], 2);
      return false;
    }
  }
  return true;
}

// Empty when the two files hold the same bytes; otherwise why a does not match b, which is named
// other_name.
std::string bytes_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             const std::string& other_name) {
  if (a.size() != b.size()) {
    return "holds " + group_thousands(a.size()) + " bytes, " + other_name +
           " of the same release holds " + group_thousands(b.size());
  }
  // Files of one release hold the same bytes: one memcmp says so, and only two that differ are
  // searched for where.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return "";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return "differs at " + at_offset(i, 4) + " from " + other_name + " of the same release";
    }
  }
  return "";
}

std::string difference(const checked_release& a, const checked_release& b,
                       const std::string& other_name) {
  return bytes_difference(a.bytes, b.bytes, other_name);
}

void mark_bad(file_verdict& verdict, std::string reason) {
  verdict.ok = false;
  verdict.reason = std::move(reason);
}

// One release's ok files, in the order given: members are their places in verdicts. Each
// carries a stamp the bootloader takes, so none is more to be believed than another: a file that
// differs from the first is BAD, and so is every file it differs from.
void hold_to_reference(std::vector<file_verdict>& verdicts, const std::vector<size_t>& members) {
  const size_t reference = members.front();
  const checked_release& held = verdicts[reference].release;
  size_t disputed_by = reference;
  for (size_t member : members) {
    if (member != reference && !difference(verdicts[member].release, held, "").empty()) {
      disputed_by = member;
      break;
    }
  }
  std::vector<std::string> reasons(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const checked_release& release = verdicts[members[i]].release;
    if (members[i] != reference) {
      reasons[i] = difference(release, held, verdicts[reference].file);
    }
    if (reasons[i].empty() && disputed_by != reference) {
      reasons[i] = difference(release, verdicts[disputed_by].release, verdicts[disputed_by].file);
    }
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (!reasons[i].empty()) mark_bad(verdicts[members[i]], reasons[i]);
  }
}

}  // namespace

bool check_release_bytes(const std::vector<uint8_t>& bytes, const release_tag& tag,
                         image_check& result, std::string& reason, uint64_t slot_size) {
  result = image_check{};
  if (bytes.size() > static_cast<size_t>(image_size)) {
    reason = "holds " + group_thousands(bytes.size()) + " bytes, more than the " +
             group_thousands(image_size) + " of the image";
    return false;
  }
  if (!bootloader_takes_slot(bytes, slot_size, result, reason)) return false;
  if (!check_tag_bytes(bytes, tag, reason)) return false;
  const auto size = static_cast<int32_t>(bytes.size());
  result.crc = crc16_xmodem(bytes.data(), size);
  if (result.crc != tag.out_crc) {
    reason = "CRC " + hex_number(result.crc, 4) + " of the " +
             group_thousands(static_cast<uint64_t>(size)) + " bytes, the name says " +
             hex_number(tag.out_crc, 4);
    return false;
  }
  return true;
}

std::string release_key_of(const release_name& name, release_file file) {
  std::string base = name.stem;
  base.resize(base.size() - release_file_row_of(file).marker.size());
  return base + name.ver_str;
}

bool check_release_text(std::string_view file_name, std::string_view contents,
                        checked_release& release, std::string& reason, uint64_t slot_size) {
  release = checked_release{};
  release_name name;
  if (!parse_release_name(file_name, name, reason)) return false;
  if (contents.empty()) {
    reason = "empty file" + bootloader_says("BAD_SIZE", release.image);
    return false;
  }
  // The content tells the two ".hex" formats apart; the name gives only the base. A byte list
  // is named base_AP, an expansion of any base, "x_AP" included.
  const release_file_row& row = release_file_of(name, contents);
  if (!ends_with(name.stem, row.marker)) {
    reason = std::string(row.what) + ", but its name has no " + std::string(row.marker) +
             " before the tag";
    return false;
  }
  release.file = row.file;
  // Room for the image at once: a checker that grew it a line at a time for every file would
  // leave its memory in pieces of every size.
  release.bytes.reserve(static_cast<size_t>(image_size));
  if (!reader_of(row.file).read(contents, name, release.bytes, reason)) return false;
  if (!check_release_bytes(release.bytes, name.tag, release.image, reason, slot_size)) {
    return false;
  }
  release.release_key = release_key_of(name, release.file);
  return true;
}

void hold_to_release_references(std::vector<file_verdict>& verdicts) {
  std::vector<std::vector<size_t>> releases;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    if (!verdicts[i].ok) continue;
    auto same_key = [&](const std::vector<size_t>& members) {
      return verdicts[members.front()].release.release_key == verdicts[i].release.release_key;
    };
    auto found = std::find_if(releases.begin(), releases.end(), same_key);
    if (found == releases.end()) {
      releases.push_back({i});
    } else {
      found->push_back(i);
    }
  }
  for (const std::vector<size_t>& members : releases) {
    if (members.size() > 1) hold_to_reference(verdicts, members);
  }
}

void hold_to_release_group(release_groups& groups, std::vector<file_verdict>& verdicts,
                           size_t index) {
  file_verdict& verdict = verdicts[index];
  auto found = groups.find(verdict.release.release_key);
  if (found == groups.end()) {
    release_group& group = groups[verdict.release.release_key];
    group.members.push_back(index);
    group.reference_bytes = std::move(verdict.release.bytes);
    verdict.release.bytes = std::vector<uint8_t>();
    return;
  }
  release_group& group = found->second;
  const size_t reference = group.members.front();
  // As hold_to_reference: a file that differs from the first is BAD for how; the first that
  // does makes every file that holds the first's bytes BAD for how they differ from it.
  std::string reason =
      bytes_difference(verdict.release.bytes, group.reference_bytes, verdicts[reference].file);
  if (!reason.empty() && !group.disputed) {
    group.disputed = true;
    group.disputed_reason =
        bytes_difference(group.reference_bytes, verdict.release.bytes, verdict.file);
    for (const size_t member : group.members) {
      if (verdicts[member].reason.empty()) mark_bad(verdicts[member], group.disputed_reason);
    }
  } else if (reason.empty() && group.disputed) {
    reason = group.disputed_reason;
  }
  if (!reason.empty()) mark_bad(verdict, reason);
  group.members.push_back(index);
  verdict.release.bytes = std::vector<uint8_t>();  // its room too
}

const char* bootloader_status_name(vellumtide_app_status status) {
  switch (status) {
    case VELLUMTIDE_APP_OK:
      return "OK";
    case VELLUMTIDE_APP_EMPTY:
      return "EMPTY";
    case VELLUMTIDE_APP_BAD_SIZE:
      return "BAD_SIZE";
    case VELLUMTIDE_APP_BAD_CRC:
      return "BAD_CRC";
    case VELLUMTIDE_APP_READ_ERROR:
      break;
  }
  return "READ_ERROR";
}

std::string describe_release(const checked_release& release) {
  const image_check& image = release.image;
  return group_thousands(release.bytes.size()) + " bytes" + ", app size " +
         at_offset(static_cast<uint32_t>(image.app_size), 4) + ", app CRC " +
         hex_number(image.app_crc, 4) + ", CRC " + hex_number(image.crc, 4);
}

}  // namespace vellumtide
