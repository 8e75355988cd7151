/*
 * Words the outcomes of file operations, for the console and for failure texts. Most console lines
 * are a start, a path and an end joined by say, which hands them to write_console_line. say_write
 * chooses the line for a finished write and can also pass back a sentence with the reason, built
 * by write_failure and remove_failure.
 */
#include "programs/console_lines.h"

namespace vellumtide {
namespace {

constexpr std::string_view success_end = "  success!\r\n";
constexpr std::string_view fail_end = "  fail!\r\n";

// How the console's "create file: NAME" line ends for a release file that cannot be created:
// one blank before "fail!" for the expansion, two for the others, as docs/vellumtide.1 gives them.
std::string_view create_failed_end(release_file file) {
  // With no default case, a compiler can warn when a new kind is not handled here.
  switch (file) {
    case release_file::expansion:
      return " fail!\r\n";
    case release_file::header:
    case release_file::byte_list:
    case release_file::binary:
      break;
  }
  return fail_end;
}

void say(console& out, std::string_view start, const std::string& path, std::string_view end) {
  std::string line(start);
  line += path;
  line += end;
  write_console_line(out, line);
}

}  // namespace

// True only for done. On failure the console line leaves out the system's reason, except for a
// wrong text; failure, when given, receives the full sentence.
bool say_write(console& out, const std::string& path, release_file file, file_write result,
               const write_trouble& trouble, std::string* failure) {
  // A text that did not come out at its length never reaches a file.
  if (result == file_write::text_wrong) {
    say_text_wrong(out, path, trouble.reason);
  } else if (result == file_write::write_failed) {
    // Two blanks before "fail!" here for every kind, the expansion included.
    say(out, "write file: ", path, fail_end);
  } else if (result != file_write::done) {
    say(out, "create file: ", path, create_failed_end(file));
  }
  // Independent of the result: a file left behind is reported even after a successful write, ahead
  // of the success line.
  if (!trouble.stranded.empty()) say_remove_failed(out, trouble.stranded);
  if (result != file_write::done) {
    // For text_wrong the reason is already in the ERROR line, so *failure keeps its old value.
    if (failure != nullptr && result != file_write::text_wrong) {
      *failure = write_failure(path, result, trouble);
    }
    return false;
  }
  say(out, "create file: ", path, success_end);
  return true;
}

void say_open_failed(console& out, const std::string& path) {
  say(out, "open file: ", path, fail_end);
}

void say_text_wrong(console& out, const std::string& path, const std::string& reason) {
  write_console_line(out, "ERROR:  " + path + " " + reason + "  !\r\n");
}

void say_removed(console& out, const std::string& path) {
  say(out, "remove file: ", path, success_end);
}

void say_remove_failed(console& out, const std::string& path) {
  say(out, "remove file: ", path, fail_end);
}

void say_kept(console& out, const std::string& path, const std::string& why) {
  say(out, "keep file: ", path, "  (" + why + ")\r\n");
}

void say_would_create(console& out, const std::string& path) {
  say(out, "would create file: ", path, "\r\n");
}

void say_would_remove(console& out, const std::string& path) {
  say(out, "would remove file: ", path, "\r\n");
}

void say_would_keep(console& out, const std::string& path, const std::string& why) {
  say(out, "would keep file: ", path, "  (" + why + ")\r\n");
}

// Meant for failed results: any value but write_failed and rename_failed reads as "cannot create".
// With a stranded file both reasons are joined, as in "cannot write a.bin: R1; cannot remove
// a.tmp: R2".
std::string write_failure(const std::string& path, file_write result,
                          const write_trouble& trouble) {
  std::string what = "cannot create ";
  if (result == file_write::write_failed) what = "cannot write ";
  if (result == file_write::rename_failed) what = "cannot rename its temporary file to ";
  std::string text = what + path + ": " + trouble.reason;
  if (!trouble.stranded.empty()) {
    text += "; " + remove_failure(trouble.stranded, trouble.stranded_reason);
  }
  return text;
}

std::string remove_failure(const std::string& path, const std::string& reason) {
  return "cannot remove " + path + ": " + reason;
}

}  // namespace vellumtide
