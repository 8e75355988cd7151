#include "check/format_readers.h"

#include "check/text_readers.h"

namespace vellumtide {
namespace {

// A name whose base ends with the array's name: the whole base, or its part after one of the
// header format's array_name_separators, since the file may be named with a folder the tool was
// not given.
// The tool names the array after the base's last backslash, so the name holds none.
bool array_name_fits(const std::string& array_name, const std::string& base) {
  if (array_name.find('\\') != std::string::npos) return false;
  if (base == array_name) return true;
  if (base.size() <= array_name.size()) return false;
  const size_t start = base.size() - array_name.size();
  const bool after_separator =
      std::string_view(array_name_separators).find(base[start - 1]) != std::string_view::npos;
  return after_separator && base.compare(start, std::string::npos, array_name) == 0;
}

}  // namespace

bool read_header_file(std::string_view contents, const release_name& name,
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

bool read_expansion_file(std::string_view contents, const release_name&,
                         std::vector<uint8_t>& bytes, std::string& reason) {
  return read_hex_expansion(contents, bytes, reason);
}

bool read_byte_list_file(std::string_view contents, const release_name&,
                         std::vector<uint8_t>& bytes, std::string& reason) {
  return read_byte_list(contents, bytes, reason);
}

bool read_binary_file(std::string_view contents, const release_name&, std::vector<uint8_t>& bytes,
                      std::string&) {
  bytes.assign(contents.begin(), contents.end());
  return true;
}

bool is_byte_list_text(std::string_view contents) { return looks_like_byte_list(contents); }
bool is_not_byte_list_text(std::string_view contents) { return !looks_like_byte_list(contents); }

const release_file_row& release_file_of(const release_name& name, std::string_view contents) {
  for (const release_file_reader_row& reader : release_file_readers) {
    const release_file_row& row = release_file_row_of(reader.file);
    if (row.extension == name.extension && reader.claims(contents)) return row;
  }
  return release_file_row_of(release_file::binary);  // every extension has a row that claims all
}

}  // namespace vellumtide
