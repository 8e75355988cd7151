// vellumtide-release's advice after a refusal, end to end: the real binary in a temporary folder,
// each shape a real firmware file has (a linker's trailing type-04 record, a Universal Hex,
// vectors at the top of the window, records that give one address two values, an OUT_SIZE too
// large), the whole console compared; the terms of a CMake build and the page of an install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hex_input.h"
#include "tests/small_release.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

// The wrapper's own lines go to standard error, the tool's to standard output.
const std::string failed = "vellumtide-release: the release of in.hex failed\n";

// Runs the release program in a temporary folder of its own and hands back status, console and
// diagnostics to compare. GoogleTest builds a new fixture for each test, so no test sees another's
// files, but the runs within a test share the folder: in.hex holds the input of the latest run,
// and whatever a successful run wrote stays there. The order of steps in a test therefore matters.
class ReleaseAdvice : public ::testing::Test {
 protected:
  fs::path dir() const { return folder_.path(); }
  // Rewrites in.hex on each call, so a direct run_tool after it reads the same input. The
  // arguments must still name in.hex themselves; relative paths such as out resolve inside the
  // folder.
  command_result release(const std::string& input, const std::vector<std::string>& args) {
    write_file(dir() / "in.hex", input);
    return run_in_folder(dir(), VELLUMTIDE_RELEASE_TOOL, args);
  }
  command_result release_of(const std::string& input, const std::string& out_size = "0") {
    return release(input, {"--output-directory", "out", "in.hex", out_size, "bd"});
  }

 private:
  temp_folder folder_;
};

// Takes the advice at its word: two refused runs differ only in how they spell the option,
// --window or WINDOW, and a third run passes the window they name and must succeed.
TEST_F(ReleaseAdvice, TrailingTypeFourRecordNamesTheWindowThatReleasesIt) {
  const std::string input =
      hex_file({data_record(0, application_bytes(0xD0)), upper_address(0x0081)});
  const std::string refusal =
      "ERROR:  input file in.hex line 2: extended linear address 0x0081 after the data names "
      "another window than the data's (0x0000)  !\r\n\n";
  const std::string advice =
      "line 2's type-04 record names window 0x0081 and no data follows it: the data is all in "
      "window 0x0000, and ";
  const command_result r = release_of(input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, refusal);
  EXPECT_EQ(r.errors, failed + "vellumtide-release: " + advice +
                          "--window 0x0000 releases it, leaving that record out\n");
  // Has to be asked before the windowed run below, which releases into out.
  EXPECT_FALSE(fs::exists(dir() / "out"));
  const command_result cmake =
      release(input, {"--hints", "cmake", "--output-directory", "out", "in.hex", "0", "bd"});
  EXPECT_EQ(cmake.console, refusal);
  EXPECT_EQ(cmake.errors, failed + "vellumtide-release: " + advice +
                              "WINDOW 0x0000 releases it, leaving that record out\n");
  // What the advice says holds.
  const command_result windowed =
      release(input, {"--window", "0x0000", "--output-directory", "out", "in.hex", "0", "bd"});
  EXPECT_EQ(windowed.status, 0) << windowed.console;
}

TEST_F(ReleaseAdvice, UniversalHexIsToldToReleaseOneBoardsFile) {
  const command_result r =
      release_of(hex_file({upper_address(0), record(0x0A, 0, {0x99, 0x00, 0xC0, 0xDE}),
                           data_record(0, application_bytes(0xD0))}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            "ERROR:  input file in.hex line 2: record type 0A is not one of 00 to 05  !\r\n\n");
  EXPECT_EQ(r.errors,
            failed +
                "vellumtide-release: in.hex is a Universal Hex, the files of several boards in "
                "one, each board's block started by a type-0A record: release one board's own "
                "Intel HEX file\n");
  // Another unknown type is no Universal Hex.
  const command_result other = release_of(hex_file({record(0x0B, 0, {1})}));
  EXPECT_EQ(other.console,
            "ERROR:  input file in.hex line 1: record type 0B is not one of 00 to 05  !\r\n\n");
  // Just the failure line: type 0B is refused in the same words as 0A but gets no advice.
  EXPECT_EQ(other.errors, failed);
}

// Both inputs end at 0x10000 and draw the same error, since 4 bytes of CRC word make 0x10004. Only
// the count of data bytes tells them apart: 240 would fit if placed lower, 65,536 would not fit
// anywhere.
TEST_F(ReleaseAdvice, DataAtTheTopOfTheWindowIsAMatterOfPlacement) {
  const std::string tool_lines =
      "ERROR:  data ends at 0x10000: app size 0x10004 is more than the 0x10000 bytes of the "
      "image  !\r\n\n";
  // 208 bytes from 0x0000 and 32 from 0xFFE0 make the 240 of the console; the gap between them is
  // not counted there, though the image has to span it.
  const command_result vectors = release_of(
      hex_file({data_record(0, application_bytes(0xD0)), data_record(0xFFE0, counting_bytes(32))}));
  EXPECT_EQ(vectors.status, 1);
  EXPECT_EQ(vectors.console, "input code size:  240  [ 0.234K]\n" + tool_lines);
  EXPECT_EQ(vectors.errors,
            failed +
                "vellumtide-release: data reaches 0xFFFF, at the top of the window, where the "
                "CRC word must follow the image: its 240 bytes would fit, but the image runs "
                "from 0x0000 to its highest byte and must end by 0xFFFC; place nothing above it "
                "(interrupt vectors at the top of memory cannot be part of a release; see "
                "docs/firmware-layout.md)\n");
  // An image that fills the window is too large, wherever its bytes are.
  const std::vector<uint8_t> window = application_bytes(0x10000);
  std::vector<std::string> whole;
  // A record's length field is one byte, so the window is cut into 512 records of 0x80 bytes, the
  // last at 0xFF80. All addresses fit the 16-bit field, and no type-04 record is needed.
  for (unsigned at = 0; at < 0x10000; at += 0x80) {
    whole.push_back(
        data_record(at, std::vector<uint8_t>(window.begin() + at, window.begin() + at + 0x80)));
  }
  const command_result full = release_of(hex_file(whole));
  EXPECT_EQ(full.console, "input code size:  65,536  [64.000K]\n" + tool_lines);
  EXPECT_EQ(full.errors,
            failed +
                "vellumtide-release: the image takes 65,540 bytes with its CRC word, more than "
                "the 65,536 of one window: release at most 65,532 bytes of data, ending by "
                "0xFFFC\n");
}

// out_size counts units of 1024 bytes: 65 * 1024 = 66,560, just over the 65,536 of the image.
TEST_F(ReleaseAdvice, OutSizeRefusalGroupsThousandsAsTheReleaseConsoleDoes) {
  const std::string input = hex_file({data_record(0, application_bytes(0xD0))});
  const command_result r = release_of(input, "65");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            "input code size:  208  [ 0.203K]\nERROR:  out_size 65 asks for 66,560 bytes, more "
            "than the 65,536 bytes of the image  !\r\n\n");
  EXPECT_EQ(r.errors, failed);
  // The tool's own console stays as it is.
  const tool_result tool = run_tool(dir(), {"in", "65", "bd"});
  EXPECT_EQ(after_banner(tool.console),
            "input code size:  208  [ 0.203K]\nERROR:  out_size 65 asks for 66560 bytes, more "
            "than the 65536 bytes of the image  !\r\n\n");
}

// The refusal names the first address in conflict and the two lines that disagree on it, then the
// number of bytes concerned. Line numbers count type-04 records too.
TEST_F(ReleaseAdvice, RecordsThatGiveOneAddressTwoValuesAreRefused) {
  const std::vector<uint8_t> app = application_bytes(0xD0);
  std::vector<uint8_t> changed = app;
  // Flipping all bits guarantees a different value at 0x25 and leaves the other bytes equal, so
  // exactly one byte conflicts.
  changed[0x25] ^= 0xFF;
  struct conflict_case {
    const char* shape;
    std::vector<std::string> lines;
    std::vector<std::string> options;
    std::string line;
  };
  const conflict_case cases[] = {
      {"a short record over a long one",
       {data_record(0, app), data_record(0x10, {1, 2, 3, 4})},
       {},
       "input lines 1 and 2 give 0x00000010 two different values (4 bytes are given two in all)"},
      {"a long record over a short one",
       {data_record(0x20, counting_bytes(16, 0x20)), data_record(0, changed),
        data_record(0x20, counting_bytes(16, 0x20))},
       {},
       "input lines 1 and 2 give 0x00000025 two different values (1 byte is given two in all)"},
      {"in a selected window",
       {upper_address(0x0030), data_record(0, app), data_record(0x10, {0x10, 0x11, 9}),
        upper_address(0x0000), data_record(0x10, {1})},
       {"--window", "0x0030"},
       "input lines 2 and 3 give 0x00300012 two different values (1 byte is given two in all)"},
  };
  for (const conflict_case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<std::string> args = c.options;
    for (const char* arg : {"--output-directory", "out", "in.hex", "0", "bd"}) args.push_back(arg);
    const command_result r = release(hex_file(c.lines), args);
    EXPECT_EQ(r.status, 1);
    const std::string end =
        "vellumtide-release: " + c.line +
        ": readers differ on which value such a file holds; have the build give each address "
        "one value\n";
    // Compared whole, so the usual failure line must be absent here.
    EXPECT_EQ(r.errors, end) << r.console;
    EXPECT_FALSE(fs::exists(dir() / "out"));
    // The tool keeps its rule: the later value.
    if (c.options.empty()) {
      // Skipped for the case with options, because this run passes no window.
      const tool_result tool = run_tool(dir(), {"in", "0", "d"});
      EXPECT_EQ(tool.status, complete) << tool.console;
    }
  }
  // The same values again are one value.
  const command_result equal = release_of(hex_file(
      {data_record(0, app), data_record(0x10, counting_bytes(4, 0x10)), data_record(0, app)}));
  EXPECT_EQ(equal.status, 0) << equal.console;
}

TEST_F(ReleaseAdvice, WindowIsOneToFourDigitsWithOrWithoutPrefix) {
  // Data in two windows makes the choice matter: 208 bytes in 0x0000 against 2 in 0x0030, so a
  // misread window would change the console.
  const std::string input = hex_file(
      {data_record(0, application_bytes(0xD0)), upper_address(0x0030), data_record(0, {1, 2})});
  // Uses EXPECT because ASSERT cannot be used in a lambda that returns a value.
  const auto console_of = [&](const std::string& window) {
    const command_result r = release(
        input, {"--dry-run", "--window", window, "--output-directory", "out", "in.hex", "0", "bd"});
    EXPECT_EQ(r.status, 0) << window << ": " << r.console;
    return r.console;
  };
  const std::string zero = console_of("0x0000");
  for (const char* same : {"0", "00", "000", "0000", "0x0", "0X00"}) {
    EXPECT_EQ(console_of(same), zero) << same;
  }
  // The digits are counted, not just the value: 00000 is zero but one digit too long, and 0x has
  // none.
  for (const char* bad : {"00000", "0x00000", "x0", "-0", "0x", "g"}) {
    const command_result r = release(input, {"--window", bad, "in.hex", "0", "bd"});
    EXPECT_EQ(r.status, 1) << bad;
    // rfind from position 0 tests for a prefix; text after the message is left open.
    EXPECT_EQ(r.errors.rfind("vellumtide-release: --window takes a window as a type-04 record "
                             "names it, 0x0000 to 0xFFFF (0x0030 for data at 0x00300000), not '" +
                                 std::string(bad) + "'\n",
                             0),
              0u)
        << r.console;
  }
}

TEST_F(ReleaseAdvice, CMakeBuildIsToldItsKeywords) {
  const std::string input = hex_file(
      {data_record(0, application_bytes(0xD0)), upper_address(0x0030), data_record(0, {1, 2})});
  const command_result r =
      release(input, {"--hints", "cmake", "--output-directory", "out", "in.hex", "0", "bd"});
  EXPECT_EQ(r.status, 1);
  const std::string advice =
      "vellumtide-release: the input holds data in window 0x0000 (0x00000000..0x000000CF, 208 "
      "bytes) and window 0x0030 (0x00300000..0x00300001, 2 bytes); to release one window, name "
      "it with WINDOW (WINDOW 0x0000 keeps the most data and lists what it leaves out); a "
      "bootloader and an application merged into one file are not one release: release the "
      "application before it is merged\n";
  EXPECT_EQ(r.errors, failed + advice);
  // The option is given as --slot-size, yet the message must call it SLOT_SIZE, as --hints cmake
  // asks.
  const command_result slot =
      release(input, {"--hints", "cmake", "--slot-size", "0", "in.hex", "0", "bd"});
  EXPECT_EQ(slot.errors.rfind("vellumtide-release: SLOT_SIZE takes a size in bytes from 1 to "
                              "4,294,967,295 (32768, 0x8000 or 32K), not '0'\n",
                              0),
            0u)
      << slot.errors;
  const command_result bad = release(input, {"--hints", "make", "in.hex", "0", "bd"});
  EXPECT_EQ(bad.errors.rfind("vellumtide-release: --hints takes cmake, for "
                             "vellumtide_add_release's keywords\n",
                             0),
            0u)
      << bad.errors;
}

// An install names the layout page in its own doc folder: <prefix>/share/doc/vellumtide/ beside
// the <prefix>/bin/ it runs from.
TEST_F(ReleaseAdvice, InstalledProgramNamesItsOwnDocFolder) {
  // The expected page is compared as text, so symbolic links in the temporary folder's path are
  // resolved first.
  const fs::path prefix = fs::canonical(dir()) / "prefix";
  fs::create_directories(prefix / "bin");
  fs::copy_file(VELLUMTIDE_RELEASE_TOOL, prefix / "bin" / "vellumtide-release");
  // Counting bytes put C8 C9 CA CB at 0xC8..0xCB, which sets off the advice that cites the page.
  const std::string input = hex_file({data_record(0, counting_bytes(0xD0))});
  const auto advice_with = [&](const std::string& page) {
    return "vellumtide-release: in.hex holds C8 C9 CA CB at 0xC8..0xCB, where the length stamp "
           "goes: reserve 0xC8..0xCB as zero in the link (see " +
           page + ")\n";
  };
  write_file(dir() / "in.hex", input);
  const std::string program = (prefix / "bin" / "vellumtide-release").string();
  const command_result before = run_in_folder(dir(), program, {"in.hex", "0", "bd"});
  // Cuts off whatever was printed before the advice. If the advice is missing, find gives npos and
  // substr throws, which fails the test.
  EXPECT_EQ(before.errors.substr(before.errors.find("vellumtide-release: in.hex")),
            advice_with("docs/firmware-layout.md"));
  const fs::path docs = prefix / "share" / "doc" / "vellumtide";
  // The page is all the test adds between the two runs; with it in place the same program must
  // give its full path instead of docs/firmware-layout.md.
  fs::create_directories(docs);
  write_file(docs / "firmware-layout.md", "# Laying a firmware out for a release\n");
  const command_result installed = run_in_folder(dir(), program, {"in.hex", "0", "bd"});
  EXPECT_EQ(installed.errors.substr(installed.errors.find("vellumtide-release: in.hex")),
            advice_with((docs / "firmware-layout.md").string()));
}

}  // namespace
}  // namespace vellumtide::testing
