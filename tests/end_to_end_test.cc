// The real binary, run in a temporary folder as a build script runs it: whole console output,
// exit status and every file compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/small_release.h"
#include "tests/tool_runner.h"

namespace vellumtide::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built tool on an input file in a temporary folder, then compares the exit status, the
// console text after the banner, the folder listing and the bytes of the files written. GoogleTest
// builds a new fixture for each test, so no test sees another's files. Tests that loop over cases
// make a separate temp_folder per case for the same reason, since a file left by one case would
// show up in the next listing. Expected text is joined from shared pieces in the order the tool
// prints them.
class EndToEnd : public ::testing::Test {
 protected:
  fs::path dir() const { return folder_.path(); }
  void put(const std::string& name, const std::string& bytes) { write_file(dir() / name, bytes); }
  // Arguments go in the tool's order: input name without .hex, output size, format letters, base
  // name of the outputs. Later ones may be left out.
  tool_result run(const std::vector<std::string>& args) { return run_tool(dir(), args); }
  std::string file(const std::string& name) const { return read_file(dir() / name); }
  std::vector<std::string> files() const { return list_files(dir()); }

 private:
  temp_folder folder_;
};

// The banner, compared whole here; the other tests compare what a run prints after it.
TEST_F(EndToEnd, NoArgumentsLooksForDotHex) {
  const tool_result r = run({});
  EXPECT_EQ(r.status, failed);
  // The match is byte for byte, down to the two spaces before "fail!" and the CR LF followed by a
  // lone LF.
  EXPECT_EQ(r.console, banner_text() + "open file: .hex  fail!\r\n\n");
}

TEST_F(EndToEnd, InputNameTakesHexAppended) {
  put("app.hex", small_input);
  // The input exists under the very name given, yet the run fails: .hex is appended even to a name
  // that already ends in it.
  const tool_result r = run({"app.hex", "0", "d"});
  EXPECT_EQ(r.status, failed);
  EXPECT_EQ(after_banner(r.console), "open file: app.hex.hex  fail!\r\n\n");
  EXPECT_EQ(files(), std::vector<std::string>{"app.hex"});
}

TEST_F(EndToEnd, InputNameAloneReportsAndWritesNothing) {
  put("app.hex", small_input);
  const tool_result r = run({"app"});
  EXPECT_EQ(r.status, complete);
  EXPECT_EQ(after_banner(r.console), small_reports);
  EXPECT_EQ(files(), std::vector<std::string>{"app.hex"});
}

TEST_F(EndToEnd, SmallReleaseInEachFormat) {
  struct format_case {
    const char* type;
    std::string name;
    std::string content;
  };
  // Formats b and a both end in .hex and share base and tag, so only the _AP part keeps one from
  // overwriting the other.
  const format_case cases[] = {
      {"c", "app" + small_tag + ".h", small_header("app")},
      {"b", "app" + small_tag + ".hex", small_hex},
      {"a", "app_AP" + small_tag + ".hex", small_byte_list},
      {"d", "app" + small_tag + ".bin", small_binary},
  };
  for (const auto& c : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    const tool_result r = run_tool(folder.path(), {"app", "0", c.type});
    EXPECT_EQ(r.status, complete) << c.type;
    EXPECT_EQ(after_banner(r.console), small_reports + created(c.name)) << c.type;
    EXPECT_EQ(list_files(folder.path()), (std::vector<std::string>{"app.hex", c.name})) << c.type;
    EXPECT_EQ(read_file(folder.path() / c.name), c.content) << c.type;
    check_release_files(folder.path(), {c.name}, small_release_refused);
  }
}

TEST_F(EndToEnd, TypicalReleaseGrownTo32KiB) {
  const fs::path source = VELLUMTIDE_SOURCE_DIR;
  fs::copy_file(source / "examples" / "app.hex", dir() / "app.hex");
  const tool_result r = run({"app", "32", "bd"});
  const std::string hex = "app_01_02_V3.4_CRC96EE.hex";
  const std::string bin = "app_01_02_V3.4_CRC96EE.bin";
  EXPECT_EQ(r.status, complete);
  // Size 32 gives 32 * 1024 = 32,768 bytes. The app size 0x404 is the 1,024 input bytes plus 4.
  // The CRC printed beside it, 9EC2, is not the 96EE of the file names, which is taken over the
  // whole grown image.
  EXPECT_EQ(after_banner(r.console),
            "input code size:  1,024  [ 1.000K]\n"
            "\n app size:  0404 ;   CRC: 9EC2\n \n"
            "out code size  :  32,768  [32.000K]\r\n\n" +
                created(hex) + created(bin));
  // The listing is in name order, so the binary comes first although the hex file was written
  // first.
  EXPECT_EQ(files(), (std::vector<std::string>{"app.hex", bin, hex}));
  EXPECT_EQ(file(hex), read_file(source / "tests" / "data" / "typical" / hex));
  EXPECT_EQ(file(bin), read_file(source / "tests" / "data" / "typical" / bin));
  check_release_files(dir(), {hex, bin});
}

// GNU objcopy writes an application linked at 0x10000 with a type-02 segment record and a
// type-03 start record; the expansion names the window with a type-04 record of its own, so that
// every programmer places it at 0x10000, and holds the same bytes as the small release.
TEST_F(EndToEnd, ObjcopySegmentApplicationIsReleasedInItsWindow) {
  // The segment record holds 0x1000, which counts in units of 16 bytes: 0x1000 * 16 = 0x10000. The
  // lines end in LF alone, which the tool must accept as well.
  put("app.hex",
      ":020000021000EC\n:10000000000102030405060708090A0B0C0D0E0F78\n:04000003100000CC1D\n"
      ":00000001FF\n");
  const tool_result r = run({"app", "0", "bd"});
  const std::string hex = "app" + small_tag + ".hex";
  const std::string bin = "app" + small_tag + ".bin";
  EXPECT_EQ(r.status, complete);
  EXPECT_EQ(after_banner(r.console), small_reports + created(hex) + created(bin));
  // Only the first line differs from the small release: upper half 0x0001 means 0x0001 << 16 =
  // 0x10000. The substring starts at the first CR LF, so that line end is kept. Data offsets count
  // from the window's start and stay the same.
  EXPECT_EQ(file(hex), ":020000040001F9" + small_hex.substr(small_hex.find("\r\n")));
  EXPECT_EQ(file(bin), small_binary);
  check_release_files(dir(), {hex, bin}, small_release_refused);
}

TEST_F(EndToEnd, OutTypeSelectsWritersInFixedOrder) {
  const std::string h = "app" + small_tag + ".h";
  const std::string b = "app" + small_tag + ".hex";
  const std::string a = "app_AP" + small_tag + ".hex";
  const std::string d = "app" + small_tag + ".bin";
  struct selection {
    const char* type;
    std::vector<std::string> written;  // in the order the console reports them
  };
  // The letters act as a set: order and repeats change nothing, capitals and unknown letters
  // select nothing, and an empty selection still completes. The writing order is c, b, a, d, not
  // alphabetical.
  const selection cases[] = {
      {"dcba", {h, b, a, d}},
      {"aabbccdd", {h, b, a, d}},
      {"CB", {}},
      {"ABCD", {}},
      {"xbx", {b}},
      {"", {}},
      {"dd", {d}},
      {"bd", {b, d}},
  };
  for (const auto& c : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    const tool_result r = run_tool(folder.path(), {"app", "0", c.type});
    std::string console = small_reports;
    std::vector<std::string> expected_files = {"app.hex"};
    for (const auto& name : c.written) {
      console += created(name);
      expected_files.push_back(name);
    }
    // Names were added in writing order, which the console check needs, but the folder listing is
    // sorted.
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(r.status, complete) << c.type;
    EXPECT_EQ(after_banner(r.console), console) << c.type;
    EXPECT_EQ(list_files(folder.path()), expected_files) << c.type;
    check_release_files(folder.path(), c.written, small_release_refused);
  }
}

TEST_F(EndToEnd, WriterThatCannotCreateItsFileEndsTheRun) {
  // Each case drops the letter that failed in the case before, so each writer in turn is the first
  // to run. The single failure line shows that no later writer was tried. The hex message has one
  // space before "fail!", the others two.
  const std::pair<const char*, std::string> cases[] = {
      {"cbad", "create file: missing/app" + small_tag + ".h  fail!\r\n\n"},
      {"bad", "create file: missing/app" + small_tag + ".hex fail!\r\n\n"},
      {"ad", "create file: missing/app_AP" + small_tag + ".hex  fail!\r\n\n"},
      {"d", "create file: missing/app" + small_tag + ".bin  fail!\r\n\n"},
  };
  for (const auto& [type, line] : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    const tool_result r = run_tool(folder.path(), {"app", "0", type, "missing/app"});
    EXPECT_EQ(r.status, failed) << type;
    EXPECT_EQ(after_banner(r.console), small_reports + line) << type;
    // The tool does not create the missing folder either.
    EXPECT_EQ(list_files(folder.path()), std::vector<std::string>{"app.hex"}) << type;
  }
}

TEST_F(EndToEnd, HexWriterFailingAfterTheHeaderLeavesTheHeader) {
  put("app.hex", small_input);
  const std::string h = "app" + small_tag + ".h";
  const std::string b = "app" + small_tag + ".hex";
  fs::create_directory(dir() / b);  // a folder where the file should go
  const tool_result r = run({"app", "0", "abcd"});
  EXPECT_EQ(r.status, failed);
  EXPECT_EQ(after_banner(r.console),
            small_reports + created(h) + "create file: " + b + " fail!\r\n\n");
  // The .hex entry is the folder made above. The header written before the failure stays, and the
  // a and d outputs are absent because the run stopped at b.
  EXPECT_EQ(files(), (std::vector<std::string>{"app.hex", h, b}));
  EXPECT_EQ(file(h), small_header("app"));
}

// The file reaches its name by a rename, which replaces what stands there: a link to a device
// is replaced, never written through.
TEST_F(EndToEnd, LinkAtTheReleaseNameIsReplacedNotWrittenThrough) {
  put("app.hex", small_input);
  const std::string b = "app" + small_tag + ".hex";
  const std::string d = "app" + small_tag + ".bin";
  // Writes to /dev/full fail for lack of space, so a tool that followed the link could not
  // complete this run.
  fs::create_symlink("/dev/full", dir() / d);
  const tool_result r = run({"app", "0", "bd"});
  EXPECT_EQ(r.status, complete);
  EXPECT_EQ(after_banner(r.console), small_reports + created(b) + created(d));
  EXPECT_EQ(files(), (std::vector<std::string>{"app.hex", d, b}));
  // symlink_status looks at the entry itself; fs::status would follow a link and report on its
  // target.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir() / d)));
  EXPECT_EQ(file(d), small_binary);
}

TEST_F(EndToEnd, BaseNameForms) {
  struct base_case {
    std::string base;
    std::string header;  // where the header lands, relative to the folder
    std::string array_name;
  };
  // The array name is what follows the last slash or backslash, and may be empty. For the file
  // system only the slash separates folders, so "fw\app" lands in the top folder as one name
  // containing a backslash.
  const base_case cases[] = {
      {"out/app", "out/app" + small_tag + ".h", "app"},
      {"out/fw\\app", "out/fw\\app" + small_tag + ".h", "app"},
      {"fw\\app", "fw\\app" + small_tag + ".h", "app"},
      {"fw\\", "fw\\" + small_tag + ".h", ""},
      {"", small_tag + ".h", ""},
  };
  for (const auto& c : cases) {
    temp_folder folder;
    write_file(folder.path() / "app.hex", small_input);
    // Needed by the "out/" cases, because the tool fails when the folder of its output does not
    // exist.
    fs::create_directory(folder.path() / "out");
    const tool_result r = run_tool(folder.path(), {"app", "0", "ca", c.base});
    EXPECT_EQ(r.status, complete) << c.base;
    const std::string ap = c.base + "_AP" + small_tag + ".hex";
    EXPECT_EQ(after_banner(r.console), small_reports + created(c.header) + created(ap));
    EXPECT_EQ(read_file(folder.path() / c.header), small_header(c.array_name)) << c.base;
    // The base name reaches the header's text through the array name, but the byte list is the
    // same for every base.
    EXPECT_EQ(read_file(folder.path() / ap), small_byte_list) << c.base;
    check_release_files(folder.path(), {c.header, ap}, small_release_refused);
  }
}

// A release name may be as long as the file system allows (255 bytes here); its temporary file
// must fit too, and none may be left.
TEST_F(EndToEnd, LongestReleaseNamesAreWritten) {
  put("app.hex", small_input);
  // The 4 is the length of ".hex" or ".bin". A temporary name made by adding a suffix to the full
  // release name would pass 255 bytes and could not be created.
  const std::string base(255 - small_tag.size() - 4, 'n');
  const std::string b = base + small_tag + ".hex";
  const std::string d = base + small_tag + ".bin";
  ASSERT_EQ(b.size(), 255u);
  const tool_result r = run({"app", "0", "bd", base});
  EXPECT_EQ(r.status, complete);
  EXPECT_EQ(after_banner(r.console), small_reports + created(b) + created(d));
  EXPECT_EQ(files(), (std::vector<std::string>{"app.hex", d, b}));
}

TEST_F(EndToEnd, RerunReplacesFilesWithIdenticalBytes) {
  put("app.hex", small_input);
  const std::string d = "app" + small_tag + ".bin";
  // Old content that must vanish entirely: any x left behind would fail the comparison.
  put(d, std::string(1000, 'x'));
  // A fifth argument is accepted and has no effect. The base "app" is also what the next run falls
  // back on from its input name, so both runs write the same file.
  ASSERT_EQ(run({"app", "0", "d", "app", "ignored"}).status, complete);
  EXPECT_EQ(file(d), small_binary);
  ASSERT_EQ(run({"app", "0", "d"}).status, complete);
  EXPECT_EQ(file(d), small_binary);
}

}  // namespace
}  // namespace vellumtide::testing
