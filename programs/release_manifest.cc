/*
 * Makes, writes and reads back the release manifest, a JSON text that describes a release and its
 * files. manifest_of_release fills the structure from a release in memory and hashes each selected
 * file by formatting it into a digest; add_factory_file may then append to it, and manifest_text
 * turns the result into JSON. parse_manifest goes the other way through the take_ functions, which
 * check one value or group each, stop at the first fault and leave a reason that names the key.
 * Both directions must agree on spelling, so a change to a digit count, letter case or key on one
 * side needs the same change on the other.
 */
#include "programs/release_manifest.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "programs/sha256.h"
#include "core/factory_names.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/release_tag.h"
#include "core/text_checks.h"
#include "core/text_pieces.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

using json = nlohmann::ordered_json;

// The widths are part of the format: take_crc accepts exactly four digits, and take_prefixed_hex
// is asked for four for a window and eight for an address.
std::string crc_text(uint16_t crc) { return hex_number(crc, 4); }
std::string window_text(uint32_t window) { return prefixed_hex_number(window, 4); }
std::string address_text(uint32_t address) { return prefixed_hex_number(address, 8); }

// A piece target that adds every piece to a digest and counts it.
struct digest_target {
  sha256_digest digest;
  uint64_t size = 0;
  // Borrowed from manifest_of_release, which lends the same buffer to one file after another.
  char* buffer = nullptr;
};

// Hands the formatter the buffer to write its pieces in. The size argument is ignored, since a
// digest needs nothing reserved for the whole text.
bool begin_digest(void* context, text_pieces& pieces, size_t) {
  auto& target = *static_cast<digest_target*>(context);
  pieces.start = target.buffer;
  pieces.room = text_piece_size;
  return true;
}

// Gives false once the digest has failed, whichever piece caused it.
bool take_digest(void* context, std::string_view piece) {
  auto& target = *static_cast<digest_target*>(context);
  add_to_digest(target.digest, piece);
  target.size += piece.size();
  return !target.digest.failed;
}

// Formats the file again from the release in memory, so no file on disk is read, and its size is
// the sum of the pieces. file.name must be set beforehand because the reason quotes it. target
// lives on this stack frame, so pieces must not be used after the return.
bool digest_file(const release& made, const release_file_row& row, char* buffer,
                 manifest_file& file, std::string& reason) {
  digest_target target;
  target.buffer = buffer;
  text_pieces pieces;
  pieces.target = piece_target{begin_digest, take_digest, &target};
  if (!row.format(made, pieces, reason)) return false;
  if (!finish_digest(target.digest, file.sha256)) {
    reason = "the SHA-256 of " + file.name + " could not be computed";
    return false;
  }
  file.size = target.size;
  return true;
}

// Whether text is UTF-8, which is all JSON text may hold.
bool is_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // The lead byte's high bits tell how many bytes follow, and its low bits start the code point.
    // For 0xC3 0xA9, the lead leaves 3 and one byte follows; 3 << 6 | 0x29 gives 0xE9.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t code = lead;
    if (lead < 0x80) {
      more = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3;
      code = lead & 0x07;
    } else {
      // Reached by a continuation byte with no lead before it (0x80 to 0xBF) and by 0xF8 and
      // above, which start no sequence.
      return false;
    }
    // The last continuation byte sits at i + more and must lie inside the text: a lone 0xC3 at the
    // end gives 1 >= 1 for a text of one byte, and is refused before anything past the end is
    // read.
    if (i + more >= text.size() && more > 0) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Indexed by the number of continuation bytes, this refuses a code written longer than needed:
    // 0xC0 0x80 decodes to 0, below the 0x80 that two bytes must reach. The upper limit is needed
    // because the four-byte mask lets through leads up to 0xF7, and surrogates are no characters
    // in UTF-8.
    static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

// --- reading back --------------------------------------------------------------------------

bool fail(std::string& reason, const std::string& key, const std::string& why) {
  // Always gives false, so that a reader can set the reason and stop in one statement. key is the
  // full path, as in "tag.version is missing".
  reason = key + " " + why;
  return false;
}

// Null only when the key is absent. A key whose value is JSON null is found, and then fails its
// caller's type test. The pointer leads into object and is good only as long as that is.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// path is the prefix of the enclosing object, dot included ("tag."), and serves only the reason;
// the lookup uses key alone.
bool take_string(const json& object, const char* key, const std::string& path, std::string& value,
                 std::string& reason) {
  const json* found = member(object, key);
  if (found == nullptr) return fail(reason, path + key, "is missing");
  if (!found->is_string()) return fail(reason, path + key, "is not a string");
  value = found->get<std::string>();
  return true;
}

// Reads a whole number within least and most, both included. most must not be negative, because it
// is compared as unsigned below. A number written as 1.0 is a floating-point value to the parser
// and is refused.
bool take_integer(const json& object, const char* key, const std::string& path, int64_t least,
                  int64_t most, int64_t& value, std::string& reason) {
  const json* found = member(object, key);
  if (found == nullptr) return fail(reason, path + key, "is missing");
  const std::string range =
      "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
  if (!found->is_number_integer()) return fail(reason, path + key, "is not " + range);
  // Large values are refused before the conversion to a signed type: 18446744073709551615 would
  // become -1, which out_size, whose range goes below zero, would accept.
  if (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(most)) {
    return fail(reason, path + key, "is not " + range);
  }
  value = found->is_number_unsigned() ? static_cast<int64_t>(found->get<uint64_t>())
                                      : found->get<int64_t>();
  if (value < least || value > most) return fail(reason, path + key, "is not " + range);
  return true;
}

// Empty text passes, so callers check the length themselves before calling it.
bool all_hex(std::string_view text, bool upper) {
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
    if (!digit && !letter) return false;
  }
  return true;
}

bool take_sha256(const json& object, const char* key, const std::string& path, std::string& value,
                 std::string& reason) {
  if (!take_string(object, key, path, value, reason)) return false;
  // Only lower case is accepted, so a digest has a single spelling, unlike the CRCs and addresses,
  // which are upper case.
  if (value.size() != 64 || !all_hex(value, false)) {
    return fail(reason, path + key, "is not 64 lower-case hexadecimal digits");
  }
  return true;
}

bool take_crc(const json& object, const char* key, uint16_t& value, std::string& reason) {
  std::string text;
  if (!take_string(object, key, "", text, reason)) return false;
  if (text.size() != 4 || !all_hex(text, true)) {
    return fail(reason, key, "is not four upper-case hexadecimal digits");
  }
  // Four checked digits cannot make stoul throw, and reach at most FFFF, which fits the 16 bits.
  value = static_cast<uint16_t>(std::stoul(text, nullptr, 16));
  return true;
}

// "0x" and digits upper-case digits, as the console names windows and addresses.
bool take_prefixed_hex(const json& object, const char* key, const std::string& path, int digits,
                       uint32_t& value, std::string& reason) {
  std::string text;
  if (!take_string(object, key, path, text, reason)) return false;
  // The length is tested first, so substr(2) never starts past the end. With digits at 4, "0x0800"
  // has the six characters needed and gives 2048. digits must not exceed 8, or the value would no
  // longer fit 32 bits.
  if (text.size() != static_cast<size_t>(digits) + 2 || text.compare(0, 2, "0x") != 0 ||
      !all_hex(std::string_view(text).substr(2), true)) {
    return fail(reason, path + key,
                "is not 0x and " + std::to_string(digits) + " upper-case hexadecimal digits");
  }
  value = static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
  return true;
}

// On success value points into the parsed document and owns nothing, so it must not outlive it.
bool take_object(const json& object, const char* key, const json*& value, std::string& reason) {
  value = member(object, key);
  if (value == nullptr) return fail(reason, key, "is missing");
  if (!value->is_object()) return fail(reason, key, "is not an object");
  return true;
}

bool take_format(const json& root, release_manifest& manifest, std::string& reason) {
  if (!take_string(root, "format", "", manifest.format, reason)) return false;
  const std::string& format = manifest.format;
  const std::string known = std::string(manifest_format_prefix) + std::to_string(manifest_major);
  const bool ours = format.compare(0, manifest_format_prefix.size(), manifest_format_prefix) == 0;
  const std::string version = ours ? format.substr(manifest_format_prefix.size()) : "";
  // Only the part before the first dot decides, so any minor version is accepted: "1.7" has the
  // major "1", and without a dot the whole text is the major.
  const std::string major = version.substr(0, version.find('.'));
  if (!ours || major.empty() || !all_decimal_digits(major)) {
    return fail(reason, "format", "is '" + format + "', not a release manifest's (" + known + ")");
  }
  // Told apart from the refusal above so that the user learns it is a release manifest, but of a
  // major version this program cannot read. The comparison is by text, so a leading zero is
  // refused too.
  if (major != std::to_string(manifest_major)) {
    return fail(reason, "format",
                "is '" + format + "', a format version this program does not read (" + known + ")");
  }
  return true;
}

bool take_tag(const json& root, release_manifest& manifest, std::string& reason) {
  const json* tag = nullptr;
  if (!take_object(root, "tag", tag, reason)) return false;
  std::string identification;
  std::string version;
  if (!take_string(*tag, "identification", "tag.", identification, reason) ||
      !take_string(*tag, "version", "tag.", version, reason)) {
    return false;
  }
  // One parser serves the file names and the manifest: each half of the tag is set into an
  // otherwise fixed name and parsed from there. "01_02" becomes "_01_02_V0.0_CRC0000", and "3.4"
  // becomes "_00_00_V3.4_CRC0000".
  release_tag parsed;
  // The length and the underscore are checked first, so that the text fills just the place of the
  // two bytes in the name and cannot spill into the rest.
  if (identification.size() != 5 || identification[2] != '_' ||
      !parse_ver_str("_" + identification + "_V0.0_CRC0000", parsed)) {
    return fail(reason, "tag.identification", "is not two bytes as the names show them (01_02)");
  }
  // The bytes are saved now because the second parse reuses parsed, with zeros in the
  // identification's place.
  manifest.id0 = parsed.tag_byte0;
  manifest.id1 = parsed.tag_byte1;
  if (!parse_ver_str("_00_00_V" + version + "_CRC0000", parsed)) {
    return fail(reason, "tag.version", "is not a version as the names show it (3.4 or DB7)");
  }
  manifest.version_major = parsed.tag_byte2;
  manifest.version_minor = parsed.tag_byte3;
  return true;
}

bool take_input(const json& root, release_manifest& manifest, std::string& reason) {
  const json* input = nullptr;
  // The order in the chain matters: take_object sets input, and the steps after it, which follow
  // the pointer, run only if it succeeded.
  return take_object(root, "input", input, reason) &&
         take_string(*input, "file", "input.", manifest.input_file, reason) &&
         take_sha256(*input, "sha256", "input.", manifest.input_sha256, reason);
}

// Numbers are read into 64-bit locals, checked against their ranges and only then narrowed.
// out_size may be any 32-bit value, negative ones included, while the other sizes must lie between
// 0 and image_size.
bool take_sizes(const json& root, release_manifest& manifest, std::string& reason) {
  int64_t data_end = 0;
  int64_t app_size = 0;
  int64_t out_size = 0;
  int64_t out_code_size = 0;
  if (!take_prefixed_hex(root, "window", "", 4, manifest.window, reason) ||
      !take_integer(root, "data_end", "", 0, image_size, data_end, reason) ||
      !take_integer(root, "app_size", "", 0, image_size, app_size, reason) ||
      !take_crc(root, "app_crc", manifest.app_crc, reason) ||
      !take_integer(root, "out_size", "", INT32_MIN, INT32_MAX, out_size, reason) ||
      !take_integer(root, "out_code_size", "", 0, image_size, out_code_size, reason) ||
      !take_crc(root, "release_crc", manifest.release_crc, reason)) {
    return false;
  }
  manifest.data_end = static_cast<int32_t>(data_end);
  manifest.app_size = static_cast<int32_t>(app_size);
  manifest.out_size = static_cast<int32_t>(out_size);
  manifest.out_code_size = static_cast<int32_t>(out_code_size);
  return true;
}

bool take_slot(const json& root, release_manifest& manifest, std::string& reason) {
  // The slot is optional: its absence is no fault but is remembered in has_slot, which
  // manifest_text goes by when it decides whether to write one. Once the key is there, all three
  // of its numbers are required.
  manifest.has_slot = member(root, "slot") != nullptr;
  if (!manifest.has_slot) return true;
  const json* slot = nullptr;
  int64_t size = 0;
  int64_t used = 0;
  int64_t left = 0;
  if (!take_object(root, "slot", slot, reason) ||
      !take_integer(*slot, "size", "slot.", 1, 0xFFFFFFFF, size, reason) ||
      !take_integer(*slot, "used", "slot.", 0, 0xFFFFFFFF, used, reason) ||
      !take_integer(*slot, "left", "slot.", 0, 0xFFFFFFFF, left, reason)) {
    return false;
  }
  manifest.slot_size = static_cast<uint64_t>(size);
  manifest.slot_used = static_cast<uint64_t>(used);
  manifest.slot_left = static_cast<uint64_t>(left);
  return true;
}

bool take_left_out(const json& root, release_manifest& manifest, std::string& reason) {
  const json* ranges = member(root, "left_out");
  // An absent list and an empty one are different facts, and has_left_out keeps them apart: an
  // empty array sets it and adds no ranges.
  manifest.has_left_out = ranges != nullptr;
  if (ranges == nullptr) return true;
  if (!ranges->is_array()) return fail(reason, "left_out", "is not an array");
  for (size_t i = 0; i < ranges->size(); ++i) {
    const json& range = (*ranges)[i];
    // The path ends in a dot so that member names can follow it, as in "left_out[0].first". A
    // complaint about the element itself cuts the dot off again.
    const std::string path = "left_out[" + std::to_string(i) + "].";
    if (!range.is_object())
      return fail(reason, path.substr(0, path.size() - 1), "is not an object");
    left_out_data data;
    int64_t bytes = 0;
    const json* lines = member(range, "lines");
    if (!take_prefixed_hex(range, "first", path, 8, data.first_address, reason) ||
        !take_prefixed_hex(range, "last", path, 8, data.last_address, reason) ||
        !take_integer(range, "bytes", path, 1, 0xFFFFFFFF, bytes, reason) ||
        !take_prefixed_hex(range, "window", path, 4, data.window, reason)) {
      return false;
    }
    // The array's size is tested before its two elements are looked at; the short-circuit keeps
    // the indexes valid.
    if (lines == nullptr || !lines->is_array() || lines->size() != 2 ||
        !(*lines)[0].is_number_integer() || !(*lines)[1].is_number_integer()) {
      return fail(reason, path + "lines", "is not the first and last input line");
    }
    data.byte_count = static_cast<uint32_t>(bytes);
    data.first_line = (*lines)[0].get<int64_t>();
    data.last_line = (*lines)[1].get<int64_t>();
    manifest.left_out.push_back(data);
  }
  return true;
}

bool take_file(const json& entry, const std::string& path, manifest_file& file,
               std::string& reason) {
  if (!entry.is_object()) return fail(reason, path.substr(0, path.size() - 1), "is not an object");
  int64_t size = 0;
  if (!take_string(entry, "letter", path, file.letter, reason)) return false;
  // The single letters come from the table of release files, so a row added there is accepted here
  // without a change; only the text of the reason below lists them by hand.
  const bool row = std::any_of(
      std::begin(release_file_rows), std::end(release_file_rows),
      [&](const release_file_row& each) { return file.letter == std::string(1, each.letter); });
  if (!row && file.letter != factory_hex_letter && file.letter != factory_bin_letter) {
    return fail(reason, path + "letter",
                "is '" + file.letter + "', not a, b, c, d, factory-hex or factory-bin");
  }
  // The comma expression stores the size only after the other checks have passed, and makes the
  // last link of the chain true. A size may reach 1 << 40, which is 1,099,511,627,776 bytes.
  return take_string(entry, "name", path, file.name, reason) &&
         take_integer(entry, "size", path, 0, int64_t{1} << 40, size, reason) &&
         take_sha256(entry, "sha256", path, file.sha256, reason) &&
         (file.size = static_cast<uint64_t>(size), true);
}

bool take_files(const json& root, release_manifest& manifest, std::string& reason) {
  const json* files = member(root, "files");
  if (files == nullptr) return fail(reason, "files", "is missing");
  if (!files->is_array() || files->empty()) return fail(reason, "files", "is not a list of files");
  for (size_t i = 0; i < files->size(); ++i) {
    const std::string path = "files[" + std::to_string(i) + "].";
    manifest_file file;
    if (!take_file((*files)[i], path, file, reason)) return false;
    // A letter may appear once. As take_file admits only known letters and a repeat ends the
    // reading, manifest.files stays short and this search through it is cheap.
    for (const manifest_file& earlier : manifest.files) {
      if (earlier.letter == file.letter) {
        return fail(reason, path + "letter", "names a second file of " + file.letter);
      }
    }
    manifest.files.push_back(file);
  }
  return true;
}

}  // namespace

// Tells a release's own file from a factory file by the length of its letter, so this relies on
// the factory letters being longer than one character, as "factory-hex" is.
bool is_release_row(const manifest_file& file) { return file.letter.size() == 1; }

std::string version_text(uint8_t major, uint8_t minor) {
  // The marker in the major byte switches to the other spelling: with it, a minor of 7 reads
  // "DB7", while major 3 and minor 4 read "3.4". take_tag accepts both.
  if (major == db_version_marker) return "DB" + std::to_string(minor);
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string identification_text(uint8_t id0, uint8_t id1) {
  return hex_number(id0, 2) + "_" + hex_number(id1, 2);
}

bool manifest_of_release(const release& made, const manifest_request& request,
                         release_manifest& manifest, std::string& reason) {
  // Checked before anything is built because manifest_text dumps with the strict handler, which
  // throws on text that is not UTF-8.
  if (!is_utf8(request.name) || !is_utf8(request.input_file)) {
    reason = "release.json is UTF-8 text: NAME and the input's file name must be UTF-8";
    return false;
  }
  const release_image& image = made.image;
  // Starts afresh, so files from an earlier use are dropped, and add_factory_file has to be called
  // after this function. When it gives false later on, the manifest is only partly filled.
  manifest = release_manifest{};
  manifest.format = std::string(manifest_format_prefix) + std::to_string(manifest_major);
  manifest.tool_version = VELLUMTIDE_VERSION;
  manifest.name = request.name;
  manifest.input_file = request.input_file;
  manifest.input_sha256 = request.input_sha256;
  manifest.id0 = image.tag_byte0;
  manifest.id1 = image.tag_byte1;
  manifest.version_major = image.tag_byte2;
  manifest.version_minor = image.tag_byte3;
  manifest.window = image.data_window;
  manifest.data_end = image.data_end;
  manifest.app_size = image.app_size;
  manifest.app_crc = image.app_crc;
  manifest.out_size = request.out_size;
  manifest.out_code_size = image.out_code_size;
  manifest.release_crc = image.out_crc;
  manifest.has_slot = request.has_slot;
  manifest.slot_size = request.slot_size;
  // The slot's use as the usage line gives it: the app size.
  manifest.slot_used = static_cast<uint64_t>(image.app_size);
  // The sizes are unsigned, so the comparison guards the subtraction: a slot of 1,000 bytes with
  // 1,200 used has 0 left instead of a huge wrapped number.
  manifest.slot_left =
      manifest.slot_size > manifest.slot_used ? manifest.slot_size - manifest.slot_used : 0;
  manifest.has_left_out = request.has_left_out;
  manifest.left_out = made.left_out;
  // One buffer serves all the files. It is larger than the room begin_digest announces by
  // text_copy_slack, so both places have to change together.
  const std::unique_ptr<char[]> buffer(new char[text_piece_size + text_copy_slack]);
  for (const release_file_row& row : release_file_rows) {
    if (!selects(request.types, row)) continue;
    manifest_file file;
    file.letter = std::string(1, row.letter);
    // row.name is a pointer to member that picks this row's name out of the release's names. It is
    // set before digest_file, which needs it for its reason.
    file.name = made.names.*row.name;
    if (!digest_file(made, row, buffer.get(), file, reason)) return false;
    manifest.files.push_back(file);
  }
  return true;
}

// Appends one factory file, its kind taken from the name and not from the bytes. Repeats are not
// looked for here, but parse_manifest refuses a second file with the same letter, so add each kind
// at most once.
bool add_factory_file(release_manifest& manifest, const std::string& name, std::string_view bytes,
                      std::string& reason) {
  factory_name parsed;
  if (!parse_factory_name(name, parsed)) {
    reason = name + " is not the name of a factory file";
    return false;
  }
  manifest_file file;
  file.letter =
      std::string(parsed.file == factory_file::hex ? factory_hex_letter : factory_bin_letter);
  file.name = name;
  file.size = bytes.size();
  if (!sha256_of(bytes, file.sha256)) {
    reason = "the SHA-256 of " + name + " could not be computed";
    return false;
  }
  manifest.files.push_back(file);
  return true;
}

std::string manifest_text(const release_manifest& manifest) {
  // The ordered JSON type keeps keys as they are inserted, so the order of these statements is the
  // order in the text.
  json root;
  root["format"] = manifest.format;
  root["tool_version"] = manifest.tool_version;
  root["name"] = manifest.name;
  root["input"] = {{"file", manifest.input_file}, {"sha256", manifest.input_sha256}};
  root["tag"] = {{"identification", identification_text(manifest.id0, manifest.id1)},
                 {"version", version_text(manifest.version_major, manifest.version_minor)}};
  root["window"] = window_text(manifest.window);
  root["data_end"] = manifest.data_end;
  root["app_size"] = manifest.app_size;
  root["app_crc"] = crc_text(manifest.app_crc);
  root["out_size"] = manifest.out_size;
  root["out_code_size"] = manifest.out_code_size;
  root["release_crc"] = crc_text(manifest.release_crc);
  if (manifest.has_slot) {
    root["slot"] = {
        {"size", manifest.slot_size}, {"used", manifest.slot_used}, {"left", manifest.slot_left}};
  }
  if (manifest.has_left_out) {
    // Made an array explicitly, because a default JSON value is null: with no ranges it would be
    // written as null, which take_left_out refuses, instead of [].
    json ranges = json::array();
    for (const left_out_data& range : manifest.left_out) {
      // The JSON library turns a braced list of pairs that start with a string into an object, and
      // any other list into an array. That is how each range becomes an object while its two line
      // numbers stay an array.
      ranges.push_back({{"first", address_text(range.first_address)},
                        {"last", address_text(range.last_address)},
                        {"bytes", range.byte_count},
                        {"window", window_text(range.window)},
                        {"lines", {range.first_line, range.last_line}}});
    }
    root["left_out"] = ranges;
  }
  json files = json::array();
  for (const manifest_file& file : manifest.files) {
    files.push_back({{"letter", file.letter},
                     {"name", file.name},
                     {"size", file.size},
                     {"sha256", file.sha256}});
  }
  root["files"] = files;
  // Every text in it was held to UTF-8 when it was made, so the strict handler never throws.
  return root.dump(2, ' ', false, json::error_handler_t::strict) + "\n";
}

// Starts from an empty manifest and copies the values into it, so nothing in it points into the
// parsed text afterwards. After a false return it may be partly filled and should not be used.
bool parse_manifest(std::string_view text, release_manifest& manifest, std::string& reason) {
  manifest = release_manifest{};
  // The size is tested before the parser runs, which bounds the time and memory that a wrong file
  // can take.
  if (text.size() > largest_release_json) {
    reason = "more than 64 KiB, too large for a release manifest";
    return false;
  }
  // The last argument turns the parser's exceptions off; broken text then yields a discarded
  // value, tested next.
  const json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    reason = "not JSON text (cut short, or not written by vellumtide-release)";
    return false;
  }
  if (!root.is_object()) {
    reason = "JSON, but not the object of a release manifest";
    return false;
  }
  // The format is checked first, so a manifest of another major version is refused for that and
  // not for some key it lacks. Keys that no step asks for are passed over, which lets a minor
  // version add some.
  if (!take_format(root, manifest, reason) ||
      !take_string(root, "tool_version", "", manifest.tool_version, reason) ||
      !take_string(root, "name", "", manifest.name, reason) ||
      !take_input(root, manifest, reason) || !take_tag(root, manifest, reason) ||
      !take_sizes(root, manifest, reason) || !take_slot(root, manifest, reason) ||
      !take_left_out(root, manifest, reason) || !take_files(root, manifest, reason)) {
    return false;
  }
  if (manifest.name.empty()) return fail(reason, "name", "is empty");
  return true;
}

}  // namespace vellumtide
