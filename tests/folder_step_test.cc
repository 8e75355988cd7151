// The release folder step in-process, over a table of folders as users and attackers leave them:
// what it writes, what it keeps and what it removes, whole listings compared, in a few seconds.
#include "programs/folder_step.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "programs/sha256.h"
#include "programs/wrapper_run.h"
#include "tests/hex_input.h"
#include "tests/small_release.h"

namespace vellumtide {
namespace {

namespace fs = std::filesystem;
using testing::small_binary;
using testing::small_byte_list;
using testing::small_header;
using testing::small_hex;
using testing::small_input;
using testing::small_tag;

// What a release of the base name "app" may remove from its folder, by name alone, and what it
// must leave: whatever else a user, or another product's release, keeps there.
TEST(ReleaseFileOf, OnlyReleasesOfTheNameTheirTemporaryFilesAndTheManifest) {
  const char* removable[] = {
      "release.txt",
      "release.json",
      "app_01_02_V3.4_CRC96EE.h",
      "app_01_02_V3.4_CRC96EE.hex",
      "app_AP_01_02_V3.4_CRC96EE.hex",
      "app_01_02_V3.4_CRC96EE.bin",
      "app_01_02_VDB7_CRC96EE.bin",
      "app_01_02_V3.4_CRC96EE.factory.hex",
      "app_01_02_V3.4_CRC96EE.factory.bin",
      ".app~Ab3xYz09.tmp",
      ".app_AP~Ab3xYz09.tmp",
      ".release.txt~Ab3xYz09.tmp",
      ".release.json~Ab3xYz09.tmp",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-4711",
  };
  for (const char* name : removable) EXPECT_TRUE(is_release_file_of(name, "app")) << name;
  const char* kept[] = {
      "notes.md",
      "app.hex",
      "app_01_02_V3.4_CRC96EE.bin.bak",
      "app_01_02_V3.4_CRC96EE.txt",
      "app_AP_01_02_V3.4_CRC96EE.h",
      "app_AP_01_02_V3.4_CRC96EE.bin",
      "app2_01_02_V3.4_CRC96EE.bin",
      "other_01_02_V3.4_CRC96EE.bin",
      "xapp_01_02_V3.4_CRC96EE.bin",
      "app_01_02_V3.4_crc96ee.bin",
      "app_1_02_V3.4_CRC96EE.bin",
      "release.txt.old",
      "release.json.old",
      "release.JSON",
      "app.factory.hex",
      "app_01_02_V3.4_CRC96EE.factory.hex.bak",
      "app_01_02_V3.4_CRC96EE.factory.h",
      "app2_01_02_V3.4_CRC96EE.factory.hex",
      "app_AP_01_02_V3.4_CRC96EE.factory.bin",
      ".app~Ab3xYz0.tmp",
      ".app2~Ab3xYz09.tmp",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-",
      ".app_01_02_V3.4_CRC96EE.bin.tmp-47x1",
      ".other_01_02_V3.4_CRC96EE.bin.tmp-4711",
  };
  for (const char* name : kept) EXPECT_FALSE(is_release_file_of(name, "app")) << name;
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Every entry below folder, links not followed: its kind and what it holds or points to.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      entries[name] = "folder";
    } else if (fs::is_fifo(status)) {
      entries[name] = "fifo";
    } else {
      entries[name] = "file " + read_bytes(it->path());
    }
  }
  return entries;
}

// The release of small_input as "app": the files and release.txt the step must leave.
const std::string new_tag = small_tag;
const std::map<std::string, std::string> new_release = {
    {"app" + new_tag + ".h", "file " + small_header("app")},
    {"app" + new_tag + ".hex", "file " + small_hex},
    {"app_AP" + new_tag + ".hex", "file " + small_byte_list},
    {"app" + new_tag + ".bin", "file " + small_binary},
    {"release.txt", "file app" + new_tag + ".h\napp" + new_tag + ".hex\napp_AP" + new_tag +
                        ".hex\napp" + new_tag + ".bin\n"},
};

std::string digest_of(const std::string& bytes) {
  std::string hex;
  EXPECT_TRUE(sha256_of(bytes, hex));
  return hex;
}

// The release.json of that release, written out as docs/release-format.md gives it.
std::string small_release_json() {
  std::string files;
  const std::pair<char, std::pair<std::string, std::string>> rows[] = {
      {'c', {"app" + new_tag + ".h", small_header("app")}},
      {'b', {"app" + new_tag + ".hex", small_hex}},
      {'a', {"app_AP" + new_tag + ".hex", small_byte_list}},
      {'d', {"app" + new_tag + ".bin", small_binary}},
  };
  for (const auto& [letter, file] : rows) {
    files += std::string(files.empty() ? "" : ",\n") + "    {\n      \"letter\": \"" + letter +
             "\",\n      \"name\": \"" + file.first +
             "\",\n      \"size\": " + std::to_string(file.second.size()) +
             ",\n      \"sha256\": \"" + digest_of(file.second) + "\"\n    }";
  }
  return std::string("{\n  \"format\": \"vellumtide-release/1\",\n  \"tool_version\": \"") +
         "1.8\",\n  \"name\": \"app\",\n  \"input\": {\n    \"file\": \"app.hex\",\n    "
         "\"sha256\": \"" +
         digest_of(small_input) +
         "\"\n  },\n  \"tag\": {\n    \"identification\": \"00_00\",\n    \"version\": \"0.0\"\n  "
         "},\n"
         "  \"window\": \"0x0000\",\n  \"data_end\": 16,\n  \"app_size\": 20,\n  \"app_crc\": "
         "\"513D\",\n  \"out_size\": 0,\n  \"out_code_size\": 20,\n  \"release_crc\": \"F8EA\",\n"
         "  \"files\": [\n" +
         files + "\n  ]\n}\n";
}

class ReleaseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellumtide-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    dir_ = work_ / "rel";
    write_bytes(work_ / "app.hex", small_input);
    write_bytes(
        work_ / "earlier.hex",
        testing::hex_file({testing::data_record(0, testing::application_bytes(0xD0, 0x40))}));
    write_bytes(work_ / "outside.txt", "the user's file outside\n");
  }
  void TearDown() override { fs::remove_all(work_); }

  folder_release_request request(const std::string& input = "app.hex") const {
    folder_release_request r;
    r.input = (work_ / input).string();
    r.types = "cbad";
    r.name = "app";
    r.folder = dir_.string();
    r.lock_wait = std::chrono::milliseconds(200);
    return r;
  }
  // An earlier release of app into the folder, from another input: its file names.
  std::vector<std::string> earlier_release() {
    std::string said;
    console out{nullptr, &said};
    folder_release_outcome outcome;
    EXPECT_TRUE(release_into_folder(request("earlier.hex"), out, outcome)) << said;
    std::vector<std::string> names;
    for (const std::string& path : outcome.written)
      names.push_back(fs::path(path).filename().string());
    return names;
  }
  bool release(const folder_release_request& r, std::string& said) {
    said.clear();
    console out{nullptr, &said};
    folder_release_outcome outcome;
    const bool ok = release_into_folder(r, out, outcome);
    if (!ok) said += "failure: " + outcome.failure + "\n";
    return ok;
  }
  std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }

  fs::path work_;
  fs::path dir_;
};

// What a folder holds before the release, as a user, another product or an attacker left it,
// and what the release must keep of it, with the reason the console gives.
struct planted_case {
  const char* what;
  std::function<void(const fs::path& dir, const fs::path& work)> plant;
  std::vector<std::pair<std::string, std::string>> kept;  // file name, reason on the console
  std::vector<std::string> removed;                       // beside the earlier release's files
};

TEST_F(ReleaseFolder, KeepsWhatIsNoReleaseOfTheNameAndRemovesEarlierReleases) {
  const std::string stale = "app_01_02_V1.2_CRC3333";
  const planted_case cases[] = {
      {"a user's files and another product's release",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directories(dir / "sub");
         write_bytes(dir / "notes.md", "notes\n");
         write_bytes(dir / "sub" / ("app" + small_tag + ".bin"), "deeper\n");
         write_bytes(dir / "other_01_02_V3.4_CRC1234.bin", "other\n");
         write_bytes(dir / "app_01_02_V3.4_CRC1234.bin.bak", "backup\n");
       },
       {},
       {}},
      {"handwritten text under a release name",
       [&](const fs::path& dir, const fs::path&) {
         write_bytes(dir / (stale + ".h"), "// my own header\n");
       },
       {{stale + ".h", "not a release file of app: "}},
       {}},
      {"a copy of the input under a release name",
       [&](const fs::path& dir, const fs::path& work) {
         fs::copy_file(work / "app.hex", dir / (stale + ".hex"));
       },
       {{stale + ".hex", "not a release file of app: "}},
       {}},
      {"a folder, a FIFO, links to a file outside and to a FIFO",
       [&](const fs::path& dir, const fs::path& work) {
         fs::create_directory(dir / (stale + ".bin"));
         ASSERT_EQ(mkfifo((dir / (stale + ".h")).c_str(), 0600), 0);
         fs::create_symlink(work / "outside.txt", dir / (stale + ".hex"));
         ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
         fs::create_symlink(work / "fifo", dir / ("app_AP_01_02_V1.2_CRC3333.hex"));
       },
       {{"app_01_02_V1.2_CRC3333.bin", "a folder, not a regular file"},
        {"app_01_02_V1.2_CRC3333.h", "not a regular file"},
        {"app_01_02_V1.2_CRC3333.hex", "a symbolic link, not a regular file"},
        {"app_AP_01_02_V1.2_CRC3333.hex", "a symbolic link, not a regular file"}},
       {}},
      {"the expansion of a product named app_AP",
       [](const fs::path& dir, const fs::path&) {
         write_bytes(dir / "app_AP_00_00_V0.0_CRCF8EA.hex.keep", "");
         write_bytes(dir / "app_AP_01_02_V1.2_CRC3333.hex", "\r\n:00000001FF\r\n");
       },
       {{"app_AP_01_02_V1.2_CRC3333.hex",
         "not a release file of app: an Intel HEX expansion of the base name app_AP"}},
       {}},
      {"leftover temporary files of killed runs, and a link under such a name",
       [](const fs::path& dir, const fs::path& work) {
         write_bytes(dir / ".app~Ab3xYz09.tmp", "partial");
         write_bytes(dir / ".release.txt~Ab3xYz09.tmp", "partial");
         write_bytes(dir / ".release.json~Ab3xYz09.tmp", "partial");
         write_bytes(dir / ".app_01_02_V3.4_CRC1234.bin.tmp-4711", "partial");
         fs::create_symlink(work / "outside.txt", dir / ".app_AP~Ab3xYz09.tmp");
       },
       {{".app_AP~Ab3xYz09.tmp", "a symbolic link, not a regular file"}},
       {".app_01_02_V3.4_CRC1234.bin.tmp-4711", ".app~Ab3xYz09.tmp", ".release.json~Ab3xYz09.tmp",
        ".release.txt~Ab3xYz09.tmp"}},
  };
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    std::vector<std::string> removed = earlier_release();
    ASSERT_EQ(removed.size(), 4u);
    c.plant(dir_, work_);
    auto expected = listing(dir_);
    for (const std::string& name : removed) expected.erase(name);
    for (const std::string& name : c.removed) expected.erase(name);
    for (const auto& [name, bytes] : new_release) expected[name] = bytes;
    expected["release.json"] = "file " + small_release_json();
    removed.insert(removed.end(), c.removed.begin(), c.removed.end());

    std::string said;
    ASSERT_TRUE(release(request(), said)) << said;
    EXPECT_EQ(listing(dir_), expected);
    EXPECT_EQ(read_bytes(work_ / "outside.txt"), "the user's file outside\n");
    // One line for each file kept, with its reason, and for each file removed, in name order,
    // after the release's files. The checker's own words after "not a release file of app: "
    // are its business.
    std::map<std::string, std::string> lines;
    for (const auto& [name, why] : c.kept) lines[name] = "keep file: " + in_dir(name) + "  (" + why;
    for (const std::string& name : removed)
      lines[name] = "remove file: " + in_dir(name) + "  success!";
    const std::string last_written =
        "create file: " + in_dir("app" + new_tag + ".bin") + "  success!\r\n\n";
    ASSERT_NE(said.find(last_written), std::string::npos) << said;
    std::string rest = said.substr(said.find(last_written) + last_written.size());
    for (const auto& [name, line] : lines) {
      const size_t end = rest.find("\r\n\n");
      ASSERT_NE(end, std::string::npos) << said;
      EXPECT_EQ(rest.substr(0, line.size()), line) << said;
      if (line.rfind("keep", 0) == 0 && line.back() != ' ') {
        EXPECT_EQ(rest.substr(line.size(), end - line.size()), ")") << said;
      }
      rest.erase(0, end + 3);
    }
    EXPECT_EQ(rest, "") << said;
  }
}

// The input is never replaced or removed: a run that would is refused before anything changes,
// and so is a run whose release.txt is no list of release files the step could have written.
TEST_F(ReleaseFolder, RefusesAnInputOrAReleaseTxtItWouldReplaceAndChangesNothing) {
  struct refusal_case {
    const char* what;
    std::string input;  // in work_
    std::function<void(const fs::path& dir, const fs::path& work)> plant;
    std::string failure;
  };
  const std::string earlier_hex = "app_01_02_V3.4_CRC1234.hex";
  const refusal_case cases[] = {
      {"the input is DIR/release.txt", "rel/release.txt",
       [](const fs::path& dir, const fs::path& work) {
         fs::copy_file(work / "app.hex", dir / "release.txt", fs::copy_options::overwrite_existing);
       },
       "the input @rel/release.txt is @rel/release.txt, which this release would replace or "
       "remove; nothing was changed"},
      {"the input is under a stale release name", "rel/" + earlier_hex,
       [&](const fs::path& dir, const fs::path& work) {
         fs::copy_file(work / "app.hex", dir / earlier_hex);
       },
       "the input @rel/" + earlier_hex + " is @rel/" + earlier_hex +
           ", which this release would replace or remove; nothing was changed"},
      {"the input is one of the new release's names, by a hard link", "app.hex",
       [](const fs::path& dir, const fs::path& work) {
         fs::create_hard_link(work / "app.hex", dir / ("app" + small_tag + ".bin"));
       },
       "the input @app.hex is @rel/app" + small_tag +
           ".bin, which this release would replace or remove; nothing was changed"},
      {"release.txt is a user's notes", "app.hex",
       [](const fs::path& dir, const fs::path&) { write_bytes(dir / "release.txt", "my notes\n"); },
       "@rel/release.txt is not a list of release files (line 1 is not the name of a release "
       "file), so it is kept and no release is made"},
      {"release.txt is a link", "app.hex",
       [](const fs::path& dir, const fs::path& work) {
         fs::remove(dir / "release.txt");
         fs::create_symlink(work / "outside.txt", dir / "release.txt");
       },
       "@rel/release.txt is not a list of release files (a symbolic link, not a regular file), so "
       "it is kept and no release is made"},
      {"release.txt is a FIFO", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         fs::remove(dir / "release.txt");
         ASSERT_EQ(mkfifo((dir / "release.txt").c_str(), 0600), 0);
       },
       "@rel/release.txt is not a list of release files (not a regular file), so it is kept and no "
       "release is made"},
      {"release.json is a user's notes", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         write_bytes(dir / "release.json", "my notes\n");
       },
       "@rel/release.json is not a release manifest this program wrote (not JSON text (cut short, "
       "or not written by vellumtide-release)), so it is kept and no release is made"},
      {"release.json is another tool's JSON", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         write_bytes(dir / "release.json", "{\"format\": \"nrf-manifest\", \"files\": []}\n");
       },
       "@rel/release.json is not a release manifest this program wrote (format is "
       "'nrf-manifest', not a release manifest's (vellumtide-release/1)), so it is kept and no "
       "release is made"},
      {"release.json of a later major format", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         std::string text = read_bytes(dir / "release.json");
         text.replace(text.find("release/1"), 9, "release/2");
         write_bytes(dir / "release.json", text);
       },
       "@rel/release.json is not a release manifest this program wrote (format is "
       "'vellumtide-release/2', a format version this program does not read "
       "(vellumtide-release/1)), so it is kept and no release is made"},
      {"release.json cut short", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         const std::string text = read_bytes(dir / "release.json");
         write_bytes(dir / "release.json", text.substr(0, text.size() / 2));
       },
       "@rel/release.json is not a release manifest this program wrote (not JSON text (cut short, "
       "or not written by vellumtide-release)), so it is kept and no release is made"},
      {"release.json is a link", "app.hex",
       [](const fs::path& dir, const fs::path& work) {
         fs::remove(dir / "release.json");
         fs::create_symlink(work / "outside.txt", dir / "release.json");
       },
       "@rel/release.json is not a release manifest this program wrote (a symbolic link, not a "
       "regular file), so it is kept and no release is made"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    earlier_release();
    c.plant(dir_, work_);
    const auto before = listing(work_);
    std::string said;
    EXPECT_FALSE(release(request(c.input), said));
    std::string failure = c.failure;
    for (size_t at; (at = failure.find('@')) != std::string::npos;)
      failure.replace(at, 1, work_.string() + "/");
    EXPECT_EQ(said.substr(said.rfind("failure: ")), "failure: " + failure + "\n") << said;
    EXPECT_EQ(said.find("remove file"), std::string::npos) << said;
    EXPECT_EQ(listing(work_), before);
  }
}

// A dry run says what the run would do, line for line, and changes nothing.
TEST_F(ReleaseFolder, DryRunSaysWhatTheRunWouldDoAndChangesNothing) {
  const std::vector<std::string> earlier = earlier_release();
  write_bytes(dir_ / "app_01_02_V1.2_CRC3333.h", "// mine\n");
  folder_release_request r = request();
  r.dry_run = true;
  const auto before = listing(work_);
  std::string dry;
  ASSERT_TRUE(release(r, dry)) << dry;
  EXPECT_EQ(listing(work_), before);
  std::string real;
  ASSERT_TRUE(release(request(), real)) << real;
  // The real run's lines, each said as what would be done.
  std::string expected;
  for (size_t at = 0, end; (end = real.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = real.substr(at, end - at + 1);
    for (const char* verb : {"create file: ", "remove file: ", "keep file: "}) {
      if (line.rfind(verb, 0) == 0) {
        line = "would " + line;
        const size_t success = line.find("  success!");
        if (success != std::string::npos) line.erase(success, 10);
      }
    }
    expected += line;
  }
  expected += "would create file: " + in_dir("release.json") + "\r\n\n";
  expected += "would create file: " + in_dir("release.txt") + "\r\n\n";
  EXPECT_EQ(dry, expected);
  // Into a folder that is not there: nothing is made.
  r.folder = (work_ / "not yet").string();
  ASSERT_TRUE(release(r, dry)) << dry;
  EXPECT_FALSE(fs::exists(work_ / "not yet"));
  EXPECT_NE(dry.find("would create file: " + r.folder + "/app" + small_tag + ".h\r\n"),
            std::string::npos)
      << dry;
}

// One release at a time: a run waits for the lock another run holds, and gives up with a line.
TEST_F(ReleaseFolder, WaitsForTheFolderLockAndGivesUpWithALine) {
  fs::create_directories(dir_);
  const int holder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const auto before = listing(work_);
  std::string said;
  EXPECT_FALSE(release(request(), said));
  EXPECT_EQ(said.substr(said.rfind("failure: ")),
            "failure: the output directory " + dir_.string() +
                " is locked by another release; gave up waiting after 0.2 s\n");
  EXPECT_EQ(listing(work_), before);
  close(holder);
  EXPECT_TRUE(release(request(), said)) << said;
}

TEST_F(ReleaseFolder, RefusesANameWithAControlCharacter) {
  for (const std::string& name :
       {std::string("app\nx"), std::string("a\tb"), std::string("a\x7F"), std::string("a\0b", 3)}) {
    folder_release_request r = request();
    r.name = name;
    std::string said;
    EXPECT_FALSE(release(r, said));
    EXPECT_NE(said.find("failure: NAME holds the control character 0x"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir_));
  }
  std::string reason;
  EXPECT_FALSE(usable_release_name("app\n", reason));
  EXPECT_EQ(
      reason,
      "NAME holds the control character 0x0A at position 4; a release name is one line of text");
  EXPECT_TRUE(usable_release_name("fw v2 & $(x) %PATH%;y \xC3\xBC", reason));
}

// The expansion copies the input's start address record: the last type-05 record, where an
// input holds several, as the loader that reads the input takes the last.
TEST_F(ReleaseFolder, TheExpansionCopiesTheLastStartAddressRecord) {
  const std::string first = testing::record(5, 0, {0x00, 0x00, 0x01, 0x00});
  const std::string last = testing::record(5, 0, {0x00, 0x00, 0x02, 0x01});
  write_bytes(
      work_ / "app.hex",
      testing::hex_file({testing::upper_address(0),
                         testing::data_record(0, testing::counting_bytes(16)), first, last}));
  folder_release_request r = request();
  r.types = "b";
  std::string said;
  ASSERT_TRUE(release(r, said)) << said;
  const std::string expansion = read_bytes(dir_ / ("app" + small_tag + ".hex"));
  EXPECT_NE(expansion.find("\r\n" + last + "\r\n:00000001FF\r\n"), std::string::npos) << expansion;
  EXPECT_EQ(expansion.find(first), std::string::npos) << expansion;
}

// vellumtide-release's usage text, and --output-directory=DIR as one argument.
TEST(FolderReleaseRun, UsageTextAndTheJoinedDirectoryOption) {
  std::string said;
  console out{nullptr, &said};
  EXPECT_EQ(run_folder_release({"--help"}, out), folder_release_complete);
  EXPECT_EQ(
      said,
      "usage: vellumtide-release [--output-directory DIR] [--slot-size SIZE] [--window W]\n"
      "                          [--expect-version MAJOR.MINOR] [--require-newer]\n"
      "                          [--factory BOOT.hex [--factory-bin [--fill BYTE]]]\n"
      "                          [--dry-run] [--] INPUT.hex OUT_SIZE TYPES [NAME]\n"
      "       vellumtide-release --help | --version\n"
      "  Releases INPUT.hex into DIR (default: NAME-release), as vellumtide would, and lists the\n"
      "  release files in DIR/release.txt, and records them with their SHA-256 in "
      "DIR/release.json.\n"
      "  NAME defaults to INPUT's name without .hex. Of what DIR holds, only earlier release "
      "files\n"
      "  of NAME (by name and content), release.txt and release.json are removed.\n"
      "  --slot-size SIZE refuses a release of more than SIZE bytes (decimal, 0x hex, or K for\n"
      "  KiB), as the bootloader would refuse it in its slot.\n"
      "  --window W releases the data of the 64 KiB window W alone (0x0000 to 0xFFFF, as a "
      "type-04\n"
      "  record names it) and lists the data of other windows it leaves out.\n"
      "  --expect-version MAJOR.MINOR refuses a release whose tag (0xC4, 0xC5) says another "
      "version.\n"
      "  --require-newer refuses a release older than the one of NAME in DIR, or of its version\n"
      "  with other bytes.\n"
      "  --factory BOOT.hex adds NAME+tag+.factory.hex: the bootloader BOOT.hex, the release and "
      "the\n"
      "  data --window leaves out, in one Intel HEX file for production programming; "
      "--factory-bin\n"
      "  adds NAME+tag+.factory.bin, lowest to highest address, gaps filled with --fill BYTE "
      "(0xFF).\n"
      "  --dry-run says what the release would write, keep and remove, and changes nothing.\n"
      "  Exit status 0: a complete release, every file of TYPES written; 1: anything else.\n");
  folder_release_arguments parsed;
  std::string reason;
  ASSERT_TRUE(parse_folder_release_arguments({"--output-directory=my dir/x", "a.hex", "0", "b"},
                                             parsed, reason));
  EXPECT_EQ(parsed.request.folder, "my dir/x");
  EXPECT_EQ(parsed.request.name, "a");
  ASSERT_TRUE(parse_folder_release_arguments({"--output-directory=", "a.hex", "0", "b"}, parsed,
                                             reason) == false);
  ASSERT_TRUE(
      parse_folder_release_arguments({"--dry-run", "a.hex", "0", "b", "n"}, parsed, reason));
  EXPECT_TRUE(parsed.request.dry_run);
  EXPECT_FALSE(parse_folder_release_arguments({"a.hex", "0", "b", "x\ny"}, parsed, reason));
  EXPECT_EQ(
      reason,
      "NAME holds the control character 0x0A at position 2; a release name is one line of text");
}

}  // namespace
}  // namespace vellumtide
