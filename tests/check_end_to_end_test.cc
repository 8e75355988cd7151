// The real vellumtide-check on files the real vellumtide wrote: ok lines and status 0 for a
// release, a BAD line and status 1 for a damaged copy, status 2 for a usage error, and nothing
// on standard error in any case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sanitizers.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

command_result run_checker(const fs::path& dir, const std::vector<std::string>& args) {
  return run_in_folder(dir, VELLUMTIDE_CHECK_TOOL, args);
}

TEST(CheckEndToEnd, ReleaseOfTheExampleAndADamagedCopy) {
  temp_folder folder;
  fs::copy_file(fs::path(VELLUMTIDE_SOURCE_DIR) / "examples" / "app.hex",
                folder.path() / "app.hex");
  ASSERT_EQ(run_tool(folder.path(), {"app", "32", "abcd", "fw\\app"}).status, 1);
  const std::string tag = "_01_02_V3.4_CRC96EE";
  const std::vector<std::string> files = {"fw\\app" + tag + ".h", "fw\\app" + tag + ".hex",
                                          "fw\\app_AP" + tag + ".hex", "fw\\app" + tag + ".bin"};
  check_release_files(folder.path(), files);

  std::string bin = read_file(folder.path() / files[3]);
  bin[0x20] = static_cast<char>(bin[0x20] ^ 0x40);
  write_file(folder.path() / ("copy" + tag + ".bin"), bin);
  const command_result r = run_checker(folder.path(), {files[0], "copy" + tag + ".bin", files[2]});
  EXPECT_EQ(r.status, 1);
  const std::string ok = ": ok (32,768 bytes, app size 0x0404, app CRC 9EC2, CRC 96EE)\n";
  const std::string bad =
      "copy" + tag + ".bin: BAD: app CRC 9EC2 at 0x0400, the bytes before it give ";
  EXPECT_EQ(r.console.substr(0, files[0].size() + ok.size() + bad.size()), files[0] + ok + bad);
  EXPECT_EQ(r.console.substr(r.console.size() - files[2].size() - ok.size()), files[2] + ok);
  EXPECT_EQ(r.errors, "");
}

// The files of one release are held to each other however their paths are spelt: a binary
// changed in its growth so that every CRC stays as it was passes alone, but not beside the
// header of its release, and neither is then to be believed.
TEST(CheckEndToEnd, FilesOfOneReleaseWhateverTheSpellingOfTheirPaths) {
  temp_folder folder;
  fs::copy_file(fs::path(VELLUMTIDE_SOURCE_DIR) / "examples" / "app.hex",
                folder.path() / "app.hex");
  ASSERT_EQ(run_tool(folder.path(), {"app", "32", "cd"}).status, 1);
  const std::string tag = "_01_02_V3.4_CRC96EE";
  const std::string bin = "app" + tag + ".bin";
  std::string bytes = read_file(folder.path() / bin);
  bytes[0x800] ^= 0x01;
  bytes[0x801] ^= 0x10;
  bytes[0x802] ^= 0x21;
  write_file(folder.path() / bin, bytes);
  EXPECT_EQ(run_checker(folder.path(), {bin}).status, 0);
  const command_result r = run_checker(folder.path(), {bin, "./app" + tag + ".h"});
  EXPECT_EQ(r.console, bin + ": BAD: differs at 0x0800 from ./app" + tag +
                           ".h of the same release\n./app" + tag +
                           ".h: BAD: differs at 0x0800 from " + bin + " of the same release\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "");
}

// A release.txt stands for the files it lists, named from its folder, beside other files; a
// listed file that is missing is BAD, and so is a release.txt that cannot be read.
TEST(CheckEndToEnd, ReleaseTxtListsTheFilesToCheck) {
  temp_folder folder;
  fs::create_directories(folder.path() / "out" / "deeper");
  fs::copy_file(fs::path(VELLUMTIDE_SOURCE_DIR) / "examples" / "app.hex",
                folder.path() / "app.hex");
  ASSERT_EQ(run_tool(folder.path(), {"app", "0", "bd", "out/deeper/app"}).status, 1);
  const std::string tag = "_01_02_V3.4_CRC11A6";
  write_file(folder.path() / "out" / "deeper" / "release.txt",
             "app" + tag + ".hex\napp" + tag + ".bin\n");
  write_file(folder.path() / "out" / "release.txt", "gone" + tag + ".bin\r\n");
  const std::string ok = ": ok (1,028 bytes, app size 0x0404, app CRC 9EC2, CRC 11A6)\n";
  const command_result r =
      run_checker(folder.path(), {"out/deeper/release.txt", "out/deeper/app" + tag + ".bin",
                                  "out/release.txt", "release.txt"});
  EXPECT_EQ(r.console, "out/deeper/app" + tag + ".hex" + ok + "out/deeper/app" + tag + ".bin" + ok +
                           "out/deeper/app" + tag + ".bin" + ok + "out/gone" + tag +
                           ".bin: BAD: cannot be opened: no such file\n"
                           "release.txt: BAD: cannot be opened: no such file\n");
  EXPECT_EQ(r.status, 1);
  const command_result alone = run_checker(folder.path() / "out" / "deeper", {"release.txt"});
  EXPECT_EQ(alone.console, "app" + tag + ".hex" + ok + "app" + tag + ".bin" + ok);
  EXPECT_EQ(alone.status, 0);
  write_file(folder.path() / "release.txt", "\n");
  EXPECT_EQ(run_checker(folder.path(), {"release.txt"}).console,
            "release.txt: BAD: lists no release file\n");
}

// The release of a NAME that ends in _AP: its expansion, named like a byte list of NAME without
// _AP, is an expansion by its first line, and the files check ok.
TEST(CheckEndToEnd, ReleaseOfANameEndingInAp) {
  temp_folder folder;
  fs::copy_file(fs::path(VELLUMTIDE_SOURCE_DIR) / "examples" / "app.hex",
                folder.path() / "app.hex");
  ASSERT_EQ(run_tool(folder.path(), {"app", "0", "cbad", "app_AP"}).status, 1);
  const std::string tag = "_01_02_V3.4_CRC11A6";
  check_release_files(folder.path(), {"app_AP" + tag + ".h", "app_AP" + tag + ".hex",
                                      "app_AP_AP" + tag + ".hex", "app_AP" + tag + ".bin"});
}

// What an unreadable or foreign file is, said as vellumtide-release says it of an input.
TEST(CheckEndToEnd, FilesThatAreNoReleaseFileSayWhatTheyAre) {
  temp_folder folder;
  const std::string tag = "_01_02_V3.4_CRC11A6";
  fs::create_directory(folder.path() / ("dir" + tag + ".bin"));
  write_file(folder.path() / ("elf" + tag + ".hex"), std::string("\x7F"
                                                                 "ELF\x01\x01\x01\0",
                                                                 8) +
                                                         std::string(600, '\0'));
  write_file(folder.path() / ("srec" + tag + ".hex"), "S00600004844521B\r\nS9030000FC\r\n");
  write_file(folder.path() / ("binary" + tag + ".h"), std::string("\x01\x02\x03\x00\xFF", 5));
  const command_result r = run_checker(
      folder.path(), {"dir" + tag + ".bin", "missing" + tag + ".bin", "elf" + tag + ".hex",
                      "srec" + tag + ".hex", "binary" + tag + ".h"});
  EXPECT_EQ(r.console, "dir" + tag +
                           ".bin: BAD: not a regular file\n"
                           "missing" +
                           tag +
                           ".bin: BAD: cannot be opened: no such file\n"
                           "elf" +
                           tag +
                           ".hex: BAD: is an ELF file, not Intel HEX text\n"
                           "srec" +
                           tag +
                           ".hex: BAD: holds Motorola S-records, not Intel HEX text\n"
                           "binary" +
                           tag + ".h: BAD: holds binary data, not a C header\n");
  EXPECT_EQ(r.status, 1);
}

// A file larger than any release is refused from its size: its bytes are never read into
// memory, which the checker's peak memory shows.
TEST(CheckEndToEnd, FileOverTheCapIsRefusedFromItsSize) {
#ifdef VELLUMTIDE_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory is no measure of the checker's";
#endif
  temp_folder folder;
  const std::string name = "big_00_00_V0.0_CRC0000.bin";
  write_file(folder.path() / name, "");
  fs::resize_file(folder.path() / name, 64u << 20);
  const command_result r = run_in_folder(
      folder.path(), "/usr/bin/time", {"-f", "%M", "-o", "peak.txt", VELLUMTIDE_CHECK_TOOL, name});
  EXPECT_EQ(r.console, name + ": BAD: more than 8 MiB, too large for a release file\n");
  EXPECT_EQ(r.status, 1);
  // time's last line is the figure, after a line on the status when it is not 0.
  std::string peak = read_file(folder.path() / "peak.txt");
  peak = peak.substr(0, peak.find_last_not_of('\n') + 1);
  const long peak_kib = std::stol(peak.substr(peak.find_last_of('\n') + 1));
  EXPECT_LT(peak_kib, 8 * 1024) << "KiB at the peak";
}

TEST(CheckEndToEnd, UsageErrorsAndHelp) {
  temp_folder folder;
  const command_result none = run_checker(folder.path(), {});
  EXPECT_EQ(none.status, 2);
  // A usage error is a diagnostic: on standard error, the usage with it; nothing on standard
  // output.
  EXPECT_EQ(none.console, "");
  EXPECT_EQ(none.errors.rfind("vellumtide-check: no file given\nusage: vellumtide-check", 0), 0u)
      << none.errors;
  const command_result unknown = run_checker(folder.path(), {"--verbose", "x.bin"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.console, "");
  EXPECT_EQ(unknown.errors.rfind("vellumtide-check: unknown option --verbose\nusage:", 0), 0u)
      << unknown.errors;
  const command_result help = run_checker(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("usage: vellumtide-check [--slot-size SIZE] [--json] [--] FILE...\n", 0), 0u)
      << help.console;
  const command_result version = run_checker(folder.path(), {"--version"});
  EXPECT_EQ(version.console, "vellumtide-check 1.8\n");
  EXPECT_EQ(version.status, 0);
  for (const char* size : {"0", "32X", "0x", "4294967296", "4194304K", "-1"}) {
    const command_result bad_size = run_checker(folder.path(), {"--slot-size", size, "x.bin"});
    EXPECT_EQ(bad_size.status, 2) << size;
    EXPECT_EQ(bad_size.console, "");
    EXPECT_EQ(bad_size.errors.rfind("vellumtide-check: --slot-size takes a size in bytes from 1 to "
                                    "4,294,967,295 (32768, 0x8000 or 32K), not '" +
                                        std::string(size) + "'\nusage:",
                                    0),
              0u)
        << bad_size.errors;
  }
  EXPECT_EQ(help.errors + version.errors, "");
}

}  // namespace
}  // namespace vellumtide::testing
