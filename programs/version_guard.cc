/*
 * Judges a release by its version and words the outcome for the user. One check sets the image's
 * tag against the version the build expects; the other sets the new version against the highest
 * one already found in the folder. A refusal returns false with its text in reason and writes
 * nothing to the console, so the caller prints it. An older version that is tolerated writes one
 * diagnostic line and still returns true.
 */
#include "programs/version_guard.h"

#include "programs/release_manifest.h"
#include "core/layout.h"
#include "core/text_checks.h"
#include "core/text_writers.h"

namespace vellumtide {
namespace {

// A decimal byte: one to three digits, 0 to 255.
bool parse_byte(const std::string& text, uint8_t& value) {
  // The length and digit tests come before std::stoi, which throws on text without a number or out
  // of range. What remains is at most 999, so "256" gets this far and the range test refuses it.
  if (text.empty() || text.size() > 3 || !all_decimal_digits(text)) return false;
  const int number = std::stoi(text);
  if (number > 255) return false;
  value = static_cast<uint8_t>(number);
  return true;
}

}  // namespace

std::string shown_version(const release_version& version) {
  return "V" + version_text(version.major, version.minor);
}

bool parse_expected_version(const std::string& text, release_version& version,
                            std::string& reason) {
  // Splits at the first point: "3.4" gives "3" and "4", while "3.4.1" leaves "4.1" for the minor
  // byte, which is refused. On failure version.major may already be overwritten.
  const size_t point = text.find('.');
  if (point == std::string::npos || !parse_byte(text.substr(0, point), version.major) ||
      !parse_byte(text.substr(point + 1), version.minor)) {
    reason = "--expect-version takes MAJOR.MINOR, each 0 to 255, as the tag's bytes at " +
             prefixed_hex_number(version_major_offset, 2) + " and " +
             prefixed_hex_number(version_minor_offset, 2) +
             " hold them (3.4; 219.7 for DB7), not '" + text + "'";
    return false;
  }
  return true;
}

bool tag_has_version(const release_image& image, const release_version& expected,
                     std::string& reason) {
  const release_version found = version_of(image);
  if (found == expected) return true;
  reason = "the tag says " + shown_version(found) + " (" +
           prefixed_hex_number(version_major_offset, 2) + " holds " + std::to_string(found.major) +
           ", " + prefixed_hex_number(version_minor_offset, 2) + " holds " +
           std::to_string(found.minor) + "), not the expected " + shown_version(expected) +
           "; nothing was changed";
  return false;
}

bool guard_earlier_release(const earlier_release& earlier, const release_version& now,
                           bool require_newer, console& out, std::string& reason) {
  if (!earlier.found) return true;
  if (now < earlier.highest) {
    const std::string line =
        "replaces " + shown_version(earlier.highest) + " with the older " + shown_version(now);
    if (require_newer) {
      reason = line + ", which --require-newer refuses; nothing was changed";
      return false;
    }
    write_diagnostic_line(out, "vellumtide-release: " + line);
    return true;
  }
  // Equal versions reach this test, since the one above takes strictly older ones. Without
  // require_newer, other bytes under the same version pass silently.
  if (require_newer && earlier.highest == now && earlier.same_version_other_bytes) {
    reason = shown_version(now) + " is already released here with other bytes: raise the version";
    return false;
  }
  return true;
}

}  // namespace vellumtide
