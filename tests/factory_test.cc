// The factory file of vellumtide-release --factory, in-process through the wrapper's whole run:
// the file against a merge of its own made here, each refusal before anything in the folder
// changes (and the same in a dry run), the binary, the folder step's stale factory files, and
// the checker's verdicts on factory files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "programs/checker_run.h"
#include "programs/folder_step.h"
#include "programs/wrapper_run.h"
#include "tests/hex_input.h"

namespace vellumtide {
namespace {

namespace fs = std::filesystem;
using testing::application_bytes;
using testing::counting_bytes;
using testing::data_record;
using testing::hex_file;
using testing::record;
using testing::upper_address;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    entries[entry.path().filename().string()] = read_bytes(entry.path());
  }
  return entries;
}

// Records of count bytes from address on, 16 to a record, with the type-04 record of their window
// first: the way the firmware's own tools would write them.
std::vector<std::string> records_at(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines = {upper_address(address >> 16)};
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    lines.push_back(data_record((address + static_cast<uint32_t>(at)) & 0xFFFF,
                                std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                                     bytes.begin() + static_cast<long>(at + n))));
  }
  return lines;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The factory file as it must be, merged here from its parts: each window's type-04 record, then
// a record for each run of bytes within a 16-byte block, the start records, the end record.
std::string expected_factory(const std::map<uint32_t, uint8_t>& bytes,
                             const std::vector<std::string>& start_records = {}) {
  std::string text;
  int64_t window = -1;
  auto it = bytes.begin();
  while (it != bytes.end()) {
    const uint32_t address = it->first;
    if (static_cast<int64_t>(address >> 16) != window) {
      window = address >> 16;
      text += upper_address(address >> 16) + "\r\n";
    }
    std::vector<uint8_t> run;
    uint32_t next = address;
    while (it != bytes.end() && it->first == next && (next == address || next % 16 != 0)) {
      run.push_back(it->second);
      ++it;
      ++next;
    }
    text += data_record(address & 0xFFFF, run) + "\r\n";
  }
  for (const std::string& line : start_records) text += line + "\r\n";
  return text + ":00000001FF\r\n";
}

// sha256sum's digest of the file.
std::string sha256sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[65] = {};
  const size_t got = fread(digest, 1, 64, pipe);
  pclose(pipe);
  return std::string(digest, got);
}

void add_bytes(std::map<uint32_t, uint8_t>& map, uint32_t address,
               const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) map[address + static_cast<uint32_t>(i)] = bytes[i];
}

const std::vector<uint8_t> application = application_bytes(0x300, 0x21);
const std::vector<uint8_t> configuration = {0x00, 0x1E, 0x0E, 0x88, 0x81, 0x00};
const std::vector<uint8_t> bootloader = counting_bytes(0x100, 0x90);
const std::string start_05 = record(0x05, 0, {0x00, 0x00, 0x10, 0x01});
const std::string application_start = record(0x05, 0, {0x00, 0x00, 0x00, 0xC1});

class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumtide-factory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    dir_ = work_ / "rel";
    // A PIC18's shape: the application at 0, its configuration words at 0x300000.
    write_input(joined(records_at(0, application), records_at(0x300000, configuration)));
    write_boot(default_boot());
  }
  static std::vector<std::string> default_boot() {
    return joined(records_at(0x1000, bootloader), {start_05});
  }
  void TearDown() override { fs::remove_all(work_); }

  void write_input(const std::vector<std::string>& lines) {
    write_bytes(work_ / "app.hex", hex_file(lines));
  }
  void write_boot(const std::vector<std::string>& lines) {
    write_bytes(work_ / "boot.hex", hex_file(lines));
  }
  std::string path(const std::string& name) const { return (work_ / name).string(); }

  // vellumtide-release with args, INPUT, OUT_SIZE, TYPES and NAME after them.
  int release(std::vector<std::string> args, std::string& said, const std::string& out_size = "1",
              const std::string& input = "app.hex") {
    said.clear();
    console out{nullptr, &said};
    args.insert(args.begin(), {"--output-directory", dir_.string()});
    for (const std::string& arg : {path(input), out_size, std::string("bd"), std::string("app")}) {
      args.push_back(arg);
    }
    return run_folder_release(args, out);
  }
  std::vector<std::string> factory_args(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--window", "0x0000", "--factory", path("boot.hex")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The name of the file of the folder's release.txt that ends in extension.
  std::string listed(const std::string& extension) const {
    std::istringstream lines(read_bytes(dir_ / "release.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.size() > extension.size() &&
          line.compare(line.size() - extension.size(), extension.size(), extension) == 0 &&
          (extension != ".bin" || line.find(".factory.") == std::string::npos)) {
        return line;
      }
    }
    return "";
  }
  int check(const std::vector<std::string>& files, std::string& said) {
    said.clear();
    console out{nullptr, &said};
    return run_release_check(files, out);
  }

  fs::path work_;
  fs::path dir_;
};

// The factory file holds the bootloader, the released bytes and the configuration words at
// their addresses, and the bootloader's start record; it is listed in release.txt.
TEST_F(Factory, HoldsTheBootloaderTheReleaseAndTheDataLeftOut) {
  std::string said;
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string factory = listed(".factory.hex");
  ASSERT_FALSE(factory.empty()) << read_bytes(dir_ / "release.txt");
  const std::string binary = read_bytes(dir_ / listed(".bin"));
  ASSERT_EQ(binary.size(), 1024u);  // OUT_SIZE 1: at least 1 KiB
  std::map<uint32_t, uint8_t> expected;
  add_bytes(expected, 0, std::vector<uint8_t>(binary.begin(), binary.end()));
  add_bytes(expected, 0x1000, bootloader);
  add_bytes(expected, 0x300000, configuration);
  EXPECT_EQ(read_bytes(dir_ / factory), expected_factory(expected, {start_05}));
  const std::string release_bin = listed(".bin");
  EXPECT_EQ(factory, release_bin.substr(0, release_bin.size() - 4) + ".factory.hex");
  EXPECT_EQ(read_bytes(dir_ / "release.txt"),
            listed(".hex") + "\n" + release_bin + "\n" + factory + "\n");
  const std::string in_dir = dir_.string() + "/";
  const std::string lines = "factory part   :  0x00000000..0x000003FF  (1,024 bytes, application " +
                            path("app.hex") +
                            " as released)\n"
                            "factory part   :  0x00001000..0x000010FF  (256 bytes, bootloader " +
                            path("boot.hex") +
                            " lines 2..17)\n"
                            "factory part   :  0x00300000..0x00300005  (6 bytes, left out of " +
                            path("app.hex") +
                            ", line 51)\n"
                            "start record   :  type 05 (0x00001001) from " +
                            path("boot.hex") + " line 18\n";
  EXPECT_NE(said.find(lines), std::string::npos) << said;
  EXPECT_NE(said.find("factory check  :  " + in_dir + factory +
                      " read back: ok (application at 0x00000000, 1,024 bytes, app size 0x0304, "),
            std::string::npos)
      << said;
  EXPECT_EQ(check({(dir_ / "release.txt").string()}, said), 0) << said;
  EXPECT_NE(said.find(factory + ": ok (application at 0x00000000, 1,024 bytes"), std::string::npos)
      << said;
}

// A dry run says the factory files it would write and the verdict on their bytes, and changes
// nothing.
TEST_F(Factory, DryRunSaysWhatItWouldWrite) {
  std::string said;
  ASSERT_EQ(release(factory_args({"--factory-bin"}), said), folder_release_complete) << said;
  const std::string factory = listed(".factory.hex");
  const std::string in_dir = dir_.string() + "/";
  fs::remove_all(dir_);
  for (const bool made : {false, true}) {
    if (made) fs::create_directory(dir_);
    ASSERT_EQ(release(factory_args({"--dry-run", "--factory-bin"}), said), folder_release_complete)
        << said;
    EXPECT_NE(said.find("factory check  :  " + in_dir + factory +
                        " as it would be written: ok (application at 0x00000000, "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("would create file: " + in_dir + factory + "\r\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("would create file: " + in_dir + factory.substr(0, factory.size() - 4) +
                        ".bin\r\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(listing(dir_).size(), 0u);
  }
}

// A bootloader without a start record: the factory file has none, and the application's is never
// carried; the console says which is there.
TEST_F(Factory, CarriesTheBootloadersStartRecordAndNeverTheApplications) {
  write_input(joined(joined(records_at(0, application), records_at(0x300000, configuration)),
                     {application_start}));
  write_boot(records_at(0x1000, bootloader));
  std::string said;
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string text = read_bytes(dir_ / listed(".factory.hex"));
  EXPECT_EQ(text.find(":04000005"), std::string::npos) << text;
  EXPECT_NE(
      said.find("start record   :  none, " + path("boot.hex") + " has none; the application's (" +
                path("app.hex") + " line 52) is not carried\n"),
      std::string::npos)
      << said;
  write_boot(joined(records_at(0x1000, bootloader), {start_05}));
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string with_start = read_bytes(dir_ / listed(".factory.hex"));
  EXPECT_NE(with_start.find("\r\n" + start_05 + "\r\n:00000001FF\r\n"), std::string::npos);
  EXPECT_EQ(with_start.find(application_start), std::string::npos);
}

struct refused_case {
  const char* what;
  std::vector<std::string> boot;  // the bootloader's lines; empty: boot.hex as SetUp wrote it
  std::vector<std::string> options;
  std::string reason;  // the wrapper's failure line after "vellumtide-release: "
};

// Each refusal leaves the folder as it was, an earlier release and a user's file included, and
// a dry run says the same.
TEST_F(Factory, RefusesBeforeTheFolderChanges) {
  const std::string boot = path("boot.hex");
  const std::string input = path("app.hex");
  const refused_case cases[] = {
      {"a bootloader byte inside the release, at its last byte",
       records_at(0x3FF, {0x55}),
       {},
       "the bootloader " + boot +
           " puts 1 byte inside the release 0x00000000..0x000003FF, the first at 0x000003FF (" +
           boot +
           " line 2): the release must end before 0x000003FF (a smaller OUT_SIZE), or the "
           "bootloader must go at 0x00000400 or above"},
      {"a bootloader over the application's own bytes",
       records_at(0x200, counting_bytes(0x20)),
       {},
       "the bootloader " + boot +
           " puts 32 bytes inside the release 0x00000000..0x000003FF, the first at 0x00000200 (" +
           boot +
           " line 2): the application must end before 0x00000200, or the bootloader must "
           "go at 0x00000400 or above"},
      {"a bootloader inside the slot only",
       records_at(0x7000, counting_bytes(0x40)),
       {"--slot-size", "0x8000"},
       "the bootloader " + boot +
           " puts 64 bytes inside the slot 0x00000000..0x00007FFF (--slot-size 32,768), the first "
           "at 0x00007000 (" +
           boot +
           " line 2): an update of the slot would erase it; the slot must end before "
           "0x00007000 (--slot-size 28,672 at most), or the bootloader must go at "
           "0x00008000 or above"},
      {"configuration words set differently in both",
       records_at(0x300002, {0x0E, 0x99}),
       {},
       "address 0x00300003 is given 0x88 by " + input + " line 51 and 0x99 by " + boot +
           " line 2: set it in one of the two files, or to the same value in both"},
      {"one address given two values by the bootloader",
       joined(records_at(0x1000, {1, 2, 3}), {data_record(0x1001, {7})}),
       {},
       "address 0x00001001 is given 0x02 by " + boot + " line 2 and 0x07 by " + boot +
           " line 3: one address holds one value; correct the file"},
      {"a bootloader with no data",
       {upper_address(0)},
       {},
       "the bootloader " + boot +
           " holds no data record: there is no bootloader to put in the factory file"},
      {"a bootloader line the reader refuses",
       {upper_address(0), ":10100000FF"},
       {},
       "the bootloader " + boot + " line 2: "},
      {"a bootloader that is the input",
       {},
       {"--factory", input},
       "the bootloader " + input + " is the input " + input +
           " itself; --factory takes the bootloader's own Intel HEX file"},
      {"a bootloader that is not there",
       {},
       {"--factory", path("missing.hex")},
       "the bootloader " + path("missing.hex") + " cannot be opened: no such file"},
      {"a bootloader that is a folder",
       {},
       {"--factory", work_.string()},
       "the bootloader " + work_.string() + " is not a regular file"},
      {"a factory binary over 16 MiB",
       joined(records_at(0x1000, bootloader), records_at(0x1000000, {1})),
       {"--factory-bin"},
       "the factory binary would run from 0x00000000 to 0x01000000 (16,777,217 bytes), more "
       "than 16,777,216 bytes (16 MiB): its data lies at 0x00000000..0x000010FF (1,280 bytes), "
       "0x00300000..0x00300005 (6 bytes) and 0x01000000..0x01000000 (1 byte); program the "
       ".factory.hex, which carries every address, and leave out --factory-bin"},
  };
  std::string said;
  ASSERT_EQ(release({"--window", "0x0000"}, said), folder_release_complete) << said;
  write_bytes(dir_ / "notes.md", "mine\n");
  const auto before = listing(dir_);
  for (const refused_case& c : cases) {
    write_boot(c.boot.empty() ? default_boot() : c.boot);
    for (const bool dry : {false, true}) {
      std::vector<std::string> args = factory_args(c.options);
      if (dry) args.insert(args.begin(), "--dry-run");
      EXPECT_EQ(release(args, said), folder_release_failed) << c.what << "\n" << said;
      EXPECT_NE(said.find("vellumtide-release: " + c.reason), std::string::npos)
          << c.what << (dry ? " (dry run)" : "") << "\n"
          << said;
      EXPECT_EQ(said.find("create file"), std::string::npos) << c.what << "\n" << said;
      EXPECT_EQ(listing(dir_), before) << c.what;
    }
  }
}

// A bootloader file that the release would replace or remove (an earlier release of the name,
// in another window) is refused as the input would be, before it goes.
TEST_F(Factory, RefusesABootloaderTheReleaseWouldRemove) {
  std::string said;
  ASSERT_EQ(release({"--window", "0x0000"}, said), folder_release_complete) << said;
  const std::string earlier = (dir_ / listed(".hex")).string();
  write_bytes(dir_ / "notes.md", "mine\n");
  const auto before = listing(dir_);
  write_input(records_at(0x10000, application));
  ASSERT_EQ(release({"--window", "0x0001", "--factory", earlier}, said), folder_release_failed);
  EXPECT_NE(said.find("vellumtide-release: the bootloader " + earlier + " is " + earlier +
                      ", which this release would replace or remove; nothing was changed"),
            std::string::npos)
      << said;
  EXPECT_EQ(listing(dir_), before);
}

// An extra file its check refuses is never written: the folder step holds it to the check in
// memory before anything changes.
TEST_F(Factory, AnExtraFileItsCheckRefusesIsNeverWritten) {
  std::string said;
  ASSERT_EQ(release({"--window", "0x0000"}, said), folder_release_complete) << said;
  const auto before = listing(dir_);
  folder_release_request request;
  request.input = path("app.hex");
  request.out_size = 1;
  request.types = "bd";
  request.name = "app";
  request.folder = dir_.string();
  request.select_window = true;
  request.extra_files = [](const vellumtide::release&, console&, std::vector<extra_file>& files,
                           std::string&) {
    files.push_back({"app_00_00_V0.0_CRC0000.factory.hex", "not what it should be\n"});
    return true;
  };
  request.check_extra = [](const std::string&, std::string_view, const vellumtide::release&, bool,
                           console&, std::string& reason) {
    reason = "refused by its check";
    return false;
  };
  console out{nullptr, &said};
  folder_release_outcome outcome;
  EXPECT_FALSE(release_into_folder(request, out, outcome));
  EXPECT_EQ(outcome.failure, "refused by its check");
  EXPECT_EQ(listing(dir_), before);
}

// The bootloader's addresses through type-02 segments as through type-04 records; a segment
// off a window's boundary is refused by the reader's rule, naming the bootloader's line.
TEST_F(Factory, PlacesTheBootloaderBySegmentsAndLinearAddresses) {
  write_boot({testing::segment_address(0x2000), data_record(0x10, {1, 2}),
              testing::segment_address(0), upper_address(0x0800), data_record(0x20, {3})});
  std::string said;
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string text = read_bytes(dir_ / listed(".factory.hex"));
  EXPECT_NE(text.find("\r\n" + upper_address(0x0002) + "\r\n" + data_record(0x10, {1, 2}) + "\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n" + upper_address(0x0800) + "\r\n" + data_record(0x20, {3}) +
                      "\r\n:00000001FF\r\n"),
            std::string::npos)
      << text;
  write_boot({testing::segment_address(0x0800), data_record(0x10, {1, 2})});
  EXPECT_EQ(release(factory_args(), said), folder_release_failed);
  EXPECT_NE(said.find("vellumtide-release: the bootloader " + path("boot.hex") +
                      " line 2: data placed by an extended segment address (segment 0x0800)"),
            std::string::npos)
      << said;
}

// The boundary exactly: a bootloader that starts right after the release, or right after the
// slot, is taken; and configuration words given the same value in both files are taken once.
TEST_F(Factory, TakesABootloaderTouchingTheReleaseAndEqualConfigurationWordsOnce) {
  std::string said;
  write_boot(records_at(0x400, {0xA5}));
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  write_boot(records_at(0x8000, {0xA5}));
  ASSERT_EQ(release(factory_args({"--slot-size", "0x8000"}), said), folder_release_complete)
      << said;
  write_boot(joined(records_at(0x1000, bootloader), records_at(0x300002, {0x0E, 0x88})));
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string binary = read_bytes(dir_ / listed(".bin"));
  std::map<uint32_t, uint8_t> expected;
  add_bytes(expected, 0, std::vector<uint8_t>(binary.begin(), binary.end()));
  add_bytes(expected, 0x1000, bootloader);
  add_bytes(expected, 0x300000, configuration);
  EXPECT_EQ(read_bytes(dir_ / listed(".factory.hex")), expected_factory(expected));
}

// --factory-bin: lowest to highest address, gaps filled with 0xFF or the --fill byte; the
// checker finds the application in it.
TEST_F(Factory, BinaryFromTheLowestAddressToTheHighestWithItsGapsFilled) {
  write_input(records_at(0x10000, application));
  write_boot(records_at(0x0800, {1, 2, 3}));
  std::string said;
  for (const auto& [fill_args, fill] : std::vector<std::pair<std::vector<std::string>, char>>{
           {{}, '\xFF'}, {{"--fill", "0x00"}, '\0'}, {{"--fill=165"}, '\xA5'}}) {
    std::vector<std::string> args = {"--window", "0x0001", "--factory", path("boot.hex"),
                                     "--factory-bin"};
    args.insert(args.end(), fill_args.begin(), fill_args.end());
    ASSERT_EQ(release(args, said), folder_release_complete) << said;
    const std::string binary = read_bytes(dir_ / listed(".bin"));
    std::string expected(0x10000 - 0x800 + binary.size(), fill);
    expected.replace(0, 3, "\x01\x02\x03");
    expected.replace(0x10000 - 0x800, binary.size(), binary);
    const std::string factory_bin = listed(".factory.bin");
    ASSERT_FALSE(factory_bin.empty());
    EXPECT_EQ(read_bytes(dir_ / factory_bin), expected) << fill;
    EXPECT_EQ(check({(dir_ / factory_bin).string()}, said), 0) << said;
    EXPECT_NE(said.find(": ok (application at offset 0x0000F800, 1,024 bytes"), std::string::npos)
        << said;
  }
  // The bootloader's bytes of the binary are held to the factory file beside it.
  const fs::path factory_bin = dir_ / listed(".factory.bin");
  std::string changed = read_bytes(factory_bin);
  changed[1] = '\x07';
  write_bytes(factory_bin, changed);
  EXPECT_EQ(check({factory_bin.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: byte at offset 0x00000001 is 0x07, the .factory.hex beside it holds "
                      "0x02 at 0x00000801"),
            std::string::npos)
      << said;
  write_bytes(factory_bin, changed + '\xA5');
  EXPECT_EQ(check({factory_bin.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: holds 64513 bytes, the .factory.hex beside it spans 64512 "
                      "(0x00000800..0x000103FF)"),
            std::string::npos)
      << said;
  std::string reason;
  folder_release_arguments parsed;
  EXPECT_FALSE(parse_folder_release_arguments(
      {"--fill", "256", "--factory", "b.hex", "--factory-bin", "a.hex", "0", "b"}, parsed, reason));
  EXPECT_EQ(reason, "--fill takes a byte, 0 to 255 or 0x00 to 0xFF, not '256'");
  EXPECT_FALSE(
      parse_folder_release_arguments({"--factory-bin", "a.hex", "0", "b"}, parsed, reason));
  EXPECT_EQ(reason,
            "--factory-bin needs --factory BOOT.hex, the bootloader the factory file holds");
}

// Earlier factory files of the name go by name and content; a user's file under a factory name,
// and another name's factory file, stay.
TEST_F(Factory, RemovesEarlierFactoryFilesAndKeepsUsersFiles) {
  std::string said;
  ASSERT_EQ(release(factory_args({"--factory-bin"}), said), folder_release_complete) << said;
  const std::string earlier_hex = listed(".factory.hex");
  const std::string earlier_bin = listed(".factory.bin");
  write_bytes(dir_ / "app_01_02_V3.4_CRC1234.factory.hex", "my notes\n");
  write_bytes(dir_ / ("other" + earlier_hex.substr(3)), read_bytes(dir_ / earlier_hex));
  write_input(
      joined(records_at(0, application_bytes(0x300, 0x22)), records_at(0x300000, configuration)));
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const std::string in_dir = dir_.string() + "/";
  EXPECT_NE(said.find("remove file: " + in_dir + earlier_hex + "  success!"), std::string::npos)
      << said;
  EXPECT_NE(said.find("remove file: " + in_dir + earlier_bin + "  success!"), std::string::npos)
      << said;
  EXPECT_NE(said.find("keep file: " + in_dir +
                      "app_01_02_V3.4_CRC1234.factory.hex  (not a "
                      "release file of app: line 1: "),
            std::string::npos)
      << said;
  const auto after = listing(dir_);
  EXPECT_EQ(after.count(earlier_hex), 0u);
  EXPECT_EQ(after.count(earlier_bin), 0u);
  EXPECT_EQ(after.count("app_01_02_V3.4_CRC1234.factory.hex"), 1u);
  EXPECT_EQ(after.count("other" + earlier_hex.substr(3)), 1u);
  // The two kept, .hex, .bin, .factory.hex, release.json and release.txt.
  EXPECT_EQ(after.size(), 7u);
}

// The checker on a factory file: one byte changed in the application, well-formed still, is
// BAD; a byte that differs from the release's .bin beside it is BAD at its address; a file
// whose records do not read is BAD at its line.
TEST_F(Factory, CheckerSaysWhatDiffers) {
  std::string said;
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  const fs::path factory = dir_ / listed(".factory.hex");
  const std::string good = read_bytes(factory);
  const std::string binary = read_bytes(dir_ / listed(".bin"));
  std::map<uint32_t, uint8_t> changed;
  add_bytes(changed, 0, std::vector<uint8_t>(binary.begin(), binary.end()));
  add_bytes(changed, 0x1000, bootloader);
  add_bytes(changed, 0x300000, configuration);
  changed[0x100] ^= 0x01;
  write_bytes(factory, expected_factory(changed, {start_05}));
  EXPECT_EQ(check({factory.string()}, said), 1);
  EXPECT_NE(
      said.find(
          ": BAD: no application found; byte at 0x00000100 is 0x20, the release's .bin holds 0x21 "
          "there"),
      std::string::npos)
      << said;
  fs::rename(dir_ / listed(".bin"), work_ / "moved.bin");
  EXPECT_EQ(check({factory.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: no application found; the application at 0x00000000: app CRC "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("the bootloader's check says VELLUMTIDE_APP_BAD_CRC"), std::string::npos);
  std::string damaged = good;
  damaged[damaged.find(":10001000") + 12] ^= 0x01;
  write_bytes(factory, damaged);
  EXPECT_EQ(check({factory.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: line 3: "), std::string::npos) << said;
  write_bytes(factory, good);
  EXPECT_EQ(check({factory.string()}, said), 0) << said;
  // The same bytes under a name of another CRC, and of other tag bytes.
  const std::string name = factory.filename().string();
  const std::string tag_and_crc = name.substr(3, name.size() - 3 - 16);  // "_E3_E4_V229.230_CRC"
  const fs::path other_crc = work_ / ("app" + tag_and_crc + "0000.factory.hex");
  write_bytes(other_crc, good);
  EXPECT_EQ(check({other_crc.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: no application found; the application at 0x00000000: CRC "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(" of the 1,024 bytes, the name says 0000"), std::string::npos) << said;
  const fs::path other_tag = work_ / "app_01_02_V3.4_CRC1234.factory.hex";
  write_bytes(other_tag, good);
  EXPECT_EQ(check({other_tag.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: no application found; the application at 0x00000000: tag byte at "
                      "0xC2 is E3, the name says 01"),
            std::string::npos)
      << said;
  const fs::path no_base = work_ / "app_01_02_V3.4_CRC1234.factory.hex";
  write_bytes(no_base, expected_factory({{0x1001, 0x55}}));
  EXPECT_EQ(check({no_base.string()}, said), 1);
  EXPECT_NE(said.find(": BAD: no application found: no window holds data from its base"),
            std::string::npos)
      << said;
}

// release.json names the factory files after the release files, by their letters, with the
// size and SHA-256 sha256sum gives; the checker holds them to it through release.json and
// release.txt, and a difference in any of the three is a BAD line that names it.
TEST_F(Factory, ReleaseJsonNamesTheFactoryFilesAndTheCheckerHoldsThemToIt) {
  std::string said;
  ASSERT_EQ(release(factory_args({"--factory-bin"}), said), folder_release_complete) << said;
  const fs::path json_path = dir_ / "release.json";
  const std::string text = read_bytes(json_path);
  const nlohmann::json manifest = nlohmann::json::parse(text);
  const nlohmann::json& files = manifest.at("files");
  ASSERT_EQ(files.size(), 4u) << text;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"b", listed(".hex")},
      {"d", listed(".bin")},
      {"factory-hex", listed(".factory.hex")},
      {"factory-bin", listed(".factory.bin")}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [letter, name] = expected[i];
    EXPECT_EQ(files[i].at("letter"), letter) << text;
    EXPECT_EQ(files[i].at("name"), name) << text;
    EXPECT_EQ(files[i].at("size"), read_bytes(dir_ / name).size()) << name;
    EXPECT_EQ(files[i].at("sha256"), sha256sum(dir_ / name)) << name;
  }
  const std::string in_dir = dir_.string() + "/";
  for (const fs::path& through : {json_path, dir_ / "release.txt"}) {
    EXPECT_EQ(check({through.string()}, said), 0) << said;
    for (const char* extension : {".factory.hex", ".factory.bin"}) {
      EXPECT_NE(said.find(in_dir + listed(extension) + ": ok (application at "), std::string::npos)
          << said;
    }
    EXPECT_NE(said.find("4 files of app V229.230)"), std::string::npos) << said;
    EXPECT_EQ(said.find("BAD"), std::string::npos) << said;
  }
  // --json gives the bootloader's verdict on the application in each factory file.
  EXPECT_EQ(check({"--json", json_path.string()}, said), 0) << said;
  const nlohmann::json verdicts = nlohmann::json::parse(said);
  ASSERT_EQ(verdicts.at("files").size(), 5u) << said;
  for (size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(verdicts["files"][i].at("file"), in_dir + expected[i - 1].second) << said;
    EXPECT_EQ(verdicts["files"][i].at("bootloader"), "VELLUMTIDE_APP_OK") << said;
  }
  // The same release again leaves release.json as it is.
  ASSERT_EQ(release(factory_args({"--factory-bin"}), said), folder_release_complete) << said;
  EXPECT_EQ(read_bytes(json_path), text);

  const std::string factory_path = in_dir + listed(".factory.hex");
  const std::string sha256 = files[2].at("sha256").get<std::string>();
  using edits = std::vector<std::pair<std::string, nlohmann::json>>;
  struct changed_field {
    edits changed;
    std::string line;
  };
  const std::vector<changed_field> changes = {
      {{{"/files/2/sha256", std::string(64, 'a')}},
       factory_path + ": BAD: sha256: release.json says " + std::string(64, 'a') +
           ", the file's is " + sha256},
      {{{"/files/2/size", 7}},
       factory_path + ": BAD: size: release.json says 7, the file's is " +
           std::to_string(read_bytes(factory_path).size())},
      {{{"/files/2/letter", "factory-bin"}, {"/files/3/letter", "factory-hex"}},
       factory_path + ": BAD: letter: release.json says factory-bin, the file's is factory-hex"},
      {{{"/app_crc", "0000"}},
       factory_path + ": BAD: app_crc: release.json says 0000, the file's is "},
  };
  for (const changed_field& change : changes) {
    nlohmann::ordered_json edited = nlohmann::ordered_json::parse(text);
    for (const auto& [pointer, value] : change.changed) {
      edited[nlohmann::ordered_json::json_pointer(pointer)] = value;
    }
    write_bytes(json_path, edited.dump(2) + "\n");
    EXPECT_EQ(check({json_path.string()}, said), 1) << change.line;
    EXPECT_NE(said.find(change.line), std::string::npos) << change.line << "\n" << said;
  }
  // A factory file of the name that release.json does not name is BAD, as a release file is.
  nlohmann::ordered_json without = nlohmann::ordered_json::parse(text);
  without["files"].erase(2);
  write_bytes(json_path, without.dump(2) + "\n");
  EXPECT_EQ(check({json_path.string()}, said), 1);
  EXPECT_NE(said.find(factory_path + ": BAD: under a release name of app, beside a release.json "
                                     "that does not name it"),
            std::string::npos)
      << said;
}

// The version guard holds a release to the earlier one by its release files: the same release
// with another bootloader is no other bytes of its version.
TEST_F(Factory, TheVersionGuardKeepsToTheReleaseFiles) {
  std::string said;
  ASSERT_EQ(release(factory_args(), said), folder_release_complete) << said;
  write_boot(joined(records_at(0x1000, counting_bytes(0x100, 0x40)), {start_05}));
  ASSERT_EQ(release(factory_args({"--require-newer"}), said), folder_release_complete) << said;
  EXPECT_EQ(said.find("raise the version"), std::string::npos) << said;
  // Another build of the version: one byte of the application's data changed.
  std::vector<uint8_t> other = application;
  other[0x100] ^= 0x01;
  write_input(joined(records_at(0, other), records_at(0x300000, configuration)));
  EXPECT_EQ(release(factory_args({"--require-newer"}), said), folder_release_failed);
  EXPECT_NE(said.find("is already released here with other bytes: raise the version"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace vellumtide
