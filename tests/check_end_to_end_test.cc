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
  fs::copy_file(fs::path(VELLUMTIDE_SOURCE_DIR) / "examples" / "app.hex", folder.path() / "app.hex");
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
  const std::string ok = ": ok (32768 bytes, app size 0x0404, app CRC 9EC2, CRC 96EE)\n";
  const std::string bad = "copy" + tag + ".bin: BAD: app CRC 9EC2 at 0x0400, the bytes before it give ";
  EXPECT_EQ(r.console.substr(0, files[0].size() + ok.size() + bad.size()), files[0] + ok + bad);
  EXPECT_EQ(r.console.substr(r.console.size() - files[2].size() - ok.size()), files[2] + ok);
  EXPECT_EQ(r.errors, "");
}

// The files of one release are held to each other however their paths are spelt: a binary that
// gained a zero byte at its front passes alone, but not beside the header of its release.
TEST(CheckEndToEnd, FilesOfOneReleaseWhateverTheSpellingOfTheirPaths) {
  temp_folder folder;
  write_file(folder.path() / "app.hex",
             ":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n");
  ASSERT_EQ(run_tool(folder.path(), {"app", "0", "cd"}).status, 1);
  const std::string tag = "_00_00_V0.0_CRCF8EA";
  const std::string bin = "app" + tag + ".bin";
  write_file(folder.path() / bin, std::string(1, '\0') + read_file(folder.path() / bin));
  const command_result r = run_checker(folder.path(), {bin, "./app" + tag + ".h"});
  EXPECT_EQ(r.console, bin + ": BAD: holds 21 bytes, ./app" + tag +
                           ".h of the same release holds 20\n./app" + tag +
                           ".h: ok (20 bytes, app size 0x0014, app CRC 513D, no length stamp: the "
                           "file ends before 0xCC, tag bytes past the end of the file, CRC F8EA)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "");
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
  EXPECT_EQ(none.console.rfind("vellumtide-check: no file given\nusage: vellumtide-check", 0), 0u)
      << none.console;
  const command_result unknown = run_checker(folder.path(), {"--verbose", "x.bin"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.console.rfind("vellumtide-check: unknown option --verbose\nusage:", 0), 0u)
      << unknown.console;
  const command_result help = run_checker(folder.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("usage: vellumtide-check [--] FILE...\n", 0), 0u) << help.console;
  EXPECT_EQ(none.errors + unknown.errors + help.errors, "");
}

}  // namespace
}  // namespace vellumtide::testing
