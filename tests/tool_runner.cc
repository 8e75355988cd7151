/*
 * Runs the command-line programs through the shell and turns what they print and write into values
 * a test can compare. run_in_folder does the work: it sends both output streams to files in the
 * working folder, reads them back and removes them, and run_tool and check_release_files build on
 * it. The remaining functions produce expected text: the banner, and the wording derived from the
 * tool's own reports and a release file's name. Text is compared byte for byte, so files are read
 * and written in binary mode.
 */
#include "tests/tool_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellumtide::testing {
namespace {

// Single quotes keep everything literal except a single quote itself, which has to close the
// string, appear escaped and open it again: it's becomes 'it'\''s'. An empty argument becomes ''
// and so still counts as one.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

temp_folder::temp_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vellumtide-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name only after the call and must
  // be a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_folder::~temp_folder() {
  // With an error code, a folder that cannot be removed does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

command_result run_in_folder(const std::filesystem::path& dir, const std::string& program,
                             const std::vector<std::string>& args) {
  const std::filesystem::path out = dir / ".console";
  const std::filesystem::path err = dir / ".stderr";
  // The program starts only if the cd succeeds. The redirections below are opened after the cd, so
  // dir should be an absolute path. program stays unquoted because it may be several words.
  std::string command = "cd " + shell_quote(dir.string()) + " && " + program;
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  command += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  const int raw = std::system(command.c_str());
  command_result result;
  // -1000 lies outside the 0..255 of a real exit status, so a shell that did not exit normally
  // cannot pass for a result a test expects.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
  result.console = read_file(out);
  result.errors = read_file(err);
  // Removed before returning, so that list_files on the same folder shows only what the test and
  // the program left there.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

tool_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  const command_result run = run_in_folder(dir, VELLUMTIDE_TOOL, args);
  tool_result result;
  result.status = run.status;
  result.console = run.console;
  // Folded into the console text, so that a comparison with the expected console fails and shows
  // the message.
  if (!run.errors.empty()) result.console += "<<standard error: " + run.errors + ">>";
  return result;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces what the file held. The stream closes on return, so a program run next sees the bytes.
void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // The order of iteration is unspecified, hence the sort. Folders directly in dir are listed too,
  // but not what they contain.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void check_release_files(const std::filesystem::path& dir, const std::vector<std::string>& files,
                         const std::string& bad_reason) {
  if (files.empty()) return;  // a run that wrote nothing has nothing to check
#ifdef VELLUMTIDE_CHECK_TOOL
  // Run in dir, like the tool, so that the names are checked as the tool wrote them.
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), files.begin(), files.end());
  const command_result run = run_in_folder(dir, VELLUMTIDE_CHECK_TOOL, args);
  const std::string& console = run.console;
  // One bad_reason holds for all the files of a call, so intact and refused files need separate
  // calls.
  EXPECT_EQ(run.status, bad_reason.empty() ? 0 : 1) << console;
  EXPECT_EQ(run.errors, "");
  std::istringstream lines(console);
  std::string line;
  for (const std::string& file : files) {
    // The checker's lines are expected in the order of its arguments. The assertion leaves only
    // this function; the calling test goes on.
    ASSERT_TRUE(std::getline(lines, line)) << "no line for " << file << " in:\n" << console;
    if (bad_reason.empty()) {
      // Only the start of an ok line is compared, while a BAD line must match in full.
      EXPECT_EQ(line.rfind(file + ": ok (", 0), 0u) << line;
    } else {
      EXPECT_EQ(line, file + ": BAD: " + bad_reason);
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << "more lines than files:\n" << console;
#else
  ADD_FAILURE() << "built without VELLUMTIDE_CHECK_TOOL: cannot check " << dir << " " << files[0];
#endif
}

// Kept exactly as the tool prints it, spelling and spacing included, because after_banner compares
// it literally; the two have to change together.
std::string banner_text() {
  return "------------------ Vellumtide  Version:1.8    ------------------------\n"
         " Func:   1) fill file size at [0xC8]; 2) append CRC16 at last Word\n"
         "\n"
         "command line: Vellumtide  input_file_name_without_postfix out_size out_type "
         "[out_file_name_without_postfix] \n"
         "input_file_name_without_postfix : input hex file name without .hex\n"
         "out_size   : expected out file size (K)\n"
         "               0 - actual size\n"
         "           other - expend to out_size\n"
         "out_type   : expected out file type\n"
         "    'a' output a line of 1 byte file(.hex)\n"
         "    'b' output hex data expansion file(.hex)\n"
         "    'c' output a line of 8 bytes file(.h)\n"
         "    'd' output binary file(.bin)\n"
         "[out_file_name_without_postfix] : Option: out file name without postfix.\n"
         "\n"
         "----------------------------------------------------------------------\n"
         "\n";
}

std::string after_banner(const std::string& console) {
  const std::string banner = banner_text();
  if (console.compare(0, banner.size(), banner) != 0) {
    ADD_FAILURE() << "the console does not start with the banner:\n" << console;
    return console;
  }
  return console.substr(banner.size());
}

namespace {

// The text after label in reports, up to the first character not in digits.
std::string field_after(const std::string& reports, const std::string& label,
                        const std::string& digits) {
  const size_t at = reports.find(label);
  // The placeholder names the missing label, so the failed comparison shows what was not found.
  if (at == std::string::npos) return "(no " + label + ")";
  const size_t start = at + label.size();
  // When the digits run to the end of the text, the search gives npos and substr simply takes the
  // rest.
  return reports.substr(start, reports.find_first_not_of(digits, start) - start);
}

// From app_00_00_V0.0_CRCF8EA.hex this takes F8EA, stopping at the dot. The first _CRC counts, so
// the base name must not contain one.
std::string release_crc_of(const std::string& file_name) {
  return field_after(file_name, "_CRC", "0123456789ABCDEF");
}

std::string with_byte_word(const std::string& count) {
  return count + (count == "1" ? " byte" : " bytes");
}

}  // namespace

std::string app_size_words(const std::string& reports, const std::string& file_name) {
  const std::string app_size = field_after(reports, "app size:  ", "0123456789ABCDEF");
  // The size is printed in hexadecimal: 0404 becomes 1028, then 1,028. If the field is missing,
  // stoul throws on the placeholder.
  std::string bytes = std::to_string(std::stoul(app_size, nullptr, 16));
  // One comma is enough, as an app size is at most 0x10000, or 65,536.
  if (bytes.size() > 3) bytes.insert(bytes.size() - 3, ",");
  return "app size 0x" + app_size + " is " + with_byte_word(bytes) +
         " (the application and its CRC, stamped at 0xC8); CRC " +
         field_after(reports, "CRC: ", "0123456789ABCDEF") + " is the app CRC in the image, " +
         release_crc_of(file_name) + " the release CRC in the names\n";
}

std::string released_words(const std::string& reports, const std::string& file_name,
                           const std::string& folder) {
  // Cut at the last dot, because the version in the tag has one of its own:
  // app_00_00_V0.0_CRCF8EA.hex loses only .hex.
  const std::string base = file_name.substr(0, file_name.rfind('.'));
  return "released " + base + ": app CRC " + field_after(reports, "CRC: ", "0123456789ABCDEF") +
         " (in the image), release CRC " + release_crc_of(file_name) + " (in the names), " +
         with_byte_word(field_after(reports, "out code size  :  ", "0123456789,")) + ", in " +
         folder + "\n";
}

}  // namespace vellumtide::testing
