#include "programs/output_file.h"

#include <cstdint>
#include <cstring>

#include "programs/console_lines.h"
#include "programs/file_system.h"
#include "core/factory_names.h"
#include "core/release_names.h"

namespace vellumtide {
namespace {

constexpr std::string_view temporary_marker = "~";
constexpr std::string_view temporary_extension = ".tmp";
constexpr std::string_view random_alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// A temporary name taken by someone else is passed over; this many in a row end the write.
constexpr int temporary_name_tries = 64;

bool is_random_letter(char c) { return random_alphabet.find(c) != std::string_view::npos; }

std::string random_letters() {
  uint64_t bits = random_bits();
  std::string letters(temporary_random_length, '0');
  for (char& letter : letters) {
    letter = random_alphabet[bits % random_alphabet.size()];
    bits /= random_alphabet.size();
  }
  return letters;
}

// A release is usually made again from an unchanged input. Reading the earlier file back costs
// less than writing a new one, and leaves the file, its time stamp and the disk untouched.
// A link, or anything but a regular file, is never taken for the release file: it is replaced.
bool file_holds(const open_folder& folder, const std::string& name, std::string_view bytes) {
  folder_entry entry;
  std::string ignored;
  if (!open_entry(folder, name, entry, ignored) || entry.kind != entry_kind::regular) return false;
  // Compared a block at a time as it is read: the earlier file is never held whole.
  char buffer[1 << 16];
  size_t at = 0;
  size_t got = 0;
  bool same = true;
  bool read = true;
  while (same && (read = read_entry_part(entry, buffer, sizeof buffer, got)) && got > 0) {
    same = got <= bytes.size() - at && std::memcmp(buffer, bytes.data() + at, got) == 0;
    at += got;
  }
  same = same && read && at == bytes.size();
  close_entry(entry);
  return same;
}

// A new temporary file for name, created exclusively; no_file, with the system's reason, when
// none can be.
intptr_t create_temporary(const open_folder& folder, const std::string& name,
                          std::string& temporary, std::string& reason) {
  intptr_t file = no_file;
  for (int attempt = 0; attempt < temporary_name_tries && file == no_file; ++attempt) {
    temporary = temporary_file_name(name, random_letters());
    bool taken = false;
    file = create_new_file(folder, temporary, taken);
    if (file == no_file) reason = last_system_error();
    if (file == no_file && !taken) break;
  }
  return file;
}

// The comparison of a text, as it is made, with the file already under its name: it stops the
// text at the first byte that differs, or where the file ends before the text. The file is
// opened before the text begins: a missing file, a link or anything but a regular file stops
// it at once, and is replaced.
struct held_file {
  folder_entry entry;
  bool same = false;
  char block[text_piece_size];
};

bool begin_held(void* context, text_pieces&, size_t) {
  return static_cast<held_file*>(context)->same;
}

bool take_held(void* context, std::string_view piece) {
  auto& held = *static_cast<held_file*>(context);
  while (held.same && !piece.empty()) {
    size_t got = 0;
    const size_t want = piece.size() < sizeof held.block ? piece.size() : sizeof held.block;
    held.same = read_entry_part(held.entry, held.block, want, got) && got > 0 &&
                std::memcmp(held.block, piece.data(), got) == 0;
    piece.remove_prefix(got);
  }
  return held.same;
}

// Whether the file under name holds make's text: true, or false with the comparison stopped,
// or false with text_wrong set when the text did not come out at its length.
bool file_holds_text(const open_folder& folder, const std::string& name,
                     const piece_formatter& make, char* buffer, bool& text_wrong,
                     std::string& reason) {
  held_file held;
  std::string ignored;
  held.same =
      open_entry(folder, name, held.entry, ignored) && held.entry.kind == entry_kind::regular;
  text_pieces pieces;
  pieces.start = buffer;
  pieces.room = text_piece_size;
  pieces.target = piece_target{begin_held, take_held, &held};
  text_wrong = !make(pieces, reason);
  bool same = held.same && !text_wrong;
  if (same) {
    // The file must end where the text does.
    size_t got = 0;
    same = read_entry_part(held.entry, held.block, 1, got) && got == 0;
  }
  if (held.entry.kind == entry_kind::regular) close_entry(held.entry);
  return same;
}

// The text written into a new temporary file as it is made.
struct new_file {
  const open_folder* folder;
  const std::string* name;
  std::string temporary;
  intptr_t file = no_file;
  bool written = true;
  std::string reason;  // the system's, for a failed create or write
};

bool begin_new(void* context, text_pieces&, size_t length) {
  auto& made = *static_cast<new_file*>(context);
  made.file = create_temporary(*made.folder, *made.name, made.temporary, made.reason);
  if (made.file == no_file) return false;
  allocate_blocks(made.file, length);
  return true;
}

bool take_new(void* context, std::string_view piece) {
  auto& made = *static_cast<new_file*>(context);
  made.written = write_all(made.file, piece);
  if (!made.written) made.reason = last_system_error();
  return made.written;
}

// The end of a write through temporary, whose bytes are all written when written: closed,
// renamed over name, or removed again when anything failed.
file_write finish_temporary(const open_folder& folder, const std::string& name,
                            const std::string& temporary, intptr_t file, bool written,
                            write_trouble& trouble) {
  const bool closed = close_file(file);
  if (written && !closed) trouble.reason = last_system_error();
  file_write result = file_write::done;
  // No fsync: a build step's outputs are not forced to the disk (compilers and linkers do not
  // either); what a power loss can leave is said in the documentation.
  if (!written || !closed) {
    result = file_write::write_failed;
  } else if (!replace_file(folder, temporary, name)) {
    trouble.reason = last_system_error();
    result = file_write::rename_failed;
  }
  if (result != file_write::done && !remove_file(folder, temporary)) {
    trouble.stranded_reason = last_system_error();
    trouble.stranded = folder.path + temporary;
  }
  return result;
}

}  // namespace

std::string temporary_file_name(const std::string& name, std::string_view random) {
  const size_t file_part = file_name_start(name);
  std::string stem = name.substr(file_part);
  release_name parsed;
  factory_name factory;
  std::string ignored;
  if (parse_release_name(stem, parsed, ignored)) {
    stem = parsed.stem;
  } else if (parse_factory_name(stem, factory)) {
    stem = factory.stem;
  }
  std::string temporary = name.substr(0, file_part) + "." + stem;
  temporary += temporary_marker;
  temporary += random;
  temporary += temporary_extension;
  return temporary;
}

bool is_temporary_file_of(std::string_view file_name, std::string_view stem) {
  const size_t tail =
      temporary_marker.size() + temporary_random_length + temporary_extension.size();
  if (file_name.size() != 1 + stem.size() + tail || file_name[0] != '.' ||
      file_name.substr(1, stem.size()) != stem) {
    return false;
  }
  std::string_view rest = file_name.substr(1 + stem.size());
  if (rest.substr(0, temporary_marker.size()) != temporary_marker) return false;
  rest.remove_prefix(temporary_marker.size());
  for (size_t i = 0; i < temporary_random_length; ++i) {
    if (!is_random_letter(rest[i])) return false;
  }
  return rest.substr(temporary_random_length) == temporary_extension;
}

file_write put_file(const open_folder& folder, const std::string& name, std::string_view bytes,
                    write_trouble& trouble) {
  trouble = write_trouble();
  if (file_holds(folder, name, bytes)) return file_write::done;
  std::string temporary;
  const intptr_t file = create_temporary(folder, name, temporary, trouble.reason);
  if (file == no_file) return file_write::create_failed;
  allocate_blocks(file, bytes.size());
  const bool written = write_all(file, bytes);
  if (!written) trouble.reason = last_system_error();
  return finish_temporary(folder, name, temporary, file, written, trouble);
}

file_write put_text_file(const open_folder& folder, const std::string& name,
                         const piece_formatter& make, char* buffer, write_trouble& trouble) {
  trouble = write_trouble();
  bool text_wrong = false;
  if (file_holds_text(folder, name, make, buffer, text_wrong, trouble.reason)) {
    return file_write::done;
  }
  if (text_wrong) return file_write::text_wrong;
  // The text again from its start, into the temporary file.
  new_file made{&folder, &name, std::string(), no_file, true, std::string()};
  text_pieces pieces;
  pieces.start = buffer;
  pieces.room = text_piece_size;
  pieces.target = piece_target{begin_new, take_new, &made};
  std::string length_reason;
  text_wrong = !make(pieces, length_reason);
  trouble.reason = made.reason;
  if (made.file == no_file) return file_write::create_failed;
  if (text_wrong) {
    finish_temporary(folder, name, made.temporary, made.file, false, trouble);
    trouble.reason = length_reason;
    return file_write::text_wrong;
  }
  return finish_temporary(folder, name, made.temporary, made.file, made.written, trouble);
}

file_write put_file(const std::string& name, std::string_view bytes, write_trouble& trouble) {
  return put_file(names_as_given(), name, bytes, trouble);
}

bool write_output_file(console& out, const open_folder& folder, const std::string& file_name,
                       std::string_view bytes, release_file file, std::string* failure) {
  write_trouble trouble;
  const file_write result = put_file(folder, file_name, bytes, trouble);
  return say_write(out, folder.path + file_name, file, result, trouble, failure);
}

bool write_output_text(console& out, const open_folder& folder, const std::string& file_name,
                       const piece_formatter& make, char* buffer, release_file file,
                       std::string* failure) {
  write_trouble trouble;
  const file_write result = put_text_file(folder, file_name, make, buffer, trouble);
  return say_write(out, folder.path + file_name, file, result, trouble, failure);
}

bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       release_file file, std::string* failure) {
  return write_output_file(out, names_as_given(), name, bytes, file, failure);
}

}  // namespace vellumtide
