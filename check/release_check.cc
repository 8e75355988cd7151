#include "check/release_check.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/release_names.h"
#include "check/release_readers.h"
#include "core/crc16.h"
#include "core/layout.h"

namespace vellumtide {
namespace {

std::string format_text(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

uint32_t read_le32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint8_t stamp_byte(int32_t app_size, int32_t offset) {
  const int shift = 8 * (offset - reserved_field_offset);
  return static_cast<uint8_t>((static_cast<uint32_t>(app_size) >> shift) & 0xFFu);
}

bool app_crc_matches(const uint8_t* bytes, int32_t data_end, uint16_t& app_crc) {
  app_crc = crc16_xmodem(bytes, data_end);
  return bytes[data_end] == (app_crc & 0xFF) && bytes[data_end + 1] == (app_crc >> 8);
}

// Data that ended at 0xC7..0xCB put the app CRC over the stamp, which went in first. The bytes
// then hold, for one of those ends, the stamp bytes the CRC left and the CRC of what precedes it.
bool find_overwritten_stamp(const uint8_t* bytes, int32_t size, int32_t& app_size,
                            uint16_t& app_crc) {
  for (int32_t data_end = reserved_field_offset - 1; data_end < stamp_end; ++data_end) {
    const int32_t candidate = data_end + crc_word_size;
    if (candidate > size) break;
    bool stamp_left = true;
    for (int32_t offset = reserved_field_offset; offset < stamp_end; ++offset) {
      if (offset == data_end || offset == data_end + 1) continue;
      if (bytes[offset] != stamp_byte(candidate, offset)) stamp_left = false;
    }
    if (stamp_left && app_crc_matches(bytes, data_end, app_crc)) {
      app_size = candidate;
      return true;
    }
  }
  return false;
}

bool report_app_crc(const uint8_t* bytes, int32_t data_end, std::string& reason) {
  uint16_t computed = 0;
  if (app_crc_matches(bytes, data_end, computed)) return true;
  const unsigned stored = unsigned{bytes[data_end]} | unsigned{bytes[data_end + 1]} << 8;
  reason = format_text("app CRC %04X at 0x%04X, the bytes before it give %04X", stored,
                       static_cast<unsigned>(data_end), computed);
  return false;
}

// app_size and app_crc, from the stamp when the bytes hold it.
bool check_stamp(const std::vector<uint8_t>& bytes, image_check& result, std::string& reason) {
  const uint8_t* data = bytes.data();
  const auto size = static_cast<int32_t>(bytes.size());
  if (size < stamp_end) {
    // Growth is always to whole KiB, so bytes that end before the stamp end at app_size. The
    // stamp bytes among them are checked where the app CRC did not go over them.
    result.no_stamp = true;
    result.app_size = size;
    const int32_t data_end = size - crc_word_size;
    for (int32_t offset = reserved_field_offset; offset < size; ++offset) {
      if (offset == data_end || offset == data_end + 1) continue;
      if (data[offset] != stamp_byte(size, offset)) {
        reason = format_text("length stamp byte at 0x%02X is %02X, %02X for ",
                             static_cast<unsigned>(offset), data[offset],
                             stamp_byte(size, offset)) +
                 std::to_string(size) + " bytes";
        return false;
      }
    }
    if (!report_app_crc(data, data_end, reason)) return false;
    result.app_crc = static_cast<uint16_t>(data[data_end] | data[data_end + 1] << 8);
    return true;
  }

  const uint32_t stamped = read_le32(data + reserved_field_offset);
  uint16_t app_crc = 0;
  if (stamped >= static_cast<uint32_t>(crc_word_size) && stamped <= bytes.size() &&
      app_crc_matches(data, static_cast<int32_t>(stamped) - crc_word_size, app_crc)) {
    result.app_size = static_cast<int32_t>(stamped);
    result.app_crc = app_crc;
    return true;
  }
  if (find_overwritten_stamp(data, size, result.app_size, result.app_crc)) {
    result.stamp_overwritten = true;
    return true;
  }
  if (stamped < static_cast<uint32_t>(crc_word_size)) {
    reason = format_text("length stamp at 0x%02X gives app size 0x%04X, less than %u",
                         unsigned{reserved_field_offset}, stamped, unsigned{crc_word_size});
    return false;
  }
  if (stamped > bytes.size()) {
    reason = format_text("length stamp at 0x%02X gives app size 0x%04X, more than the file's ",
                         unsigned{reserved_field_offset}, stamped) +
             std::to_string(size) + " bytes";
    return false;
  }
  return report_app_crc(data, static_cast<int32_t>(stamped) - crc_word_size, reason);
}

bool check_tag_bytes(const std::vector<uint8_t>& bytes, const release_tag& tag,
                     image_check& result, std::string& reason) {
  const uint8_t expected[tag_size] = {tag.tag_byte0, tag.tag_byte1, tag.tag_byte2, tag.tag_byte3};
  const int32_t data_end = result.app_size - crc_word_size;
  for (int32_t i = 0; i < tag_size; ++i) {
    const int32_t offset = tag_offset + i;
    if (static_cast<size_t>(offset) >= bytes.size()) {
      result.tag_past_end = true;
    } else if (offset == data_end || offset == data_end + 1) {
      result.tag_overwritten = true;
    } else if (bytes[static_cast<size_t>(offset)] != expected[i]) {
      reason = format_text("tag byte at 0x%02X is %02X, the name says %02X",
                           static_cast<unsigned>(offset), bytes[static_cast<size_t>(offset)],
                           expected[i]);
      return false;
    }
  }
  return true;
}

// A name whose base ends with the array's name: the whole base, or its part after a folder
// separator of either kind, since the file may be named with a folder the tool was not given.
// The tool names the array after the base's last backslash, so the name holds none.
bool array_name_fits(const std::string& array_name, const std::string& base) {
  if (array_name.find('\\') != std::string::npos) return false;
  if (base == array_name) return true;
  if (base.size() <= array_name.size()) return false;
  const size_t start = base.size() - array_name.size();
  const char separator = base[start - 1];
  return (separator == '/' || separator == '\\') && base.compare(start, std::string::npos,
                                                                  array_name) == 0;
}

bool read_header_release(std::string_view contents, const release_name& name,
                         std::vector<uint8_t>& bytes, std::string& reason) {
  header_contents header;
  if (!read_header_text(contents, header, reason)) return false;
  if (!array_name_fits(header.array_name, name.stem)) {
    reason = "line 1: array name \"" + header.array_name + "\" does not match the file name";
    return false;
  }
  if (header.comment.compare(0, header.array_name.size(), header.array_name) != 0) {
    reason = "line 2: the comment does not name the array \"" + header.array_name + "\"";
    return false;
  }
  const std::string comment_tag = header.comment.substr(header.array_name.size());
  if (comment_tag != name.ver_str) {
    reason = "line 2: the comment's tag \"" + comment_tag + "\" is not the file name's \"" +
             name.ver_str + "\"";
    return false;
  }
  bytes = std::move(header.bytes);
  return true;
}

// Empty when the two files hold the same bytes; otherwise why a does not match b, which is named
// other_name.
std::string difference(const checked_release& a, const checked_release& b,
                       const std::string& other_name) {
  if (a.bytes.size() != b.bytes.size()) {
    return "holds " + std::to_string(a.bytes.size()) + " bytes, " + other_name +
           " of the same release holds " + std::to_string(b.bytes.size());
  }
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] != b.bytes[i]) {
      return format_text("differs at 0x%04X from ", static_cast<unsigned>(i)) + other_name +
             " of the same release";
    }
  }
  return "";
}

void mark_bad(file_verdict& verdict, std::string reason) {
  verdict.ok = false;
  verdict.reason = std::move(reason);
}

// One release's ok files, in the order given: members are their places in verdicts.
void hold_to_reference(std::vector<file_verdict>& verdicts, const std::vector<size_t>& members) {
  size_t reference = members.front();
  for (size_t member : members) {
    if (verdicts[member].release.strong_evidence) {
      reference = member;
      break;
    }
  }
  const checked_release& held = verdicts[reference].release;
  // A file as strong as the reference that disagrees with it leaves no file to believe.
  size_t disputed_by = reference;
  for (size_t member : members) {
    const checked_release& release = verdicts[member].release;
    if (member != reference && release.strong_evidence == held.strong_evidence &&
        !difference(release, held, "").empty()) {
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
                         image_check& result, std::string& reason) {
  result = image_check{};
  if (bytes.size() < static_cast<size_t>(crc_word_size)) {
    reason = "holds " + std::to_string(bytes.size()) + " bytes, fewer than the " +
             std::to_string(crc_word_size) + " of any release";
    return false;
  }
  if (bytes.size() > static_cast<size_t>(image_size)) {
    reason = "holds " + std::to_string(bytes.size()) + " bytes, more than the " +
             std::to_string(image_size) + " of the image";
    return false;
  }
  if (!check_stamp(bytes, result, reason)) return false;
  if (!check_tag_bytes(bytes, tag, result, reason)) return false;
  const auto size = static_cast<int32_t>(bytes.size());
  result.crc = crc16_xmodem(bytes.data(), size);
  if (result.crc != tag.out_crc) {
    reason = format_text("CRC %04X of the ", result.crc) + std::to_string(size) +
             format_text(" bytes, the name says %04X", tag.out_crc);
    return false;
  }
  return true;
}

std::string release_key_of(const release_name& name) {
  std::string base = name.stem;
  if (name.extension == name_extension::hex && has_ap_marker(name)) {
    base.resize(base.size() - byte_list_marker.size());
  }
  return base + name.ver_str;
}

bool check_release_text(std::string_view file_name, std::string_view contents,
                        checked_release& release, std::string& reason) {
  release = checked_release{};
  release_name name;
  if (!parse_release_name(file_name, name, reason)) return false;
  if (contents.empty()) {
    reason = "empty file";
    return false;
  }
  bool structured = true;
  switch (name.extension) {
    case name_extension::binary:
      structured = false;
      release.bytes.assign(contents.begin(), contents.end());
      break;
    case name_extension::header:
      if (!read_header_release(contents, name, release.bytes, reason)) return false;
      break;
    case name_extension::hex:
      // The name says which of the two ".hex" formats the file holds, and the file must agree:
      // a programmer given the byte list for an expansion would flash garbage.
      if (looks_like_byte_list(contents)) {
        if (!has_ap_marker(name)) {
          reason = "a byte list, but its name has no _AP before the tag";
          return false;
        }
        structured = false;
        if (!read_byte_list(contents, release.bytes, reason)) return false;
      } else if (has_ap_marker(name)) {
        reason = "its name has _AP before the tag, but it starts like an Intel HEX expansion, "
                 "not like a byte list";
        return false;
      } else if (!read_hex_expansion(contents, release.bytes, reason)) {
        return false;
      }
      break;
  }
  if (!check_release_bytes(release.bytes, name.tag, release.image, reason)) return false;
  release.release_key = release_key_of(name);
  // A stamp pins the length and the app CRC's place; a header or an expansion had every line
  // checked. A raw binary or byte list without a stamp can gain or lose leading zero bytes
  // unseen.
  release.strong_evidence = !release.image.no_stamp || structured;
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

std::string describe_release(const checked_release& release) {
  const image_check& image = release.image;
  std::string text = std::to_string(release.bytes.size()) + " bytes";
  text += format_text(", app size 0x%04X, app CRC %04X", static_cast<unsigned>(image.app_size),
                      image.app_crc);
  if (image.no_stamp) {
    text += format_text(", no length stamp: the file ends before 0x%02X", unsigned{stamp_end});
  }
  if (image.stamp_overwritten) text += ", stamp overwritten by the app CRC";
  if (image.tag_overwritten) text += ", tag bytes partly overwritten by the app CRC";
  if (image.tag_past_end) text += ", tag bytes past the end of the file";
  text += format_text(", CRC %04X", image.crc);
  return text;
}

}  // namespace vellumtide
