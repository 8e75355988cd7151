// What differs when vellumtide.exe runs on Windows (here under Wine): a backslash in a name is a
// folder separator, for the release files as for the input; file names ignore case; a folder
// cannot be opened as the input. The C array keeps the name after the last backslash, as on
// every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/small_release.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

TEST(Windows, BackslashInTheBaseNameIsAFolder) {
  struct base_case {
    std::string base;    // as given on the command line, and as the console repeats it
    std::string folder;  // where the files land
    std::string stem;    // what the file names start with in that folder
  };
  const base_case cases[] = {
      {"fw\\app", "fw", "app"},
      {"fw\\rel\\app", "fw/rel", "app"},
      {"fw\\", "fw", ""},
  };
  for (const auto& c : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    fs::create_directories(folder.path() / c.folder);
    const tool_result r = run_tool(folder.path(), {"app", "0", "cad", c.base});
    EXPECT_EQ(r.status, complete) << c.base;
    EXPECT_EQ(after_banner(r.console), small_reports + created(c.base + small_tag + ".h") +
                                           created(c.base + "_AP" + small_tag + ".hex") +
                                           created(c.base + small_tag + ".bin"))
        << c.base;
    const fs::path out = folder.path() / c.folder;
    EXPECT_EQ(list_files(out),
              (std::vector<std::string>{c.stem + small_tag + ".bin", c.stem + small_tag + ".h",
                                        c.stem + "_AP" + small_tag + ".hex"}))
        << c.base;
    EXPECT_EQ(read_file(out / (c.stem + small_tag + ".h")), small_header(c.stem)) << c.base;
    EXPECT_EQ(read_file(out / (c.stem + small_tag + ".bin")), small_binary) << c.base;
    // vellumtide-check.exe takes the names as the tool wrote them, backslashes and all.
    check_release_files(folder.path(),
                        {c.base + small_tag + ".h", c.base + "_AP" + small_tag + ".hex",
                         c.base + small_tag + ".bin"},
                        small_release_refused);
    // Nothing beside the input at the top: no file whose name holds a backslash.
    EXPECT_EQ(list_files(folder.path()), (std::vector<std::string>{"app.hex", "fw"})) << c.base;
  }
}

TEST(Windows, BackslashFolderThatDoesNotExistFailsTheWriter) {
  const std::pair<const char*, std::string> cases[] = {
      {"c", "create file: missing\\app" + small_tag + ".h  fail!\r\n\n"},
      {"b", "create file: missing\\app" + small_tag + ".hex fail!\r\n\n"},
      {"d", "create file: missing\\app" + small_tag + ".bin  fail!\r\n\n"},
  };
  for (const auto& [type, line] : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    const tool_result r = run_tool(folder.path(), {"app", "0", type, "missing\\app"});
    EXPECT_EQ(r.status, failed) << type;
    EXPECT_EQ(after_banner(r.console), small_reports + line) << type;
    EXPECT_EQ(list_files(folder.path()), std::vector<std::string>{"app.hex"}) << type;
  }
}

TEST(Windows, InputNameWithBackslashAndAnyCase) {
  struct input_case {
    std::string input;  // argument 1, also the base name
    std::string folder;
    std::string stem;
  };
  const input_case cases[] = {
      {"in\\app", "in", "app"},  // the input and, through the base name, the release in in/
      {"APP", ".", "APP"},       // finds app.hex; the release is named as the argument is written
      {"In\\App", "in", "App"},
  };
  for (const auto& c : cases) {
    temp_folder folder;
    fs::create_directory(folder.path() / "in");
    write_file(folder.path() / (c.folder == "." ? "app.hex" : "in/app.hex"), small_input);
    const tool_result r = run_tool(folder.path(), {c.input, "0", "d"});
    EXPECT_EQ(r.status, complete) << c.input;
    EXPECT_EQ(after_banner(r.console), small_reports + created(c.input + small_tag + ".bin"))
        << c.input;
    EXPECT_EQ(read_file(folder.path() / c.folder / (c.stem + small_tag + ".bin")), small_binary)
        << c.input;
  }
}

TEST(Windows, FolderAsInputCannotBeOpened) {
  temp_folder folder;
  fs::create_directory(folder.path() / "app.hex");
  const tool_result r = run_tool(folder.path(), {"app", "0", "d"});
  EXPECT_EQ(r.status, failed);
  EXPECT_EQ(after_banner(r.console), "open file: app.hex  fail!\r\n\n");
  EXPECT_EQ(list_files(folder.path()), std::vector<std::string>{"app.hex"});
}

}  // namespace
}  // namespace vellumtide::testing
