// The real vellumtide-check on files the real vellumtide wrote: ok lines and status 0 for a
// release, a BAD line and status 1 for a damaged copy, status 2 for a usage error, and nothing
// on standard error in any case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
