// The one way a release file reaches the disk. Its name claims a CRC, and a file under that name
// gets flashed, so the name only ever holds a complete file: the bytes go into a new temporary
// file in the same folder, created exclusively under a name no one can predict, which is closed
// and then renamed over the release name. A run that fails or is killed leaves the release name
// with what it held before: the earlier file, or nothing.
#ifndef VELLUMTIDE_PROGRAMS_OUTPUT_FILE_H_
#define VELLUMTIDE_PROGRAMS_OUTPUT_FILE_H_

#include <string>
#include <string_view>

#include "programs/console.h"
#include "programs/file_system.h"
#include "core/release_files.h"
#include "core/text_buffer.h"

namespace vellumtide {

// The temporary file's name for name: ".STEM~RANDOM.tmp" in name's folder, where STEM is the
// file's name without its release tag and extension (the whole file name when it is no release
// name), so that the name stays shorter than the release name it stands for. random is
// temporary_random_length letters and digits.
constexpr size_t temporary_random_length = 8;
std::string temporary_file_name(const std::string& name, std::string_view random);

// Whether file_name (no folder) is a temporary file of temporary_file_name's form for stem.
bool is_temporary_file_of(std::string_view file_name, std::string_view stem);

enum class file_write { done, create_failed, write_failed, rename_failed, text_wrong };

// What went wrong in a write that did not get done: reason is the system's (or, for text_wrong,
// the length check's); stranded names a temporary file that could not be removed after it, for
// stranded_reason.
struct write_trouble {
  std::string reason;
  std::string stranded;
  std::string stranded_reason;
};

// Puts bytes under name through a temporary file; a file under name that already holds exactly
// these bytes is left as it is.
file_write put_file(const std::string& name, std::string_view bytes, write_trouble& trouble);
// The same in a folder held open, name being a file name in it.
file_write put_file(const open_folder& folder, const std::string& name, std::string_view bytes,
                    write_trouble& trouble);

// put_file for a text made a piece at a time through buffer (text_piece_size + text_copy_slack
// bytes): the pieces are compared with the file under name as they are made, and at the first
// difference the text is made again from its start into the temporary file. A text that does
// not come out at its length is text_wrong, with make's reason: it never reaches the release
// name, and its temporary file is removed.
file_write put_text_file(const open_folder& folder, const std::string& name,
                         const piece_formatter& make, char* buffer, write_trouble& trouble);

// put_text_file for the release file file, with the console's account of it
// (programs/console_lines.h). failure, when given, gets the diagnostic of a write that failed:
// the file and the system's reason.
bool write_output_text(console& out, const open_folder& folder, const std::string& file_name,
                       const piece_formatter& make, char* buffer, release_file file,
                       std::string* failure = nullptr);

// put_file for the release file file, with the console's account of it.
bool write_output_file(console& out, const std::string& name, std::string_view bytes,
                       release_file file, std::string* failure = nullptr);
// The same in a folder held open; the console names the file by the folder's path and file_name.
bool write_output_file(console& out, const open_folder& folder, const std::string& file_name,
                       std::string_view bytes, release_file file, std::string* failure = nullptr);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_OUTPUT_FILE_H_
