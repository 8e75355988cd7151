// vellumtide-release --window end to end: the real binary in a temporary folder releases one
// 64 KiB window of a file that holds data in several, each shape a real firmware file has
// (PIC18 configuration words at 0x300000, PIC32 boot flash beside program flash, windows named by
// type-02 segments), saying what it left out; the same input without --window is refused with
// the line that says what to do. Whole console and every release file compared: the release of a
// window holds exactly the bytes the tool itself writes for that window's data alone. And the
// bootloader's smallest image, which a release of any window must reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/hex_input.h"
#include "tests/small_release.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

// Each application holds data through 0xCF with a zero reserved field: a release the bootloader
// takes.
// An XC8 file for PIC18: the application in window 0, configuration words at 0x300000.
const std::vector<std::string> pic18_lines = {
    upper_address(0x0000), data_record(0x0000, application_bytes(0xD0)), upper_address(0x0030),
    data_record(0x0000, counting_bytes(8, 0xE0)), data_record(0x0008, counting_bytes(6, 0xE8))};
// An XC32 file for PIC32: program flash at 0x1D000000, boot flash at 0x1FC00000 in two pieces.
const std::vector<std::string> pic32_lines = {upper_address(0x1D00),
                                              data_record(0x0000, application_bytes(0xD0, 0x40)),
                                              upper_address(0x1FC0),
                                              data_record(0x0000, counting_bytes(16, 0x80)),
                                              data_record(0x0010, counting_bytes(0xB8, 0x90)),
                                              data_record(0x2FF0, counting_bytes(16, 0xA0))};
// Windows 1 and 2, named by type-02 segments.
const std::vector<std::string> segment_lines = {
    segment_address(0x1000), data_record(0x0000, application_bytes(0xD0, 0x10)),
    segment_address(0x2000), data_record(0x0100, counting_bytes(8, 0x20))};

std::string picked(const std::vector<std::string>& lines, const std::vector<size_t>& indexes) {
  std::vector<std::string> kept;
  for (size_t i : indexes) kept.push_back(lines[i]);
  return hex_file(kept);
}

class ReleaseWindow : public ::testing::Test {
 protected:
  fs::path dir() const { return folder_.path(); }
  command_result release(const std::vector<std::string>& args) {
    return run_in_folder(dir(), VELLUMTIDE_RELEASE_TOOL, args);
  }
  // What vellumtide itself writes for input, every file in the order it writes them, and what
  // it prints after its banner, in a folder of its own.
  std::vector<std::pair<std::string, std::string>> by_the_tool(const std::string& input,
                                                               std::string& reports) {
    temp_folder own;
    write_file(own.path() / "w.hex", input);
    const tool_result r = run_tool(own.path(), {"w", "0", "cbad", "app"});
    EXPECT_EQ(r.status, complete) << r.console;
    const std::string console = after_banner(r.console);
    const std::string create = "create file: ";
    reports = console.substr(0, console.find(create));
    std::vector<std::pair<std::string, std::string>> made;
    for (size_t at = 0; (at = console.find(create, at)) != std::string::npos;) {
      at += create.size();
      const std::string name = console.substr(at, console.find("  success!", at) - at);
      made.emplace_back(name, read_file(own.path() / name));
    }
    return made;
  }

 private:
  temp_folder folder_;
};

// The console of a complete release of made into out/: before, the tool's reports and the
// wrapper's own lines.
std::string release_console(const std::string& before, const std::string& reports,
                            const std::vector<std::pair<std::string, std::string>>& made) {
  std::string console = before + app_size_words(reports, made.front().first);
  for (const auto& file : made) console += created("out/" + file.first);
  for (const auto& file : made) console += "out/" + file.first + "\n";
  return console + released_words(reports, made.front().first, "out/");
}

TEST_F(ReleaseWindow, ReleasesOneWindowAndListsWhatItLeavesOut) {
  struct window_case {
    const char* shape;
    std::vector<std::string> lines;
    const char* window;
    std::vector<size_t> window_lines;  // the input of the same release with that window alone
    std::string left_out;
    std::string usage;  // the wrapper's line after the tool's reports
  };
  const window_case cases[] = {
      {"PIC18 application",
       pic18_lines,
       "0x0000",
       {0, 1},
       "left out       :  0x00300000..0x0030000D  (14 bytes, window 0x0030, input lines 4..5)\n",
       "slot usage     :  [                    ]   0.3 %  (208 of 65,532 bytes; 65,324 left)\n"},
      // The expansion starts with the input's own last type-04 line here, with the tool's own
      // record of the window in the other cases.
      {"PIC32 boot flash",
       pic32_lines,
       "0x1FC0",
       {2, 3, 4, 5},
       "left out       :  0x1D000000..0x1D0000CF  (208 bytes, window 0x1D00, input line 2)\n",
       "slot usage     :  [###                 ]  18.8 %  (12,288 of 65,532 bytes; 53,244 left)\n"},
      {"PIC32 program flash",
       pic32_lines,
       "0x1D00",
       {0, 1},
       "left out       :  0x1FC00000..0x1FC000C7  (200 bytes, window 0x1FC0, input lines 4..5)\n"
       "left out       :  0x1FC02FF0..0x1FC02FFF  (16 bytes, window 0x1FC0, input line 6)\n",
       "slot usage     :  [                    ]   0.3 %  (208 of 65,532 bytes; 65,324 left)\n"},
      {"segments",
       segment_lines,
       "0x0001",
       {0, 1},
       "left out       :  0x00020100..0x00020107  (8 bytes, window 0x0002, input line 4)\n",
       "slot usage     :  [                    ]   0.3 %  (208 of 65,532 bytes; 65,324 left)\n"},
      // Data from 0x0100 on: the bytes below it are zero, the reserved field among them.
      {"segments, upper-case and short",
       segment_lines,
       "0X2",
       {2, 3},
       "left out       :  0x00010000..0x000100CF  (208 bytes, window 0x0001, input line 2)\n",
       "slot usage     :  [                    ]   0.4 %  (264 of 65,532 bytes; 65,268 left)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    temp_folder folder;
    write_file(folder.path() / "in.hex", hex_file(c.lines));
    std::string reports;
    const auto expected = by_the_tool(picked(c.lines, c.window_lines), reports);
    ASSERT_EQ(expected.size(), 4u);
    const command_result r = run_in_folder(
        folder.path(), VELLUMTIDE_RELEASE_TOOL,
        {"--output-directory", "out", "--window", c.window, "in.hex", "0", "cbad", "app"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.console, release_console(c.left_out + reports + c.usage, reports, expected));
    std::vector<std::string> released;
    for (const auto& [name, bytes] : expected) {
      EXPECT_EQ(read_file(folder.path() / "out" / name), bytes) << name;
      released.push_back(name);
    }
    std::vector<std::string> names = released;
    names.push_back("release.json");
    names.push_back("release.txt");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(list_files(folder.path() / "out"), names);
    check_release_files(folder.path() / "out", released);
  }
}

// The application window's release is the release of the application alone, byte for byte:
// the same console after the line of what was left out, the same files. The configuration
// words' window alone is data the bootloader refuses: the run says so and DIR stays as it was.
TEST_F(ReleaseWindow, ApplicationWindowOfPic18IsTheReleaseOfTheApplicationAlone) {
  write_file(dir() / "pic18.hex", hex_file(pic18_lines));
  write_file(dir() / "alone.hex", picked(pic18_lines, {0, 1}));
  const command_result alone =
      release({"--output-directory", "out", "alone.hex", "0", "cbad", "app"});
  ASSERT_EQ(alone.status, 0) << alone.console;
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : list_files(dir() / "out")) {
    files.emplace_back(name, read_file(dir() / "out" / name));
  }
  fs::remove_all(dir() / "out");
  const command_result r =
      release({"--window=0x0000", "--output-directory", "out", "pic18.hex", "0", "cbad", "app"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.console,
      "left out       :  0x00300000..0x0030000D  (14 bytes, window 0x0030, input lines 4..5)\n" +
          alone.console);
  // release.json names another input, and what the window left out.
  for (const auto& [name, bytes] : files) {
    if (name != "release.json") {
      EXPECT_EQ(read_file(dir() / "out" / name), bytes) << name;
    }
  }
  EXPECT_EQ(list_files(dir() / "out").size(), files.size());
  EXPECT_NE(read_file(dir() / "out" / "release.json")
                .find("  \"left_out\": [\n    {\n      \"first\": \"0x00300000\",\n      \"last\": "
                      "\"0x0030000D\",\n      \"bytes\": 14,\n      \"window\": \"0x0030\",\n      "
                      "\"lines\": [\n        4,\n        5\n      ]\n    }\n  ],\n"),
            std::string::npos);

  const command_result configuration =
      release({"--window", "0x0030", "--output-directory", "cfg", "pic18.hex", "0", "cbad", "app"});
  EXPECT_EQ(configuration.status, 1);
  EXPECT_EQ(configuration.console,
            "left out       :  0x00000000..0x000000CF  (208 bytes, window 0x0000, input line 2)\n"
            "input code size:  14  [ 0.014K]\n\n app size:  0012 ;   CRC: 75EE\n \n"
            "out code size  :  18  [ 0.018K]\r\n\n");
  EXPECT_EQ(
      configuration.errors,
      "vellumtide-release: data ends at 0x000E, before 0xCC: app size 0x0012 is below 0xD0, "
      "the smallest the bootloader takes (VELLUMTIDE_APP_BAD_SIZE); lay the image out to hold "
      "its tag bytes at 0xC2..0xC5 and a zero reserved field at 0xC8..0xCB (see "
      "docs/firmware-layout.md)\n");
  EXPECT_FALSE(fs::exists(dir() / "cfg"));
}

// The bootloader takes an image whose data reaches the stamp's end, 0xCC, and no shorter one:
// data that ends inside the stamp leaves an app size of 0xCC..0xCF, below its smallest, 0xD0.
TEST(BootloaderRule, DataThatEndsBeforeTheStampsEndIsNoRelease) {
  for (size_t data_end = 0xC4; data_end <= 0xD0; ++data_end) {
    temp_folder folder;
    write_file(folder.path() / "app.hex",
               hex_file({upper_address(0), data_record(0, application_bytes(data_end))}));
    const command_result r = run_in_folder(folder.path(), VELLUMTIDE_RELEASE_TOOL,
                                           {"--output-directory", "out", "app.hex", "0", "bd"});
    const std::string label = "data ends at " + std::to_string(data_end);
    if (data_end >= 0xCC) {
      EXPECT_EQ(r.status, 0) << label << "\n" << r.console;
      EXPECT_TRUE(fs::exists(folder.path() / "out" / "release.txt")) << label;
      continue;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "vellumtide-release: data ends at 0x%04zX, before 0xCC: app size 0x%04zX is "
                  "below 0xD0, the smallest the bootloader takes (VELLUMTIDE_APP_BAD_SIZE); ",
                  data_end, data_end + 4);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_NE(r.errors.find(line), std::string::npos) << label << "\n" << r.errors;
    EXPECT_FALSE(fs::exists(folder.path() / "out")) << label;
  }
}

// A file of one window: --window of that window changes nothing; of another, nothing to release.
TEST_F(ReleaseWindow, FileOfOneWindow) {
  write_file(dir() / "one.hex", picked(pic18_lines, {0, 1}));
  const command_result plain = release({"--output-directory", "a", "one.hex", "0", "cbad", "x"});
  const command_result named =
      release({"--output-directory", "b", "--window", "0x0000", "one.hex", "0", "cbad", "x"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(plain.status, 0);
  std::string expected = plain.console;
  for (size_t at = 0; (at = expected.find("a/", at)) != std::string::npos; ++at) expected[at] = 'b';
  EXPECT_EQ(named.console, expected);
  for (const std::string& name : list_files(dir() / "a")) {
    EXPECT_EQ(read_file(dir() / "b" / name), read_file(dir() / "a" / name)) << name;
  }
  EXPECT_EQ(list_files(dir() / "b"), list_files(dir() / "a"));

  const command_result other =
      release({"--output-directory", "c", "--window", "0x0001", "one.hex", "0", "cbad", "x"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.console,
            "ERROR:  input file one.hex no data in window 0x0001; the input holds data in window "
            "0x0000  !\r\n\n");
  EXPECT_EQ(other.errors, "vellumtide-release: the release of one.hex failed\n");
  EXPECT_FALSE(fs::exists(dir() / "c"));
}

TEST_F(ReleaseWindow, WindowWithoutDataIsRefusedWithTheWindowsThatHoldData) {
  write_file(dir() / "pic18.hex", hex_file(pic18_lines));
  const command_result r =
      release({"--output-directory", "out", "--window", "0x0800", "pic18.hex", "0", "bd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "vellumtide-release: the release of pic18.hex failed\n");
  EXPECT_EQ(
      r.console,
      "ERROR:  input file pic18.hex no data in window 0x0800; the input holds data in windows "
      "0x0000 and 0x0030  !\r\n\n");
  EXPECT_FALSE(fs::exists(dir() / "out"));
}

// Without --window, data in a second window is refused as before, and one more line gives each
// window's data and what to do.
TEST_F(ReleaseWindow, SecondWindowRefusalSaysWhereTheDataIsAndWhatToDo) {
  const std::string merged =
      "; a bootloader and an application merged into one file are not one release: release the "
      "application before it is merged\n";
  const auto name_one = [](const char* window) {
    return "; to release one window, name it with --window (--window " + std::string(window) +
           " keeps the most data and lists what it leaves out)";
  };
  struct refusal_case {
    const char* shape;
    std::vector<std::string> lines;
    std::string refusal;
    std::string windows;
    std::string what_to_do;
  };
  const refusal_case cases[] = {
      {"PIC18", pic18_lines,
       "line 4: data in a second 64 KiB window (upper address 0x0030; the data before it is in "
       "0x0000)",
       "window 0x0000 (0x00000000..0x000000CF, 208 bytes) and window 0x0030 "
       "(0x00300000..0x0030000D, 14 bytes)",
       name_one("0x0000")},
      {"PIC32", pic32_lines,
       "line 4: data in a second 64 KiB window (upper address 0x1FC0; the data before it is in "
       "0x1D00)",
       "window 0x1D00 (0x1D000000..0x1D0000CF, 208 bytes) and window 0x1FC0 "
       "(0x1FC00000..0x1FC02FFF, 216 bytes)",
       name_one("0x1FC0")},
      {"three windows, by segments",
       [] {
         std::vector<std::string> lines = segment_lines;
         lines.push_back(segment_address(0x0000));
         lines.push_back(data_record(0x0000, counting_bytes(1)));
         return lines;
       }(),
       "line 4: data in a second 64 KiB window (segment 0x2000 names 0x0002; the data before it "
       "is in 0x0001)",
       "window 0x0000 (0x00000000..0x00000000, 1 byte), window 0x0001 (0x00010000..0x000100CF, "
       "208 bytes) and window 0x0002 (0x00020100..0x00020107, 8 bytes)",
       name_one("0x0001")},
      // A program larger than one window: --window would cut it.
      {"a program across a window's end",
       {data_record(0xFFF0, counting_bytes(16)), upper_address(0x0001),
        data_record(0x0000, counting_bytes(16, 0x10))},
       "line 3: data in a second 64 KiB window (upper address 0x0001; the data before it is in "
       "0x0000)",
       "window 0x0000 (0x0000FFF0..0x0000FFFF, 16 bytes) and window 0x0001 "
       "(0x00010000..0x0001000F, 16 bytes)",
       "; its data runs on from window 0x0000 into window 0x0001, as a program larger than "
       "64 KiB does, and a release carries one window: --window would release a part of it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    write_file(dir() / "in.hex", hex_file(c.lines));
    const command_result r = release({"--output-directory", "out", "in.hex", "0", "bd"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "ERROR:  input file in.hex " + c.refusal + "  !\r\n\n");
    EXPECT_EQ(r.errors,
              "vellumtide-release: the release of in.hex failed\n"
              "vellumtide-release: the input holds data in " +
                  c.windows + c.what_to_do + merged);
    EXPECT_FALSE(fs::exists(dir() / "out"));
  }
}

TEST_F(ReleaseWindow, WindowMustBeWhatATypeFourRecordHolds) {
  write_file(dir() / "pic18.hex", hex_file(pic18_lines));
  const std::string usage_start = "usage: vellumtide-release ";
  for (const char* bad : {"0x10000", "0x00300000", "10000", "0x", "0xG0", "", "0x0030 ", "-1"}) {
    const command_result r = release({"--window", bad, "pic18.hex", "0", "bd"});
    EXPECT_EQ(r.status, 1) << bad;
    const std::string reason =
        "vellumtide-release: --window takes a window as a type-04 record names it, 0x0000 to "
        "0xFFFF (0x0030 for data at 0x00300000), not '" +
        std::string(bad) + "'\n";
    EXPECT_EQ(r.console, "") << bad;
    EXPECT_EQ(r.errors.substr(0, reason.size() + usage_start.size()), reason + usage_start) << bad;
  }
  const command_result missing = release({"pic18.hex", "0", "bd", "--window"});
  EXPECT_EQ(missing.errors.rfind(
                "vellumtide-release: --window needs a window, such as 0x0000\n" + usage_start, 0),
            0u)
      << missing.errors;
  EXPECT_EQ(list_files(dir()), std::vector<std::string>{"pic18.hex"});
}

}  // namespace
}  // namespace vellumtide::testing
