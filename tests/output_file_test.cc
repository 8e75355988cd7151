// Writing a release file: through a temporary file and a rename, leaving a file that holds the
// bytes already untouched, and keeping what a name held when a write fails.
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
#include <string>
#include <vector>

#include "programs/output_file.h"

namespace vellumtide {
namespace {

// Gives each test a new folder of its own under /tmp and a console whose output lands in console_,
// so that a test can compare the console text byte for byte and list the folder without meeting
// files from another test. The folder and whatever is left in it go away in TearDown.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X in place, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vellumtide-writer-XXXXXX";
    // A failed ASSERT here returns from SetUp, and googletest then skips the test's body, so no
    // test writes with an empty dir_.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // out_ keeps a pointer to console_. Both are members of the fixture, and console_ is declared
    // first, so it is destroyed last.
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
  // Line feed, carriage return and 0x1A are the bytes a text-mode stream may change on some
  // platforms. A size of exactly 3 afterwards shows that none was expanded or dropped, and that
  // nothing of the 100 old bytes remains.
  ASSERT_TRUE(write_output_file(out_, name, std::string("\x0A\x0D\x1A", 3), release_file::binary));
  EXPECT_EQ(std::filesystem::file_size(name), 3u);
  EXPECT_EQ(console_, "create file: " + name + "  success!\r\n\n");
}

// Old and new contents are both 4096 bytes long, so a writer that compared lengths alone would
// wrongly leave the old file in place.
TEST_F(OutputFileTest, FileOfTheSameLengthGetsTheNewBytes) {
  const std::string name = (dir_ / "app.hex").string();
  std::ofstream(name, std::ios::binary) << std::string(4096, 'y');
  std::string bytes(4096, '\0');
  // 13 is odd, so each run of 256 bytes holds all 256 values once, zero and the line-end bytes
  // among them. At i = 20 the product 260 wraps round to 4.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(write_output_file(out_, name, bytes, release_file::binary));
  std::ifstream in(name, std::ios::binary);
  // The extra parentheses round the first iterator are needed: without them the line would declare
  // a function named written.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, bytes);
}

// The folder "missing" is never made, so nothing can be created in it. The two kinds of release
// differ in their text by one blank: expansion puts one before "fail!", binary puts two.
TEST_F(OutputFileTest, CreateFailureKeepsEachWritersText) {
  const std::string name = (dir_ / "missing" / "app.hex").string();
  EXPECT_FALSE(write_output_file(out_, name, "x", release_file::expansion));
  EXPECT_FALSE(write_output_file(out_, name, "x", release_file::binary));
  EXPECT_EQ(console_,
            "create file: " + name + " fail!\r\n\ncreate file: " + name + "  fail!\r\n\n");
}

// Each failure's diagnostic names the file, what failed and the system's reason.
TEST_F(OutputFileTest, FailuresNameTheSystemsReason) {
  const std::string missing = (dir_ / "missing" / "app.hex").string();
  std::string failure;
  EXPECT_FALSE(write_output_file(out_, missing, "x", release_file::binary, &failure));
  EXPECT_EQ(failure, "cannot create " + missing + ": No such file or directory");
  // A folder under the final name does not hinder creating a temporary file beside it. The failure
  // comes later, at the rename, which is why this diagnostic speaks of the rename and not of
  // creating.
  std::filesystem::create_directory(dir_ / "app.hex");
  const std::string folder = (dir_ / "app.hex").string();
  EXPECT_FALSE(write_output_file(out_, folder, "x", release_file::binary, &failure));
  EXPECT_EQ(failure, "cannot rename its temporary file to " + folder + ": Is a directory");
}

// While it lives, writes past limit bytes of a file fail with EFBIG instead of raising SIGXFSZ:
// a disk that fills up in the middle of a file.
class file_size_limit {
 public:
  // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ ends
  // the process. Both settings belong to the whole process, so an object of this class should live
  // just as long as the writes under test.
  explicit file_size_limit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Lowering the soft limit and leaving rlim_max alone lets the destructor raise it again
    // without privileges.
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Undoes the constructor in reverse: the old limit is back before the old handler is, so at no
  // moment is the lowered limit in force with the signal no longer ignored.
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// A file that cannot be opened reads as an empty string, so comparing the result with "" would not
// tell a missing file from an empty one.
std::string read_whole(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, hence the sort. Names that begin with a dot are listed too, so a
// leftover temporary file makes a comparison with the expected names fail.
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
    // 5000 bytes do not fit under a limit of 4096, so creating the file succeeds and writing it
    // fails part way. The inner block lifts the limit again before the checks.
    const file_size_limit limit(4096);
    EXPECT_FALSE(write_output_file(out_, name, std::string(5000, 'y'), release_file::binary));
    // The same failure for a name that held nothing before: afterwards the name must still not
    // exist, which the listing at the end of the test checks.
    EXPECT_FALSE(write_output_file(out_, fresh, std::string(5000, 'y'), release_file::binary));
  }
  EXPECT_EQ(console_,
            "write file: " + name + "  fail!\r\n\nwrite file: " + fresh + "  fail!\r\n\n");
  std::string failure;
  {
    const file_size_limit limit(4096);
    EXPECT_FALSE(
        write_output_file(out_, fresh, std::string(5000, 'y'), release_file::binary, &failure));
  }
  EXPECT_EQ(failure, "cannot write " + fresh + ": File too large");
  EXPECT_EQ(read_whole(name), std::string(100, 'x'));
  // One name is left after three failed writes: fresh.bin never appeared, and each temporary file
  // was removed.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.bin"});
}

TEST_F(OutputFileTest, FileThatHoldsTheBytesAlreadyIsLeftAsItIs) {
  const std::filesystem::path name = dir_ / "app.hex";
  const std::string bytes(70000, 'z');
  std::ofstream(name, std::ios::binary) << bytes;
  // A day back is far enough that a write made now cannot end up with the same time, however
  // coarse the file system's clock.
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(name, long_ago);
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  ASSERT_TRUE(write_output_file(out_, name.string(), bytes, release_file::binary));
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  // The two checks complement each other: a rename would bring in another inode, and a write in
  // place would keep the inode but change the time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::filesystem::last_write_time(name), long_ago);
  // Leaving the file alone counts as success and prints the same text as writing it.
  EXPECT_EQ(console_, "create file: " + name.string() + "  success!\r\n\n");
  // One byte at the very end differs: the file is written anew.
  ASSERT_TRUE(write_output_file(out_, name.string(), bytes.substr(1) + "y", release_file::binary));
  // Dropping one 'z' and adding a 'y' keeps the length at 70000, so the difference can be found
  // only by comparing up to the last byte.
  EXPECT_EQ(read_whole(name), bytes.substr(1) + "y");
  EXPECT_NE(std::filesystem::last_write_time(name), long_ago);
}

TEST_F(OutputFileTest, FolderUnderTheNameFailsAtTheRenameAndLeavesNoTemporaryFile) {
  std::filesystem::create_directory(dir_ / "app.hex");
  const std::string name = (dir_ / "app.hex").string();
  EXPECT_FALSE(write_output_file(out_, name, "abc", release_file::expansion));
  // A failure at the rename prints the same console text as a failure to create; the two can be
  // told apart by the optional failure string.
  EXPECT_EQ(console_, "create file: " + name + " fail!\r\n\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.hex"});
  EXPECT_TRUE(std::filesystem::is_directory(name));
}

TEST(TemporaryFileName, HiddenBesideTheReleaseNoLongerThanItAndRecognisable) {
  // The temporary name is a dot, the release's stem, '~', the tag and ".tmp", in the release's own
  // folder. The stem is what stands before the version and CRC part, so "app_AP" keeps its "_AP";
  // a name without such a part, like release.txt, is kept whole with its extension.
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
  // The suffix takes 21 of the 255 bytes and leaves a stem of 234. The temporary name is then 1 +
  // 234 + 1 + 8 + 4 = 248 bytes.
  EXPECT_LT(temporary_file_name(longest, "Ab3xYz09").size(), longest.size());

  EXPECT_TRUE(is_temporary_file_of(".app~Ab3xYz09.tmp", "app"));
  // Each entry breaks the pattern in one place: a tag of seven characters, a '-' in the tag, text
  // after ".tmp", no leading dot, a longer stem, a shorter stem, '.' in place of '~', and a cut
  // extension. A looser match would claim files that belong to another release or to the user.
  const char* others[] = {".app~Ab3xYz0.tmp",  ".app~Ab3xYz0-.tmp",  ".app~Ab3xYz09.tmp2",
                          "app~Ab3xYz09.tmp",  ".app2~Ab3xYz09.tmp", ".ap~Ab3xYz09.tmp",
                          ".app.Ab3xYz09.tmp", ".app~Ab3xYz09.tm"};
  for (const char* other : others) EXPECT_FALSE(is_temporary_file_of(other, "app")) << other;
}

// The first three bytes agree, so a comparison that stopped at the end of the new bytes would take
// the file for equal. It must also see that the old file goes on.
TEST_F(OutputFileTest, LongerFileThatStartsWithTheBytesIsWrittenAnew) {
  const std::string name = (dir_ / "app.bin").string();
  std::ofstream(name, std::ios::binary) << "abcdef";
  ASSERT_TRUE(write_output_file(out_, name, "abc", release_file::binary));
  EXPECT_EQ(read_whole(name), "abc");
}

TEST_F(OutputFileTest, LinkUnderTheNameIsReplacedNotWrittenThrough) {
  const std::filesystem::path target = dir_ / "elsewhere.txt";
  std::ofstream(target, std::ios::binary) << "keep";
  const std::filesystem::path name = dir_ / "app.bin";
  // Opening the name for writing would follow the link and change elsewhere.txt. A rename replaces
  // the link itself, which the untouched "keep" shows.
  std::filesystem::create_symlink(target, name);
  ASSERT_TRUE(write_output_file(out_, name.string(), "abc", release_file::binary));
  EXPECT_EQ(read_whole(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(read_whole(name), "abc");
  // The outer parentheses are for the preprocessor, which would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"app.bin", "elsewhere.txt"}));
  // Also when what it points to holds the very bytes: the name must be the tool's own file.
  std::filesystem::remove(name);
  std::filesystem::create_symlink(target, name);
  ASSERT_TRUE(write_output_file(out_, name.string(), "keep", release_file::binary));
  EXPECT_FALSE(std::filesystem::is_symlink(name));
  EXPECT_EQ(read_whole(name), "keep");
}

// A text made a piece at a time, as the formatters make theirs: claimed_length is the length it
// works out (the text's own, unless a test wants it to come out otherwise).
piece_formatter text_maker(const std::string& text, size_t claimed_length) {
  // Both values are captured by copy, so the formatter stays valid after the caller's string is
  // gone.
  return [text, claimed_length](text_pieces& pieces, std::string& reason) {
    char* out = begin_pieces(pieces, claimed_length);
    if (pieces.stopped) return true;
    // The text is put first, and finish_pieces receives the position put_pieces_text returns. Its
    // result and reason become the formatter's own.
    return finish_pieces(pieces, put_pieces_text(pieces, out, text), reason);
  };
}

class PutTextFileTest : public OutputFileTest {
 protected:
  void SetUp() override {
    // The base comes first: dir_ is empty until it has run, and name_ is built from it.
    OutputFileTest::SetUp();
    name_ = dir_ / "app.hex";
  }
  bool put(const std::string& text, size_t claimed_length) {
    return write_output_text(out_, names_as_given(), name_.string(),
                             text_maker(text, claimed_length), buffer_.data(),
                             release_file::binary);
  }
  std::filesystem::path name_;
  // One piece plus the slack, not the whole text, so a text of more than three pieces has to pass
  // through it several times.
  std::vector<char> buffer_ = std::vector<char>(text_piece_size + text_copy_slack);
  // Longer than three pieces, and no multiple of one.
  std::string text_ = [] {
    std::string text(3 * text_piece_size + 1000, '\0');
    // The term i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which wraps to 1. A piece written twice or at the wrong place therefore shows.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
  }();
};

TEST_F(PutTextFileTest, HeldFileIsLeftAsItIsAnyOtherGetsExactlyTheText) {
  std::ofstream(name_, std::ios::binary) << text_;
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(name_, long_ago);
  struct stat before {};
  ASSERT_EQ(stat(name_.c_str(), &before), 0);
  ASSERT_TRUE(put(text_, text_.size()));
  struct stat after {};
  ASSERT_EQ(stat(name_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::filesystem::last_write_time(name_), long_ago);

  std::string first = text_;
  first.front() = static_cast<char>(first.front() + 1);
  std::string last = text_;
  last.back() = static_cast<char>(last.back() + 1);
  std::string at_a_piece_end = text_;
  at_a_piece_end[text_piece_size - 1] = static_cast<char>(at_a_piece_end[text_piece_size - 1] + 1);
  // Earlier contents that come close to the text: a change in its first byte, its last byte or the
  // last byte of the first piece; the text cut by one byte or right after one piece; the text with
  // one byte or a whole piece added; and an empty file. Each tries another point at which the
  // comparison could end too early.
  const std::string earlier[] = {first,
                                 last,
                                 at_a_piece_end,
                                 text_.substr(0, text_.size() - 1),
                                 text_.substr(0, text_piece_size),
                                 text_ + "x",
                                 text_ + std::string(text_piece_size, 'x'),
                                 ""};
  for (const std::string& held : earlier) {
    std::ofstream(name_, std::ios::binary | std::ios::trunc) << held;
    // Set back in each round, because the write of the round before, and the line above, leave a
    // current time that would hide whether put wrote anything.
    std::filesystem::last_write_time(name_, long_ago);
    ASSERT_TRUE(put(text_, text_.size())) << held.size();
    EXPECT_EQ(read_whole(name_), text_) << held.size();
    EXPECT_NE(std::filesystem::last_write_time(name_), long_ago) << held.size();
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.hex"});
  }
  // With no file to compare against, the text must still come out whole.
  std::filesystem::remove(name_);
  ASSERT_TRUE(put(text_, text_.size()));
  EXPECT_EQ(read_whole(name_), text_);
}

// Whether the file held other bytes, these very bytes, or nothing, a text that comes out at a
// length other than its own never reaches the name, and no temporary file is left.
TEST_F(PutTextFileTest, TextOfTheWrongLengthLeavesNoFileAndNoTemporaryFile) {
  const std::string name = name_.string();
  // The message gives the real length first and the claimed one second.
  const std::string error = "ERROR:  " + name + " came out " + std::to_string(text_.size()) +
                            " bytes long, " + std::to_string(text_.size() + 1) +
                            " expected  !\r\n\n";
  EXPECT_FALSE(put(text_, text_.size() + 1));
  EXPECT_EQ(console_, error);
  EXPECT_TRUE(names_in(dir_).empty());
  // The second round holds the very text being made. Equal bytes do not excuse a wrong length: the
  // call still fails and the file stays.
  for (const std::string& held : {std::string("earlier"), text_}) {
    console_.clear();
    std::ofstream(name_, std::ios::binary | std::ios::trunc) << held;
    EXPECT_FALSE(put(text_, text_.size() + 1));
    EXPECT_EQ(console_, error);
    EXPECT_EQ(read_whole(name_), held);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.hex"});
  }
  console_.clear();
  std::ofstream(name_, std::ios::binary | std::ios::trunc) << "earlier";
  // Here the claim is one byte too small, so the text runs past the announced length instead of
  // falling short of it.
  EXPECT_FALSE(put(text_, text_.size() - 1));
  EXPECT_EQ(console_, "ERROR:  " + name + " came out " + std::to_string(text_.size()) +
                          " bytes long, " + std::to_string(text_.size() - 1) +
                          " expected  !\r\n\n");
  EXPECT_EQ(read_whole(name_), "earlier");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"app.hex"});
}

}  // namespace
}  // namespace vellumtide
