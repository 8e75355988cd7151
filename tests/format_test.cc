#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "core/format.h"
#include "core/release_names.h"
#include "tests/formatted_files.h"

namespace vellumtide {
namespace {

using testing::byte_list_text;
using testing::header_text;
using testing::hex_text;

// The small release: bytes 00..0F, their CRC 3D 51 and two zero bytes.
std::unique_ptr<release_image> small_release() {
  auto image = std::make_unique<release_image>();
  for (uint8_t i = 0; i < 16; ++i) image->hex_data[i] = i;
  image->hex_data[16] = 0x3D;
  image->hex_data[17] = 0x51;
  image->out_code_size = 20;
  image->hex_04 = ":020000040000FA";
  return image;
}

// The array takes the part of the base name after its last separator, '/' or '\\', on every
// platform: a base name with a folder must still give a C identifier.
TEST(HeaderArrayName, AfterTheLastSlashOrBackslash) {
  const std::pair<const char*, const char*> cases[] = {
      {"app", "app"},         {"fw\\app", "app"},   {"C:\\fw\\app", "app"}, {"fw/app", "app"},
      {"out/fw\\app", "app"}, {"out\\fw/app", "app"}, {"C:app", "C:app"},   {"fw\\", ""},
      {"fw/", ""},            {"", ""},             {"\\", ""},           {"a\\\\b", "b"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(header_array_name(path), name) << path;
}

// One buffer serves every file of a run, and is never cleared: a file formatted after a longer
// one must hold nothing of it.
TEST(TextBuffer, ReusedForAShorterFileHoldsOnlyItsOwnBytes) {
  release_image image;
  image.hex_data.fill(0x5A);
  image.out_code_size = 65536;
  text_buffer buffer;
  const std::string big = std::string(format_ap_load_hex_file(image, buffer));
  image.out_code_size = 20;
  EXPECT_EQ(std::string(format_hex_file(image, buffer)), hex_text(image));
  EXPECT_EQ(std::string(format_header_file(image, "app", "_T", buffer)),
            header_text(image, "app", "_T"));
  EXPECT_EQ(big.size(), 4u * 65536);
}

TEST(HeaderWriter, SmallRelease) {
  EXPECT_EQ(header_text(*small_release(), "app", "_00_00_V0.0_CRCF8EA"),
            "\tapp[0x14] = {\r\n"
            "\t// app_00_00_V0.0_CRCF8EA\r\n"
            "\t0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,\r\n"
            "\t0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,\r\n"
            "\t0x3D, 0x51, 0x00, 0x00,\r\n"
            "};\r\n");
}

TEST(HeaderWriter, LengthLowerCaseEntriesUpperCaseFullRows) {
  release_image image;
  image.hex_data.fill(0xAC);
  image.out_code_size = 172;
  const std::string text = header_text(image, "", "_T");
  EXPECT_EQ(text.substr(0, 18), "\t[0xac] = {\r\n\t// _");
  const std::string row = "\t0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC, 0xAC,\r\n";
  std::string expected = "\t[0xac] = {\r\n\t// _T\r\n";
  for (int i = 0; i < 21; ++i) expected += row;
  expected += "\t0xAC, 0xAC, 0xAC, 0xAC,\r\n};\r\n";
  EXPECT_EQ(text, expected);
  image.out_code_size = 65536;
  const std::string full = header_text(image, "app", "_T");
  EXPECT_EQ(full.substr(0, 18), "\tapp[0x10000] = {\r");
  EXPECT_EQ(full.size(), std::string("\tapp[0x10000] = {\r\n\t// app_T\r\n").size() +
                             8192 * row.size() + 4);
}

TEST(HexWriter, SmallRelease) {
  EXPECT_EQ(hex_text(*small_release()),
            ":020000040000FA\r\n"
            ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
            ":040010003D5100005E\r\n"
            "\r\n"
            ":00000001FF\r\n");
}

TEST(HexWriter, ChecksumAndCopiedLines) {
  release_image image;
  image.out_code_size = 0x100;
  image.hex_04 = ":020000040800f2";     // copied as read, lower case included
  image.hex_05 = ":0400000508000000EF";
  const std::string text = hex_text(image);
  // Sixteen zero bytes at 0xF0 sum to 0x100: the checksum is 00, never 100.
  EXPECT_NE(text.find("\r\n:1000F00000000000000000000000000000000000" "00\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, 17), ":020000040800f2\r\n");
  EXPECT_EQ(text.substr(text.size() - 34), ":0400000508000000EF\r\n:00000001FF\r\n");
  EXPECT_EQ(text.size(), 17 + 16 * 45 + 21 + 13);
}

// Data that segment records alone placed above the first window: the expansion names the
// window itself, so that every programmer places it there; a copied type-04 line comes first.
TEST(HexWriter, FirstLineNamesTheDataWindow) {
  struct first_line_case {
    std::string hex_04;
    uint32_t data_window;
    std::string first_line;
  };
  const first_line_case cases[] = {
      {"", 0, ""},
      {"", 1, ":020000040001F9"},
      {"", 0xF, ":02000004000FEB"},
      {":020000040001f9", 1, ":020000040001f9"},
  };
  for (const auto& c : cases) {
    release_image image;
    image.out_code_size = 20;
    image.hex_04 = c.hex_04;
    image.data_window = c.data_window;
    const std::string text = hex_text(image);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.first_line) << c.data_window;
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 9), ":10000000") << c.data_window;
  }
}

TEST(HexWriter, EveryRecordSumsToZero) {
  release_image image;
  for (size_t i = 0; i < image.hex_data.size(); ++i) image.hex_data[i] = static_cast<uint8_t>(i * 31 + 7);
  image.out_code_size = 65536;
  std::istringstream lines(hex_text(image));
  std::string line;
  std::getline(lines, line);  // the empty type-04 line
  EXPECT_EQ(line, "\r");
  int records = 0;
  while (std::getline(lines, line) && line != "\r") {
    ASSERT_EQ(line.size(), 44u);
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2) sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
    ASSERT_EQ(sum & 0xFF, 0u) << line;
    char address[5];
    std::snprintf(address, sizeof address, "%04X", (records * 16) & 0xFFFF);
    ASSERT_EQ(line.substr(3, 4), address);
    ++records;
  }
  EXPECT_EQ(records, 4096);
  std::getline(lines, line);
  EXPECT_EQ(line, ":00000001FF\r");
}

TEST(ByteListWriter, OneByteALine) {
  EXPECT_EQ(byte_list_text(*small_release()),
            "00\r\n01\r\n02\r\n03\r\n04\r\n05\r\n06\r\n07\r\n08\r\n09\r\n0A\r\n0B\r\n0C\r\n0D\r\n"
            "0E\r\n0F\r\n3D\r\n51\r\n00\r\n00\r\n");
  release_image image;
  image.hex_data[0] = 0xFF;
  image.hex_data[1] = 0xAB;
  image.out_code_size = 65536;
  const std::string text = byte_list_text(image);
  EXPECT_EQ(text.size(), 4u * 65536);
  EXPECT_EQ(text.substr(0, 8), "FF\r\nAB\r\n");
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumtide-writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    out_.captured = &console_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string console_;
  console out_;
};

TEST_F(OutputFileTest, WritesReplacesAndReports) {
  const std::string name = (dir_ / "app.bin").string();
  std::ofstream(name, std::ios::binary) << std::string(100, 'x');
  ASSERT_TRUE(write_output_file(out_, name, std::string("\x0A\x0D\x1A", 3), "  fail!\r\n"));
  EXPECT_EQ(std::filesystem::file_size(name), 3u);
  EXPECT_EQ(console_, "create file: " + name + "  success!\r\n\n");
}

TEST_F(OutputFileTest, FileOfTheSameLengthGetsTheNewBytes) {
  const std::string name = (dir_ / "app.hex").string();
  std::ofstream(name, std::ios::binary) << std::string(4096, 'y');
  std::string bytes(4096, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(write_output_file(out_, name, bytes, "  fail!\r\n"));
  std::ifstream in(name, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, bytes);
}

TEST_F(OutputFileTest, CreateFailureKeepsEachWritersText) {
  const std::string name = (dir_ / "missing" / "app.hex").string();
  EXPECT_FALSE(write_output_file(out_, name, "x", " fail!\r\n"));
  EXPECT_FALSE(write_output_file(out_, name, "x", "  fail!\r\n"));
  EXPECT_EQ(console_, "create file: " + name + " fail!\r\n\ncreate file: " + name + "  fail!\r\n\n");
}

// While it lives, writes past limit bytes of a file fail with EFBIG instead of raising SIGXFSZ:
// a disk that fills up in the middle of a file.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

std::string read_whole(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(OutputFileTest, WriteFailureKeepsWhatTheNameHeldAndLeavesNoTemporaryFile) {
  const std::string name = (dir_ / "app.bin").string();
  std::ofstream(name, std::ios::binary) << std::string(100, 'x');
  const std::string fresh = (dir_ / "fresh.bin").string();
  {
    const file_size_limit limit(4096);
    EXPECT_FALSE(write_output_file(out_, name, std::string(5000, 'y'), "  fail!\r\n"));
    EXPECT_FALSE(write_output_file(out_, fresh, std::string(5000, 'y'), "  fail!\r\n"));
  }
  EXPECT_EQ(console_, "write file: " + name + "  fail!\r\n\nwrite file: " + fresh +
                          "  fail!\r\n\n");
  EXPECT_EQ(read_whole(name), std::string(100, 'x'));
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.bin"});
}

TEST_F(OutputFileTest, FileThatHoldsTheBytesAlreadyIsLeftAsItIs) {
  const std::filesystem::path name = dir_ / "app.hex";
  const std::string bytes(70000, 'z');
  std::ofstream(name, std::ios::binary) << bytes;
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(name, long_ago);
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  ASSERT_TRUE(write_output_file(out_, name.string(), bytes, "  fail!\r\n"));
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::filesystem::last_write_time(name), long_ago);
  EXPECT_EQ(console_, "create file: " + name.string() + "  success!\r\n\n");
  // One byte at the very end differs: the file is written anew.
  ASSERT_TRUE(write_output_file(out_, name.string(), bytes.substr(1) + "y", "  fail!\r\n"));
  EXPECT_EQ(read_whole(name), bytes.substr(1) + "y");
  EXPECT_NE(std::filesystem::last_write_time(name), long_ago);
}

TEST_F(OutputFileTest, FolderUnderTheNameFailsAtTheRenameAndLeavesNoTemporaryFile) {
  std::filesystem::create_directory(dir_ / "app.hex");
  const std::string name = (dir_ / "app.hex").string();
  EXPECT_FALSE(write_output_file(out_, name, "abc", " fail!\r\n"));
  EXPECT_EQ(console_, "create file: " + name + " fail!\r\n\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.hex"});
  EXPECT_TRUE(std::filesystem::is_directory(name));
}

TEST(TemporaryFileName, HiddenBesideTheReleaseNoLongerThanItAndRecognisable) {
  const std::pair<const char*, const char*> cases[] = {
      {"app_01_02_V3.4_CRC96EE.bin", ".app~Ab3xYz09.tmp"},
      {"out/app_AP_01_02_V3.4_CRC96EE.hex", "out/.app_AP~Ab3xYz09.tmp"},
      {"/a/b/release.txt", "/a/b/.release.txt~Ab3xYz09.tmp"},
      {"/a/b/app.h", "/a/b/.app.h~Ab3xYz09.tmp"},
      // On this platform a backslash is part of the file's name.
      {"fw\\app_01_02_V3.4_CRC96EE.h", ".fw\\app~Ab3xYz09.tmp"},
  };
  for (const auto& [name, temporary] : cases) {
    EXPECT_EQ(temporary_file_name(name, "Ab3xYz09"), temporary) << name;
  }
  // A release name of 255 bytes, the usual limit, has a temporary name that fits as well.
  const std::string longest = std::string(234, 'n') + "_00_00_V0.0_CRC0000.h";
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_LT(temporary_file_name(longest, "Ab3xYz09").size(), longest.size());

  EXPECT_TRUE(is_temporary_file_of(".app~Ab3xYz09.tmp", "app"));
  const char* others[] = {".app~Ab3xYz0.tmp", ".app~Ab3xYz0-.tmp", ".app~Ab3xYz09.tmp2",
                          "app~Ab3xYz09.tmp", ".app2~Ab3xYz09.tmp", ".ap~Ab3xYz09.tmp",
                          ".app.Ab3xYz09.tmp", ".app~Ab3xYz09.tm"};
  for (const char* other : others) EXPECT_FALSE(is_temporary_file_of(other, "app")) << other;
}

TEST_F(OutputFileTest, LongerFileThatStartsWithTheBytesIsWrittenAnew) {
  const std::string name = (dir_ / "app.bin").string();
  std::ofstream(name, std::ios::binary) << "abcdef";
  ASSERT_TRUE(write_output_file(out_, name, "abc", "  fail!\r\n"));
  EXPECT_EQ(read_whole(name), "abc");
}

TEST_F(OutputFileTest, LinkUnderTheNameIsReplacedNotWrittenThrough) {
  const std::filesystem::path target = dir_ / "elsewhere.txt";
  std::ofstream(target, std::ios::binary) << "keep";
  const std::filesystem::path name = dir_ / "app.bin";
  std::filesystem::create_symlink(target, name);
  ASSERT_TRUE(write_output_file(out_, name.string(), "abc", "  fail!\r\n"));
  EXPECT_EQ(read_whole(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(read_whole(name), "abc");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"app.bin", "elsewhere.txt"}));
  // Also when what it points to holds the very bytes: the name must be the tool's own file.
  std::filesystem::remove(name);
  std::filesystem::create_symlink(target, name);
  ASSERT_TRUE(write_output_file(out_, name.string(), "keep", "  fail!\r\n"));
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(read_whole(name), "keep");
}

}  // namespace
}  // namespace vellumtide
