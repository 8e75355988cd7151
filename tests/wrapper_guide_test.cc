// vellumtide-release as a newcomer meets it, end to end: what its own lines say about a release
// (the size lines in words, what OUT_SIZE asked for, the line that names the release), where
// each line goes (the tool's and the release's on standard output, the diagnostics on standard
// error), the input names it helps with, the C identifier a header's array needs, and the
// system's reason for a file it cannot write. Standard output and standard error are captured
// apart and compared whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/hex_input.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

constexpr int complete = 0;
constexpr int failed = 1;

class WrapperGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir() / "app.hex",
               hex_file({upper_address(0x0000), data_record(0x0000, application_bytes(0xD0))}));
  }
  fs::path dir() const { return folder_.path(); }
  command_result release(const std::vector<std::string>& args) {
    return run_in_folder(dir(), VELLUMTIDE_RELEASE_TOOL, args);
  }
  // What the tool says of app.hex with out_size, after its banner, up to its first file line.
  std::string tool_reports(const std::string& out_size) {
    temp_folder own;
    fs::copy_file(dir() / "app.hex", own.path() / "app.hex");
    const tool_result r = run_tool(own.path(), {"app", out_size, "d", "app"});
    const std::string console = after_banner(r.console);
    return console.substr(0, console.find("create file: "));
  }
  std::string usage_text() {
    const command_result help = release({"--help"});
    return help.console;
  }

 private:
  temp_folder folder_;
};

// The lines of a complete release: the tool's, the slot's usage, the sizes in words, what
// OUT_SIZE asked for, the file lines and the list, and the line that names the release.
TEST_F(WrapperGuide, ReleaseSaysWhatOutSizeAskedForAndEndsWithTheLineThatNamesIt) {
  struct out_size_case {
    const char* out_size;
    const char* line;  // what OUT_SIZE asked for; none for 0
  };
  const out_size_case cases[] = {
      {"128", "OUT_SIZE 128: the next multiple of 28 KiB blocks; 1 to 100 is a minimum in KiB\n"},
      {"101", "OUT_SIZE 101: the next multiple of 1 KiB blocks; 1 to 100 is a minimum in KiB\n"},
      {"64", "OUT_SIZE 64: at least 64 KiB; above 100 it is a block size, OUT_SIZE - 100 KiB\n"},
      {"1", "OUT_SIZE 1: at least 1 KiB; above 100 it is a block size, OUT_SIZE - 100 KiB\n"},
      {"-3",
       "OUT_SIZE -3: the actual size, as 0 gives; 1 to 100 is a minimum in KiB, above 100 a "
       "block size of OUT_SIZE - 100 KiB\n"},
      {"0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out_size);
    const std::string reports = tool_reports(c.out_size);
    fs::remove_all(dir() / "out");
    const command_result r = release({"--output-directory", "out", "app.hex", c.out_size, "d"});
    ASSERT_EQ(r.status, complete) << r.console << r.errors;
    ASSERT_EQ(list_files(dir() / "out").size(), 3u);  // the file, release.json, release.txt
    const std::string file = list_files(dir() / "out")[0];
    const std::string slot =
        "slot usage     :  [                    ]   0.3 %  (208 of 65,532 bytes; 65,324 left)\n";
    EXPECT_EQ(r.console, reports + slot + app_size_words(reports, file) + c.line +
                             "create file: out/" + file + "  success!\r\n\n" + "out/" + file +
                             "\n" + released_words(reports, file, "out/"));
    EXPECT_EQ(r.errors, "");
  }
}

TEST_F(WrapperGuide, SizeLinesInWordsAndTheLastLineAsWritten) {
  const command_result r = release({"--output-directory", "out/", "app.hex", "128", "d", "fw"});
  ASSERT_EQ(r.status, complete) << r.errors;
  const std::string console = r.console;
  const auto line_starting = [&console](const std::string& start) {
    const size_t at = console.find("\n" + start);
    return at == std::string::npos ? std::string()
                                   : console.substr(at + 1, console.find('\n', at + 1) - at);
  };
  // Worked out by hand: 0xD0 bytes of data, the stamp and the CRC word, grown to one block of 28
  // KiB.
  const std::string name = list_files(dir() / "out")[0];
  const std::string crc = name.substr(name.find("_CRC") + 4, 4);
  EXPECT_EQ(line_starting("app size 0x"),
            "app size 0x00D4 is 212 bytes (the application and its CRC, stamped at 0xC8); CRC " +
                console.substr(console.find("CRC: ") + 5, 4) + " is the app CRC in the image, " +
                crc + " the release CRC in the names\n");
  EXPECT_EQ(line_starting("released "), "released fw_C2_C3_V196.197_CRC" + crc + ": app CRC " +
                                            console.substr(console.find("CRC: ") + 5, 4) +
                                            " (in the image), release CRC " + crc +
                                            " (in the names), 28,672 bytes, in out/\n");
  EXPECT_EQ(console.substr(console.size() - line_starting("released ").size()),
            line_starting("released "));
  // A dry run says what it would release, and releases nothing.
  const command_result dry =
      release({"--dry-run", "--output-directory", "dry", "app.hex", "128", "d", "fw"});
  EXPECT_EQ(dry.status, complete);
  EXPECT_EQ(dry.console.substr(dry.console.rfind("would release ")),
            "would release fw_C2_C3_V196.197_CRC" + crc + ": app CRC " +
                console.substr(console.find("CRC: ") + 5, 4) + " (in the image), release CRC " +
                crc + " (in the names), 28,672 bytes, in dry/\n");
  EXPECT_FALSE(fs::exists(dir() / "dry"));
}

// A failed run: the tool's lines on standard output, the wrapper's diagnostics on standard error.
TEST_F(WrapperGuide, DiagnosticsGoToStandardErrorTheToolsLinesToStandardOutput) {
  const command_result missing = release({"--output-directory", "out", "gone.hex", "0", "d"});
  EXPECT_EQ(missing.status, failed);
  EXPECT_EQ(missing.console, "open file: gone.hex  fail!\r\n\n");
  EXPECT_EQ(missing.errors,
            "vellumtide-release: the release of gone.hex failed\n"
            "vellumtide-release: gone.hex cannot be opened: no such file\n");
  const command_result usage = release({"app.hex", "0"});
  EXPECT_EQ(usage.status, failed);
  EXPECT_EQ(usage.console, "");
  EXPECT_EQ(usage.errors,
            "vellumtide-release: INPUT.hex, OUT_SIZE and TYPES are needed, and NAME may follow\n" +
                usage_text());
  const command_result help = release({"--help"});
  EXPECT_EQ(help.status, complete);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.console.rfind("usage: vellumtide-release ", 0), 0u);
}

// The names a newcomer gives: the tool's habit of an input without .hex, .HEX in capitals, a
// NAME with .hex, a NAME that is no C identifier with a C header.
TEST_F(WrapperGuide, InputAndNameMistakesAreRefusedWithTheFix) {
  fs::copy_file(dir() / "app.hex", dir() / "UP.HEX");
  struct refusal_case {
    std::vector<std::string> args;
    std::string reason;
  };
  const refusal_case cases[] = {
      {{"app", "0", "bd", "app"},
       "there is no app, but app.hex is beside it: give the input's whole name, app.hex "
       "(vellumtide adds .hex to its input's name, vellumtide-release does not)"},
      {{"app", "0", "bd"},
       "there is no app, but app.hex is beside it: give the input's whole name, app.hex "
       "(vellumtide adds .hex to its input's name, vellumtide-release does not)"},
      {{"nothing", "0", "bd"}, "the input nothing does not end in .hex, so NAME must be given"},
      {{"app.hex", "0", "bd", "app.hex"},
       "NAME 'app.hex' ends in .hex, which would stand inside every release file's name "
       "(app.hex_TAG.bin); give NAME without it: 'app'"},
      {{"app.hex", "0", "d", "fw.HEX"},
       "NAME 'fw.HEX' ends in .HEX, which would stand inside every release file's name "
       "(fw.HEX_TAG.bin); give NAME without it: 'fw'"},
      {{"app.hex", "0", "cb", "my app"},
       "NAME 'my app' gives the C header the array name 'my app', which holds ' ' at position "
       "3: a C identifier holds only letters, digits and _; give a NAME that is a C "
       "identifier, or leave c out of TYPES"},
      {{"app.hex", "0", "c", "my-app"},
       "NAME 'my-app' gives the C header the array name 'my-app', which holds '-' at position "
       "3: a C identifier holds only letters, digits and _; give a NAME that is a C "
       "identifier, or leave c out of TYPES"},
      {{"app.hex", "0", "c", "9lives"},
       "NAME '9lives' gives the C header the array name '9lives', which holds '9' at position "
       "1: a C identifier cannot start with a digit; give a NAME that is a C identifier, or "
       "leave c out of TYPES"},
      {{"app.hex", "0", "c", "int"},
       "NAME 'int' gives the C header the array name 'int', which is the C keyword int; give a "
       "NAME that is a C identifier, or leave c out of TYPES"},
      {{"app.hex", "0", "c", "fw\xC3\xA9"},
       "NAME 'fw\xC3\xA9' gives the C header the array name 'fw\xC3\xA9', which holds "
       "'\xC3\xA9' at position 3: a C identifier holds only letters, digits and _; give a NAME "
       "that is a C identifier, or leave c out of TYPES"},
      // The array name is the part after the last backslash, the header format's rule.
      {{"app.hex", "0", "c", "v2\\my-app"},
       "NAME 'v2\\my-app' gives the C header the array name 'my-app', which holds '-' at "
       "position 3: a C identifier holds only letters, digits and _; give a NAME that is a C "
       "identifier, or leave c out of TYPES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[3 < c.args.size() ? 3 : 0]);
    const command_result r = release(c.args);
    EXPECT_EQ(r.status, failed);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.errors, "vellumtide-release: " + c.reason + "\n" + usage_text());
  }
  EXPECT_EQ(list_files(dir()), (std::vector<std::string>{"UP.HEX", "app.hex"}));

  // Without c in TYPES, any NAME that is a file name; .HEX in any case names the release.
  EXPECT_EQ(release({"--output-directory", "hy", "app.hex", "0", "d", "my-app"}).status, complete);
  const command_result upper = release({"UP.HEX", "0", "d"});
  EXPECT_EQ(upper.status, complete) << upper.errors;
  ASSERT_TRUE(fs::exists(dir() / "UP-release" / "release.txt"));
  EXPECT_EQ(read_file(dir() / "UP-release" / "release.txt").rfind("UP_C2_C3_V196.197_CRC", 0), 0u);
}

// A file that cannot be written is named with the system's reason.
TEST_F(WrapperGuide, FailedWritesNameTheSystemsReason) {
  // A folder under the release name: the rename over it fails.
  const command_result first =
      release({"--dry-run", "--output-directory", "out", "app.hex", "0", "d"});
  const std::string listed =
      first.console.substr(first.console.find("would create file: out/") + 23);
  const std::string file = listed.substr(0, listed.find('\r'));
  fs::create_directories(dir() / "out" / file);
  const command_result renamed = release({"--output-directory", "out", "app.hex", "0", "d"});
  EXPECT_EQ(renamed.status, failed);
  EXPECT_NE(renamed.console.find("\ncreate file: out/" + file + "  fail!\r\n\n"), std::string::npos)
      << renamed.console;
  EXPECT_EQ(renamed.errors,
            "vellumtide-release: the release of app.hex failed: cannot rename its "
            "temporary file to out/" +
                file + ": Is a directory\n");

  // A folder the run may not write into. Root passes every permission check, so as root the
  // run goes without the two capabilities that let it; it stays the owner of the input and the
  // folders, whatever the umask made of their modes or of the folders above them.
  fs::create_directories(dir() / "ro");
  fs::permissions(dir() / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::string program =
      geteuid() == 0
          ? std::string("setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search ") +
                VELLUMTIDE_RELEASE_TOOL
          : std::string(VELLUMTIDE_RELEASE_TOOL);
  const command_result denied =
      run_in_folder(dir(), program, {"--output-directory", "ro", "app.hex", "0", "bd"});
  fs::permissions(dir() / "ro", fs::perms::owner_all);
  EXPECT_EQ(denied.status, failed);
  EXPECT_NE(denied.console.find("create file: ro/" + file.substr(0, file.size() - 4) +
                                ".hex fail!\r\n\n"),
            std::string::npos)
      << denied.console;
  EXPECT_EQ(denied.errors, "vellumtide-release: the release of app.hex failed: cannot create ro/" +
                               file.substr(0, file.size() - 4) + ".hex: Permission denied\n");
}

}  // namespace
}  // namespace vellumtide::testing
