// What an input that gives no release was found to be, and what to do about it, as one line of
// text: the system's reason for a file that cannot be opened or read, what a file that is not
// Intel HEX text looks like, the bytes that fill the reserved field, the size of an image that
// does not fit a window. vellumtide-release says it after the tool's own line, and
// vellumtide-check words its reasons alike.
#ifndef VELLUMTIDE_PROGRAMS_REFUSAL_ADVICE_H_
#define VELLUMTIDE_PROGRAMS_REFUSAL_ADVICE_H_

#include <string>
#include <string_view>

#include "programs/advice_terms.h"
#include "core/refusal.h"
#include "core/release_image.h"

namespace vellumtide {

// The most of an input's first bytes that the advice looks at.
constexpr size_t advice_start_size = 512;

// Why the file path could not be opened or read, system_error being errno then: "no such
// file", "permission denied", "a folder", or the system's own words for other errors.
std::string open_failure_reason(const std::string& path, int system_error);

// What bytes that should be Intel HEX text are, from the first of them.
enum class input_content {
  maybe_intel_hex,  // nothing says they are not
  elf,              // "an ELF file"
  s_records,        // "Motorola S-records"
  binary,           // "binary data"
  empty,            // "an empty file": start is the whole file and holds nothing
};
input_content foreign_content(std::string_view start, bool whole_file);
// The content's words, as above; empty for maybe_intel_hex.
std::string content_words(input_content content);

// How the input fared before a release was made of it.
struct input_trouble {
  bool opened = false;
  int system_error = 0;     // errno of a failed open or read, else 0
  std::string start;        // up to advice_start_size of the input's first bytes
  bool whole_file = false;  // start holds all of the input
};

// The advice on the input input_name that gave no release: not opened, or refused as refused
// says after filling image as far as it got, in the terms of the run. Empty when there is
// nothing to add to the tool's own line.
std::string refusal_advice(const std::string& input_name, const input_trouble& trouble,
                           const release_image& image, const refusal& refused,
                           const advice_terms& terms = advice_terms());

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_REFUSAL_ADVICE_H_
