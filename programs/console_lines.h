// The console's lines about the files the programs touch, made here and nowhere else, as a build
// tool's status printer makes its lines: the steps below (the writes of output_file.h, the folder
// step's removals) return what happened, and these words say it. The tool's lines ("create file:
// NAME  success!" and the rest, each ending in CR LF before the console's line feed) are fixed by
// docs/vellumtide.1; the folder step's keep and would lines follow their form. The diagnostics
// built here name the file and the system's reason, for the programs that have diagnostics.
#ifndef VELLUMTIDE_PROGRAMS_CONSOLE_LINES_H_
#define VELLUMTIDE_PROGRAMS_CONSOLE_LINES_H_

#include <string>
#include <string_view>

#include "programs/console.h"
#include "programs/output_file.h"
#include "core/release_files.h"

namespace vellumtide {

// The account of one release file's write: the failure's line (and the line of a temporary file
// left behind), or the success line; true when the file was written. failure, when given, gets
// the diagnostic of a failed write: the file, what failed and the system's reason.
bool say_write(console& out, const std::string& path, release_file file, file_write result,
               const write_trouble& trouble, std::string* failure = nullptr);

// The tool's line for an input that cannot be opened.
void say_open_failed(console& out, const std::string& path);

// A text that did not come out at its length: "ERROR:  PATH REASON  !".
void say_text_wrong(console& out, const std::string& path, const std::string& reason);

void say_removed(console& out, const std::string& path);
void say_remove_failed(console& out, const std::string& path);

// A file under a release name that stays, and why.
void say_kept(console& out, const std::string& path, const std::string& why);

// A dry run's lines: what the run would do.
void say_would_create(console& out, const std::string& path);
void say_would_remove(console& out, const std::string& path);
void say_would_keep(console& out, const std::string& path, const std::string& why);

// The diagnostic of a write that failed: what failed ("cannot create PATH", "cannot write PATH",
// "cannot rename its temporary file to PATH"), the system's reason, and a temporary file left.
std::string write_failure(const std::string& path, file_write result, const write_trouble& trouble);

// The diagnostic of a file that could not be removed: "cannot remove PATH: REASON".
std::string remove_failure(const std::string& path, const std::string& reason);

}  // namespace vellumtide

#endif  // VELLUMTIDE_PROGRAMS_CONSOLE_LINES_H_
