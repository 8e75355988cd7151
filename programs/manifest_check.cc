/*
 * Checks a release.json against the files it names and against itself, and adds the results to a
 * caller's list of verdicts. check_manifest drives the work: it reads and parses the manifest,
 * compares the fields that depend on each other, checks the named files one by one, then looks in
 * the folder for release names the manifest leaves out. Differences are collected as text in a
 * vector first and turned into verdicts at the end, so one file can give several BAD lines. Both
 * public entry points run through check_manifest; the listing one also compares the list's own
 * file names with the manifest's.
 */
#include "programs/manifest_check.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "programs/file_names.h"
#include "programs/factory_verdict.h"
#include "programs/file_system.h"
#include "programs/path_parts.h"
#include "programs/refusal_advice.h"
#include "programs/release_manifest.h"
#include "programs/sha256.h"
#include "core/factory_names.h"
#include "core/hex_digits.h"
#include "core/layout.h"
#include "core/release_files.h"
#include "core/release_names.h"
#include "core/stamp.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// Leaves ok as a new file_verdict has it; in this code ok is set to true only where a check has
// passed.
file_verdict bad(const std::string& file, const std::string& reason) {
  file_verdict verdict;
  verdict.file = file;
  verdict.reason = reason;
  return verdict;
}

// "FIELD: release.json says WAS, the file's is IS"
std::string differs(const std::string& field, const std::string& was, const std::string& is) {
  return field + ": release.json says " + was + ", the file's is " + is;
}

// The manifest's name and tag against a file's name: each difference a reason.
void name_differences(const release_manifest& manifest, const std::string& base,
                      const release_tag& tag, std::vector<std::string>& found) {
  // The caller strips any marker from base first, since the manifest holds the bare name.
  // Identification and version are compared as the text a reader sees, so the reason can quote
  // both sides.
  if (base != manifest.name) found.push_back(differs("name", manifest.name, base));
  const std::string identification = identification_text(tag.tag_byte0, tag.tag_byte1);
  const std::string said_identification = identification_text(manifest.id0, manifest.id1);
  if (identification != said_identification) {
    found.push_back(differs("tag.identification", said_identification, identification));
  }
  const std::string version = version_text(tag.tag_byte2, tag.tag_byte3);
  const std::string said_version = version_text(manifest.version_major, manifest.version_minor);
  if (version != said_version) found.push_back(differs("tag.version", said_version, version));
}

// The manifest's CRCs and sizes against the image a file holds and its released bytes' count.
void image_differences(const release_manifest& manifest, const image_check& image,
                       int64_t released_size, std::vector<std::string>& found) {
  auto compare_crc = [&](const char* field, uint16_t said, uint16_t is) {
    if (said != is) found.push_back(differs(field, hex_number(said, 4), hex_number(is, 4)));
  };
  auto compare_size = [&](const char* field, int64_t said, int64_t is) {
    if (said != is) found.push_back(differs(field, std::to_string(said), std::to_string(is)));
  };
  compare_crc("release_crc", manifest.release_crc, image.crc);
  compare_crc("app_crc", manifest.app_crc, image.app_crc);
  compare_size("app_size", manifest.app_size, image.app_size);
  // The image ends with its CRC word, so its data ends that many bytes before app_size. A wrong
  // app_size in the manifest therefore does not by itself make data_end differ: both are held to
  // the image, not to each other.
  compare_size("data_end", manifest.data_end, image.app_size - crc_word_size);
  compare_size("out_code_size", manifest.out_code_size, released_size);
}

// The manifest's own fields against one file that passed the release checks: each difference
// a reason.
std::vector<std::string> field_differences(const release_manifest& manifest,
                                           const manifest_file& file,
                                           const checked_release& checked,
                                           const release_name& name) {
  std::vector<std::string> found;
  const release_file_row& row = release_file_row_of(checked.file);
  // The whole string is compared with the one-letter string of the row, so an empty or longer
  // letter in the manifest is a difference too.
  if (file.letter != std::string(1, row.letter)) {
    found.push_back(differs("letter", file.letter,
                            std::string(1, row.letter) + " (" + std::string(row.what) + ")"));
  }
  // Cuts the row's marker off the end of the stem to get the base name; an empty marker cuts
  // nothing. This needs a name that parsed and a row that belongs to the same file, or the length
  // subtracted would not fit the stem.
  const std::string base = name.stem.substr(0, name.stem.size() - row.marker.size());
  name_differences(manifest, base, name.tag, found);
  image_differences(manifest, checked.image, static_cast<int64_t>(checked.bytes.size()), found);
  return found;
}

// The window an expansion names: its first line's type-04 record, else window 0.
uint32_t expansion_window(std::string_view contents) {
  constexpr std::string_view window_record = ":02000004";
  // The prefix is 9 characters and the window 4 more, hence 13. For ":020000040001F9" the digits
  // 0, 0, 0, 1 are shifted in and give window 1; a first line of any other kind gives 0.
  if (contents.substr(0, window_record.size()) != window_record || contents.size() < 13) return 0;
  uint32_t window = 0;
  for (char c : contents.substr(window_record.size(), 4)) {
    const int digit = upper_hex_digit_value(c);
    // A character that is no digit counts as 0, so the loop needs no failure path and the value
    // stays within 16 bits.
    window = window << 4 | static_cast<uint32_t>(digit < 0 ? 0 : digit);
  }
  return window;
}

// Whether name is a file name in the manifest's folder; a BAD verdict when it is not.
bool usable_file_name(const std::string& path, const std::string& name,
                      std::vector<file_verdict>& verdicts) {
  // The name is joined to the folder as plain text, so a separator or ".." in it could lead to a
  // path outside the folder, and an empty name or "." to the folder itself. Callers stop at false,
  // before anything is read.
  if (!name.empty() && !holds_folder_separator(name) && name != "." && name != "..") return true;
  verdicts.push_back(
      bad(path, "release.json names '" + name + "', which is not a file name in its folder"));
  return false;
}

// The size and SHA-256 release.json gives against the contents: each difference a reason.
void content_differences(const manifest_file& file, const std::string& contents,
                         std::vector<std::string>& found) {
  if (contents.size() != file.size) {
    found.push_back(differs("size", std::to_string(file.size), std::to_string(contents.size())));
  }
  std::string sha256;
  // A hash that could not be computed counts as a difference, so the file cannot end up ok without
  // its SHA-256 having been compared. The size is reported separately, and a file can get both
  // reasons.
  if (!sha256_of(contents, sha256)) {
    found.push_back("its SHA-256 could not be computed");
  } else if (sha256 != file.sha256) {
    found.push_back(differs("sha256", file.sha256, sha256));
  }
}

// The verdict, ok with note when nothing was found, else one BAD line for each difference.
void add_verdicts(file_verdict& verdict, const std::vector<std::string>& found,
                  const std::string& note, std::vector<file_verdict>& verdicts) {
  if (found.empty()) {
    verdict.ok = true;
    verdict.note = note;
    verdicts.push_back(verdict);
    return;
  }
  // The same verdict is copied in again with only its reason replaced: three differences give
  // three entries that share the file and release fields. ok is not touched here, so the caller
  // must pass a verdict that is not yet ok.
  for (const std::string& difference : found) {
    verdict.reason = difference;
    verdicts.push_back(verdict);
  }
}

// A factory file the manifest names: its size and SHA-256, the factory check, and the
// manifest's fields against its name and the application in it.
void check_named_factory_file(const std::string& folder, const release_manifest& manifest,
                              const manifest_file& file, std::vector<file_verdict>& verdicts) {
  const std::string path = folder + file.name;
  file_verdict verdict;
  verdict.file = path;
  // Set before the first early return, so failed verdicts carry the key as well.
  verdict.release.release_key = "factory " + path;
  factory_name name;
  if (!parse_factory_name(file.name, name)) {
    verdict.reason =
        "release.json names it " + file.letter + ", and it is not a factory file's name";
    verdicts.push_back(verdict);
    return;
  }
  std::string contents;
  // Factory files have their own size limit and message, in place of the defaults used for release
  // files.
  if (!read_file_to_check(path, contents, verdict.reason, largest_factory_file,
                          too_large_for_factory_file)) {
    verdicts.push_back(verdict);
    return;
  }
  std::vector<std::string> found;
  // Compared before the format is checked, so a damaged file shows its size or hash difference
  // beside the reason the factory check gives.
  content_differences(file, contents, found);
  const std::string_view letter =
      name.file == factory_file::hex ? factory_hex_letter : factory_bin_letter;
  if (file.letter != letter) found.push_back(differs("letter", file.letter, std::string(letter)));
  name_differences(manifest, name.stem, name.tag, found);
  factory_check result;
  std::string described;
  std::string reason;
  // On failure its reason is the only one added here: the image fields are compared only when the
  // check has passed and result describes a real image.
  if (!check_factory_contents(name, path, contents, result, described, reason)) {
    found.push_back(reason);
  } else {
    image_differences(manifest, result.image, static_cast<int64_t>(result.released.size()), found);
  }
  verdict.release.image = result.image;
  add_verdicts(verdict, found, described + ", size and SHA-256 as release.json gives", verdicts);
}

// One file the manifest names, in folder: one verdict, or one for each difference.
void check_named_file(const std::string& folder, const release_manifest& manifest,
                      const manifest_file& file, uint64_t slot_size,
                      std::vector<file_verdict>& verdicts) {
  const std::string path = folder + file.name;
  // Comes first because both branches below build on this path and read it.
  if (!usable_file_name(path, file.name, verdicts)) return;
  if (!is_release_row(file)) {
    check_named_factory_file(folder, manifest, file, verdicts);
    return;
  }
  file_verdict verdict;
  verdict.file = path;
  std::string contents;
  if (!read_file_to_check(path, contents, verdict.reason)) {
    verdicts.push_back(verdict);
    return;
  }
  std::vector<std::string> found;
  content_differences(file, contents, found);
  release_name name;  // of the file name alone: its stem is the base the manifest names
  std::string reason;
  // The name is parsed first, and a failure there skips the content check, so reason comes from
  // whichever step failed. Only when both succeed are name and verdict.release filled well enough
  // for field_differences.
  if (!parse_release_name(file.name, name, reason) ||
      !check_release_text(path, contents, verdict.release, reason, slot_size)) {
    found.push_back(reason);
  } else {
    for (const std::string& difference : field_differences(manifest, file, verdict.release, name)) {
      found.push_back(difference);
    }
    // Only an expansion is held to the manifest's window, read from its first line. One without a
    // window record counts as window 0, so it agrees only with a manifest whose window is 0.
    if (verdict.release.file == release_file::expansion &&
        expansion_window(contents) != manifest.window) {
      found.push_back(differs("window", prefixed_hex_number(manifest.window, 4),
                              prefixed_hex_number(expansion_window(contents), 4)));
    }
  }
  // The folder goes in front of the key only for a file without differences, which keeps releases
  // with the same key in different folders apart.
  if (found.empty()) verdict.release.release_key = folder + verdict.release.release_key;
  add_verdicts(verdict, found,
               describe_release(verdict.release) + ", size and SHA-256 as release.json gives",
               verdicts);
}

// The manifest's fields that hold each other, not the files: the size out_size gives, and the
// slot's use.
std::vector<std::string> own_differences(const release_manifest& manifest) {
  std::vector<std::string> found;
  // Recomputes the released size from app_size and out_size, the two fields it follows from,
  // without opening a file. A manifest can thus fail here even when its out_code_size matches the
  // files.
  const int64_t settled = settle_out_code_size(manifest.app_size, manifest.out_size);
  if (settled != manifest.out_code_size) {
    found.push_back("out_size: release.json says " + std::to_string(manifest.out_size) +
                    ", which gives " + std::to_string(settled) + " bytes for app_size " +
                    std::to_string(manifest.app_size) + ", not its out_code_size " +
                    std::to_string(manifest.out_code_size));
  }
  // Without a slot the used and left fields are not looked at.
  if (!manifest.has_slot) return found;
  const auto app_size = static_cast<uint64_t>(manifest.app_size);
  if (manifest.slot_used != app_size) {
    found.push_back("slot.used: release.json says " + std::to_string(manifest.slot_used) +
                    ", app_size is " + std::to_string(app_size));
  }
  // Held at 0 when the application is larger than the slot, since the unsigned subtraction would
  // wrap. A slot of 4096 with app_size 4000 leaves 96; with app_size 5000 it leaves 0.
  const uint64_t left = manifest.slot_size > app_size ? manifest.slot_size - app_size : 0;
  if (manifest.slot_left != left) {
    found.push_back("slot.left: release.json says " + std::to_string(manifest.slot_left) +
                    ", slot.size - slot.used is " + std::to_string(left));
  }
  return found;
}

// Whether file_name is a release file or a factory file of base name: its stem is the name, or
// the name and the byte list's marker.
bool is_release_name_of(const std::string& file_name, const std::string& name) {
  factory_name factory;
  // Factory names are tried first, and a name that parses as one is decided here by its stem
  // alone, never by the release rows below.
  if (parse_factory_name(file_name, factory)) return factory.stem == name;
  release_name parsed;
  std::string ignored;
  if (!parse_release_name(file_name, parsed, ignored)) return false;
  return std::any_of(
      std::begin(release_file_rows), std::end(release_file_rows), [&](const release_file_row& row) {
        // Extension and marker must come from the same row, so a marker counts only together with
        // the extension it belongs to.
        return parsed.extension == row.extension && parsed.stem == name + std::string(row.marker);
      });
}

// The release files of the manifest's name in its folder that it does not name.
void check_unnamed_files(const std::string& folder, const release_manifest& manifest,
                         std::vector<file_verdict>& verdicts) {
  namespace fs = std::filesystem;
  std::error_code error;
  // An empty folder part means the current folder, which the iterator needs spelled as ".". With
  // the error_code forms a failure throws nothing: it ends the loop, and the names found so far
  // are still reported.
  fs::directory_iterator entries(file_path(folder.empty() ? "." : folder), error);
  std::vector<std::string> unnamed;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string file_name = file_name_text(entries->path().filename());
    const bool named =
        std::any_of(manifest.files.begin(), manifest.files.end(),
                    [&](const manifest_file& file) { return file.name == file_name; });
    if (!named && is_release_name_of(file_name, manifest.name)) unnamed.push_back(file_name);
  }
  // Directory order is unspecified; sorting keeps the verdicts in the same order from run to run.
  std::sort(unnamed.begin(), unnamed.end());
  for (const std::string& file_name : unnamed) {
    verdicts.push_back(
        bad(folder + file_name, "under a release name of " + manifest.name +
                                    ", beside a release.json that does not name it"));
  }
}

// The manifest's verdicts; false when it cannot be read as one (its verdict then says why).
bool check_manifest(const std::string& path, uint64_t slot_size, release_manifest& manifest,
                    std::vector<file_verdict>& verdicts) {
  std::string text;
  std::string reason;
  // Parsing is tried only after a successful read, and reason holds the message of the step that
  // failed. This is the one case that returns false; differences found later still return true,
  // because the manifest itself was readable.
  if (!read_file_to_check(path, text, reason) || !parse_manifest(text, manifest, reason)) {
    verdicts.push_back(bad(path, reason));
    return false;
  }
  const std::string folder = folder_part(path);
  const std::vector<std::string> own = own_differences(manifest);
  // The manifest gets an ok verdict only when its own fields agree. The named files are checked
  // either way.
  if (own.empty()) {
    file_verdict verdict;
    verdict.file = path;
    verdict.ok = true;
    verdict.note = manifest.format + ", " + std::to_string(manifest.files.size()) + " files of " +
                   manifest.name + " V" +
                   version_text(manifest.version_major, manifest.version_minor);
    verdicts.push_back(verdict);
  }
  for (const std::string& difference : own) verdicts.push_back(bad(path, difference));
  // A slot size from the caller wins over the manifest's, and 0 means none was given. With 0
  // passed and 8192 in the manifest, 8192 is used; with 4096 passed, 4096 is.
  const uint64_t slot = slot_size != 0 ? slot_size : (manifest.has_slot ? manifest.slot_size : 0);
  for (const manifest_file& file : manifest.files) {
    check_named_file(folder, manifest, file, slot, verdicts);
  }
  check_unnamed_files(folder, manifest, verdicts);
  return true;
}

}  // namespace

// errno is cleared before the read so that the text added for a file that did not open rests on
// this attempt. For other failures the reason from read_regular_file stands as it is.
bool read_file_to_check(const std::string& path, std::string& contents, std::string& reason,
                        size_t limit, const char* over_limit) {
  errno = 0;
  read_failure failure = read_failure::none;
  if (read_regular_file(path, limit, over_limit, contents, reason, failure)) return true;
  if (failure == read_failure::not_opened) reason += ": " + open_failure_reason(path, errno);
  return false;
}

// Goes by the last part of the path alone; the file is neither opened nor required to exist.
bool is_release_json(const std::string& path) { return file_part(path) == release_json_name; }

void check_through_manifest(const std::string& path, uint64_t slot_size,
                            std::vector<file_verdict>& verdicts) {
  release_manifest manifest;
  // The result can be dropped, because a manifest that cannot be read has already put its BAD
  // verdict in the list.
  check_manifest(path, slot_size, manifest, verdicts);
}

void check_listing_through_manifest(const std::string& listing_path,
                                    const std::vector<std::string>& listed, uint64_t slot_size,
                                    std::vector<file_verdict>& verdicts) {
  const std::string json_path = folder_part(listing_path) + std::string(release_json_name);
  release_manifest manifest;
  // The listing's verdict is added first, to stand ahead of the manifest's, and filled in once the
  // manifest is known. It is kept as an index because later push_backs may move the vector's
  // elements, which would leave a reference dangling.
  const size_t listing_at = verdicts.size();
  verdicts.push_back(bad(listing_path, ""));
  if (!check_manifest(json_path, slot_size, manifest, verdicts)) {
    verdicts[listing_at].reason = "release.json beside it cannot be read as a release manifest";
    return;
  }
  std::vector<std::string> named;
  for (const manifest_file& file : manifest.files) {
    // Names are given the listing's folder, so the entries in listed must carry the same folder
    // text to match.
    named.push_back(folder_part(listing_path) + file.name);
  }
  std::string said;
  for (const std::string& file : listed) said += (said.empty() ? "" : ", ") + file;
  std::string names;
  for (const std::string& file : named) names += (names.empty() ? "" : ", ") + file;
  // Vectors compare element by element, so order and repeats count: a list of the same files in
  // another order than release.json's is a difference.
  if (listed != named) {
    verdicts[listing_at].reason = "lists " + said + "; release.json names " + names;
  } else {
    verdicts[listing_at].ok = true;
    verdicts[listing_at].note = "lists the files release.json names";
  }
}

bool release_json_beside(const std::string& path, std::string& json_path) {
  // json_path is set whatever the answer, so the caller has the path to use even when false is
  // returned.
  json_path = folder_part(path) + std::string(release_json_name);
  std::error_code error;
  // symlink_status looks at the link itself, so a release.json that is a link to a missing file
  // still counts as present. A status that cannot be obtained gives false and does not throw.
  return std::filesystem::exists(std::filesystem::symlink_status(file_path(json_path), error));
}

}  // namespace vellumtide
