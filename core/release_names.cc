/*
 * Builds the names of a release's files from a base name and a tag, and takes such a name apart
 * again. Building walks release_file_rows, so marker, extension and target field come from the
 * same row. Parsing goes from the back: it strips the extension, then tries the end of what is
 * left as a tag with parse_ver_str, and the remainder becomes the stem. The C array's name is
 * derived from the base name separately, and usable_array_name judges whether C accepts it.
 * Nothing here keeps state between calls.
 */
#include "core/release_names.h"

#include "core/layout.h"
#include "core/release_files.h"
#include "core/text_checks.h"

namespace vellumtide {
namespace {

// The two forms of the tag are 19 to 23 characters long.
constexpr size_t shortest_ver_str = 19;
// The fixed parts "_01_02_V" and "_CRC96EE" take 8 characters each; between them stand 3 ("3.4" or
// "DB0") to 7 ("255.255"), hence 19 to 23. A change to the tag's form in build_ver_str must be
// carried over here, or parse_release_name misses tags.
constexpr size_t longest_ver_str = 23;

}  // namespace

// The switch has no default, so a compiler can warn about an enumerator without a case; binary
// leaves through the final return, which gives every path a value.
std::string_view extension_text(name_extension extension) {
  switch (extension) {
    case name_extension::header:
      return header_extension;
    case name_extension::hex:
      return hex_extension;
    case name_extension::binary:
      break;
  }
  return binary_extension;
}

// Each row's member pointer picks the field to fill. For the base "fw/app" the byte list becomes
// "fw/app_AP_01_02_V3.4_CRC96EE.hex"; without its marker it would get the same name as the
// expansion, which also ends in ".hex".
output_names build_output_names(const std::string& base, const std::string& ver_str) {
  output_names names;
  for (const release_file_row& row : release_file_rows) {
    std::string& name = names.*row.name;
    name = base;
    name += row.marker;
    name += ver_str;
    name += extension_text(row.extension);
  }
  return names;
}

// "fw/app" gives "app", and a base without a separator is returned whole. A base that ends in a
// separator gives an empty name, which usable_array_name refuses.
std::string header_array_name(const std::string& base) {
  const size_t last = base.find_last_of(array_name_separators);
  return last == std::string::npos ? base : base.substr(last + 1);
}

namespace {

// The keywords of C (C11, with those C23 adds), which no array can be named.
constexpr std::string_view c_keywords[] = {"alignas",
                                           "alignof",
                                           "auto",
                                           "bool",
                                           "break",
                                           "case",
                                           "char",
                                           "const",
                                           "constexpr",
                                           "continue",
                                           "default",
                                           "do",
                                           "double",
                                           "else",
                                           "enum",
                                           "extern",
                                           "false",
                                           "float",
                                           "for",
                                           "goto",
                                           "if",
                                           "inline",
                                           "int",
                                           "long",
                                           "nullptr",
                                           "register",
                                           "restrict",
                                           "return",
                                           "short",
                                           "signed",
                                           "sizeof",
                                           "static",
                                           "static_assert",
                                           "struct",
                                           "switch",
                                           "thread_local",
                                           "true",
                                           "typedef",
                                           "typeof",
                                           "typeof_unqual",
                                           "union",
                                           "unsigned",
                                           "void",
                                           "volatile",
                                           "while",
                                           "_Alignas",
                                           "_Alignof",
                                           "_Atomic",
                                           "_BitInt",
                                           "_Bool",
                                           "_Complex",
                                           "_Decimal128",
                                           "_Decimal32",
                                           "_Decimal64",
                                           "_Generic",
                                           "_Imaginary",
                                           "_Noreturn",
                                           "_Static_assert",
                                           "_Thread_local"};

// Explicit ASCII ranges keep the answer independent of the locale, unlike isalpha.
bool is_identifier_character(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// The character at at: one byte, or the whole of a UTF-8 sequence that starts there.
std::string_view character_at(std::string_view text, size_t at) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the comparisons below.
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. A stray continuation
  // byte (0x80 to 0xBF) stays at 1.
  if (lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  size_t end = at + 1;
  // Stops at the end of the text or at the first byte that is no continuation, so a broken
  // sequence never swallows the character after it.
  while (end < text.size() && end < at + length &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    ++end;
  }
  return text.substr(at, end - at);
}

}  // namespace

bool usable_array_name(std::string_view name, std::string& reason) {
  if (name.empty()) {
    reason = "is empty";
    return false;
  }
  for (size_t at = 0; at < name.size(); ++at) {
    if (is_identifier_character(name[at], at == 0)) continue;
    const std::string_view character = character_at(name, at);
    // Positions count from 1: "my-app" is refused for '-' at position 3. Everything before the
    // first refused character is ASCII, so byte and character positions agree.
    reason = "holds '" + std::string(character) + "' at position " + std::to_string(at + 1) +
             (at == 0 && character[0] >= '0' && character[0] <= '9'
                  ? ": a C identifier cannot start with a digit"
                  : ": a C identifier holds only letters, digits and _");
    return false;
  }
  // Only the whole name, case included, counts as a keyword: "int" is refused, "Int" and "int_"
  // pass.
  for (const std::string_view keyword : c_keywords) {
    if (name == keyword) {
      reason = "is the C keyword " + std::string(keyword);
      return false;
    }
  }
  return true;
}

// name is filled step by step, so after a false return its extension may already be set; use it
// only after true.
bool parse_release_name(std::string_view file_name, release_name& name, std::string& reason) {
  std::string_view stem;
  if (ends_with(file_name, hex_extension)) {
    name.extension = name_extension::hex;
    stem = file_name.substr(0, file_name.size() - hex_extension.size());
  } else if (ends_with(file_name, binary_extension)) {
    name.extension = name_extension::binary;
    stem = file_name.substr(0, file_name.size() - binary_extension.size());
  } else if (ends_with(file_name, header_extension)) {
    name.extension = name_extension::header;
    stem = file_name.substr(0, file_name.size() - header_extension.size());
  } else {
    reason = "name does not end in .h, .hex or .bin";
    return false;
  }
  // A tag has one "_V", so at most one of these lengths can parse.
  for (size_t length = longest_ver_str; length >= shortest_ver_str; --length) {
    // Without this check the subtraction below would wrap around and substr would throw.
    if (stem.size() < length) continue;
    const std::string_view candidate = stem.substr(stem.size() - length);
    if (parse_ver_str(candidate, name.tag)) {
      name.ver_str = std::string(candidate);
      // May be empty, when the file name is only a tag and an extension.
      name.stem = std::string(stem.substr(0, stem.size() - length));
      return true;
    }
  }
  reason = "name has no release tag before its extension";
  return false;
}

// parse_release_name cuts off only the tag and the extension, so the marker is still at the end of
// the stem.
bool has_ap_marker(const release_name& name) { return ends_with(name.stem, byte_list_marker); }

}  // namespace vellumtide
