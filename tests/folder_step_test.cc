// The release folder step in-process, over a table of folders as users and attackers leave them:
// what it writes, what it keeps and what it removes, whole listings compared, in a few seconds.
#include "programs/folder_step.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/file_system.h"
#include "programs/sha256.h"
#include "programs/wrapper_run.h"
#include "core/format.h"
#include "core/release.h"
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

// The folder after that release: its files, release.txt and release.json.
std::map<std::string, std::string> released_folder() {
  std::map<std::string, std::string> files = new_release;
  files["release.json"] = "file " + small_release_json();
  return files;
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
  // A release of app.hex with at most most files open at once, or fewer where the hard limit is
  // lower still (the limit set back after).
  bool release_with_open_files(rlim_t most, std::string& said) {
    rlimit before{};
    if (getrlimit(RLIMIT_NOFILE, &before) != 0) return false;
    rlimit low = before;
    low.rlim_cur = std::min(most, before.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
    const bool ok = release(request(), said);
    setrlimit(RLIMIT_NOFILE, &before);
    return ok;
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
         // A checked file a run killed before its removal left under its private name, and a
         // link under such a name.
         write_bytes(dir / ".vellumtide-removing~0a1b2c3d4e5f", "checked");
         fs::create_symlink(work / "outside.txt", dir / ".vellumtide-removing~zzzzzzzzzzzz");
       },
       {{".app_AP~Ab3xYz09.tmp", "a symbolic link, not a regular file"},
        {".vellumtide-removing~zzzzzzzzzzzz", "a symbolic link, not a regular file"}},
       {".app_01_02_V3.4_CRC1234.bin.tmp-4711", ".app~Ab3xYz09.tmp", ".release.json~Ab3xYz09.tmp",
        ".release.txt~Ab3xYz09.tmp", ".vellumtide-removing~0a1b2c3d4e5f"}},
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
    for (const auto& [name, bytes] : released_folder()) expected[name] = bytes;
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
      {"a line of release.txt names a file in a folder", "app.hex",
       [](const fs::path& dir, const fs::path&) {
         write_bytes(dir / "release.txt", "sub/app" + small_tag + ".bin\n");
       },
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
  const auto as_dry_run = [&](const std::string& said) {
    std::string expected;
    for (size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = said.substr(at, end - at + 1);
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
    return expected;
  };
  EXPECT_EQ(dry, as_dry_run(real));
  // release.txt and release.json that hold the new release already go only before the first
  // file that changes, in the dry run as in the run.
  write_bytes(dir_ / ("app" + new_tag + ".bin"), "damaged");
  ASSERT_TRUE(release(r, dry)) << dry;
  ASSERT_TRUE(release(request(), real)) << real;
  EXPECT_NE(real.find("remove file: " + in_dir("release.json")), std::string::npos) << real;
  EXPECT_EQ(dry, as_dry_run(real));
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
  for (const std::string& name : {std::string("app\nx"), std::string("a\tb"), std::string("a\x7F"),
                                  std::string("a\x1F"), std::string("a\0b", 3)}) {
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

// An entry's identity and times, to tell a file left as it was from one written again.
struct stat_of {
  ino_t inode = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;
};
stat_of stat_of_file(const fs::path& file) {
  struct stat status {};
  stat(file.c_str(), &status);
  return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec),
          static_cast<int64_t>(status.st_mtim.tv_nsec)};
}
bool same_stat(const stat_of& a, const stat_of& b) {
  return a.inode == b.inode && a.modified_seconds == b.modified_seconds &&
         a.modified_nanoseconds == b.modified_nanoseconds;
}

// A release made again into a folder that holds it leaves every file, release.txt and
// release.json included, as it was; both go before the first file that changes, release.txt
// first; a release.txt with CR LF line ends is read as the list it is and written again.
TEST_F(ReleaseFolder, AnUnchangedReleaseLeavesReleaseTxtAsItWas) {
  std::string said;
  ASSERT_TRUE(release(request(), said)) << said;
  const stat_of manifest = stat_of_file(dir_ / "release.txt");
  const stat_of json = stat_of_file(dir_ / "release.json");
  const stat_of binary = stat_of_file(dir_ / ("app" + new_tag + ".bin"));
  ASSERT_TRUE(release(request(), said)) << said;
  EXPECT_TRUE(same_stat(stat_of_file(dir_ / "release.txt"), manifest));
  EXPECT_TRUE(same_stat(stat_of_file(dir_ / "release.json"), json));
  EXPECT_TRUE(same_stat(stat_of_file(dir_ / ("app" + new_tag + ".bin")), binary));
  EXPECT_EQ(said.find("remove file"), std::string::npos) << said;
  EXPECT_EQ(listing(dir_), released_folder());

  // One file to mend: release.txt and release.json go before it changes, and come back.
  write_bytes(dir_ / ("app" + new_tag + ".bin"), "damaged");
  ASSERT_TRUE(release(request(), said)) << said;
  const std::string removal = "remove file: " + in_dir("release.txt") + "  success!";
  const std::string json_removal = "remove file: " + in_dir("release.json") + "  success!";
  const std::string mended = "create file: " + in_dir("app" + new_tag + ".bin") + "  success!";
  ASSERT_NE(said.find(removal), std::string::npos) << said;
  ASSERT_NE(said.find(json_removal), std::string::npos) << said;
  EXPECT_LT(said.find(removal), said.find(json_removal)) << said;
  EXPECT_LT(said.find(json_removal), said.find(mended)) << said;
  EXPECT_EQ(listing(dir_), released_folder());

  std::string crlf = new_release.at("release.txt").substr(5);
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
    crlf.insert(at, "\r");
  write_bytes(dir_ / "release.txt", crlf);
  const stat_of json_before = stat_of_file(dir_ / "release.json");
  ASSERT_TRUE(release(request(), said)) << said;
  EXPECT_EQ(listing(dir_), released_folder());
  // release.json holds the new text and no release file changes: it stays.
  EXPECT_TRUE(same_stat(stat_of_file(dir_ / "release.json"), json_before));

  // A release.json of other text goes at once, and is written again; release.txt stays.
  const stat_of manifest_before = stat_of_file(dir_ / "release.txt");
  std::string other = read_bytes(dir_ / "release.json");
  other.replace(other.find("\"app.hex\""), 9, "\"old.hex\"");
  write_bytes(dir_ / "release.json", other);
  ASSERT_TRUE(release(request(), said)) << said;
  EXPECT_NE(said.find(json_removal), std::string::npos) << said;
  EXPECT_EQ(said.find(removal), std::string::npos) << said;
  EXPECT_TRUE(same_stat(stat_of_file(dir_ / "release.txt"), manifest_before));
  EXPECT_EQ(listing(dir_), released_folder());
}

// A byte list's name is the expansion's name of the base name with _AP added: a release of
// app_AP keeps the byte list of app, which coincides with its expansion's name.
TEST_F(ReleaseFolder, TheStemIsExactAReleaseOfAppApKeepsTheByteListOfApp) {
  const std::vector<std::string> earlier = earlier_release();
  const std::string byte_list = earlier[2];
  ASSERT_EQ(byte_list.rfind("app_AP_", 0), 0u) << byte_list;
  const std::string bytes = read_bytes(dir_ / byte_list);
  folder_release_request r = request();
  r.name = "app_AP";
  std::string said;
  ASSERT_TRUE(release(r, said)) << said;
  EXPECT_EQ(read_bytes(dir_ / byte_list), bytes);
  EXPECT_NE(said.find("keep file: " + in_dir(byte_list) +
                      "  (not a release file of app_AP: a byte list of the base name app)"),
            std::string::npos)
      << said;
  std::string reason;
  EXPECT_FALSE(holds_release_of(byte_list, "app_AP", bytes, reason));
  EXPECT_TRUE(holds_release_of(byte_list, "app", bytes, reason)) << reason;
}

// An entry renamed onto a stale name between its check and its removal is never removed, and
// the console says it is kept: what goes is the file that was checked, or nothing.
TEST_F(ReleaseFolder, AFileRenamedOntoAStaleNameAfterItsCheckIsKept) {
  const std::vector<std::string> earlier = earlier_release();
  write_bytes(work_ / "rel" / "planted", "the user's file\n");
  folder_release_request r = request();
  std::vector<std::string> swapped;
  r.checked = [&](const std::string& file_name) {
    if (!swapped.empty()) return;
    fs::rename(dir_ / "planted", dir_ / file_name);
    swapped.push_back(file_name);
  };
  std::string said;
  ASSERT_TRUE(release(r, said)) << said;
  ASSERT_EQ(swapped.size(), 1u) << said;
  EXPECT_EQ(read_bytes(dir_ / swapped[0]), "the user's file\n");
  EXPECT_EQ(said.find("remove file: " + in_dir(swapped[0])), std::string::npos) << said;
  EXPECT_NE(said.find("keep file: " + in_dir(swapped[0]) + "  (it changed since it was checked"),
            std::string::npos)
      << said;
  // Nothing left under a private name.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find("vellumtide-removing"), std::string::npos);
  }
}

// The open of what was looked at never follows a link, even one to the very file looked at.
TEST_F(ReleaseFolder, AnEntrySwappedForALinkIsNeverOpenedThroughIt) {
  fs::create_directories(dir_);
  write_bytes(dir_ / "looked_at", "bytes\n");
  fs::create_hard_link(dir_ / "looked_at", work_ / "outside_link");
  open_folder folder;
  std::string reason;
  ASSERT_TRUE(open_folder_at(dir_.string(), folder, reason)) << reason;
  folder_entry entry;
  ASSERT_TRUE(look_at_entry(folder, "looked_at", entry, reason)) << reason;
  ASSERT_EQ(entry.kind, entry_kind::regular);
  fs::remove(dir_ / "looked_at");
  fs::create_symlink(work_ / "outside_link", dir_ / "looked_at");
  ASSERT_TRUE(open_looked_at(folder, "looked_at", entry, reason)) << reason;
  EXPECT_EQ(entry.kind, entry_kind::link);
  EXPECT_EQ(entry.handle, -1);
  close_entry(entry);
  close_folder(folder);
}

// What is renamed into place is the file written: a temporary file swapped for a link before its
// rename is not reported placed, and the file the link points to stays where it is.
TEST_F(ReleaseFolder, ATemporaryFileSwappedForALinkIsNotPlaced) {
  fs::create_directories(dir_);
  open_folder folder;
  std::string reason;
  ASSERT_TRUE(open_folder_at(dir_.string(), folder, reason)) << reason;
  bool taken = false;
  const intptr_t file = create_new_file(folder, ".app~Ab3xYz09.tmp", taken);
  ASSERT_NE(file, no_file);
  ASSERT_TRUE(write_all(file, "written\n"));
  fs::rename(dir_ / ".app~Ab3xYz09.tmp", work_ / "moved away");
  fs::create_symlink(work_ / "outside.txt", dir_ / ".app~Ab3xYz09.tmp");
  bool stranded = false;
  std::string reason_placed;
  EXPECT_EQ(
      place_written_file(folder, file, ".app~Ab3xYz09.tmp", "app.bin", reason_placed, stranded),
      file_placing::not_the_file_written);
  EXPECT_EQ(read_bytes(work_ / "outside.txt"), "the user's file outside\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "app.bin"));
  close_folder(folder);
}

// The folder is listed through the handle the run holds: a folder put in its place while the
// run waits for the lock is left alone, and the release lands in the folder that was opened.
TEST_F(ReleaseFolder, TheFolderIsListedThroughTheHeldHandle) {
  const std::vector<std::string> earlier = earlier_release();
  const int holder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  struct stat held {};
  ASSERT_EQ(fstat(holder, &held), 0);
  folder_release_request r = request();
  r.lock_wait = std::chrono::seconds(120);
  std::string said;
  bool ok = false;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    ok = release(r, said);
    ended = true;
  });
  // The run holds the folder once a descriptor of this process other than the holder is it.
  const auto run_holds_it = [&] {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      struct stat status {};
      if (std::stoi(fd.path().filename().string()) != holder &&
          stat(fd.path().c_str(), &status) == 0 && status.st_ino == held.st_ino &&
          status.st_dev == held.st_dev) {
        return true;
      }
    }
    return false;
  };
  // A run that ended without holding it fails below rather than leave the wait without end.
  while (!run_holds_it() && !ended) std::this_thread::yield();
  fs::rename(dir_, work_ / "opened");
  fs::create_directories(dir_);
  // The folder in its place holds one of the stale names and a file of its own: a run that
  // listed it would leave the other stale files in the folder it opened.
  fs::copy_file(work_ / "opened" / earlier[0], dir_ / earlier[0]);
  write_bytes(dir_ / "notes.md", "the other folder's notes\n");
  const auto replacement = listing(dir_);
  close(holder);
  run.join();
  ASSERT_TRUE(ok) << said;
  EXPECT_EQ(listing(dir_), replacement);
  EXPECT_EQ(listing(work_ / "opened"), released_folder());
}

// One candidate open at a time: thousands of stale files under a low limit of open files all
// go, and the kept files' lines end in one line for the rest.
TEST_F(ReleaseFolder, ThousandsOfStaleFilesUnderALowLimitOfOpenFiles) {
  fs::create_directories(dir_);
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, ".app~%08d.tmp", i);
    write_bytes(dir_ / name, "partial");
    std::snprintf(name, sizeof name, "app_01_02_V%d.%d_CRC1234.bin", i / 10, i % 10);
    write_bytes(dir_ / name, "not a release");
  }
  std::string said;
  ASSERT_TRUE(release_with_open_files(256, said))
      << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
  size_t removed = 0;
  size_t kept = 0;
  for (size_t at = 0; (at = said.find("remove file: ", at)) != std::string::npos; ++at) ++removed;
  for (size_t at = 0; (at = said.find("keep file: ", at)) != std::string::npos; ++at) ++kept;
  EXPECT_EQ(removed, 2000u);
  EXPECT_EQ(kept, 20u);
  EXPECT_NE(said.find("\n... and 1,980 more kept: not release files of app\r\n\n"),
            std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2006);
}

// Genuine earlier releases, each of its own version: every one is read, checked by content and
// removed, one open at a time, also where the version guard reads them first.
TEST_F(ReleaseFolder, ThousandsOfEarlierReleasesUnderALowLimitOfOpenFiles) {
  fs::create_directories(dir_);
  constexpr int earlier = 2000;
  for (int i = 0; i < earlier; ++i) {
    std::vector<uint8_t> bytes = testing::application_bytes(0xD0, 0x40);
    bytes[0xC4] = static_cast<uint8_t>(1 + i / 100);
    bytes[0xC5] = static_cast<uint8_t>(i % 100);
    release_request asked;
    asked.output_base_name = "app";
    const auto made = std::make_unique<vellumtide::release>();
    refusal refused;
    ASSERT_TRUE(make_release_from_text(asked, testing::hex_file({testing::data_record(0, bytes)}),
                                       *made, refused))
        << refused.reason;
    write_bytes(dir_ / made->names.out_binary_file_name,
                std::string(binary_file_bytes(made->image)));
  }
  std::string said;
  ASSERT_TRUE(release_with_open_files(256, said))
      << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
  size_t removed = 0;
  for (size_t at = 0; (at = said.find("remove file: ", at)) != std::string::npos; ++at) ++removed;
  EXPECT_EQ(removed, static_cast<size_t>(earlier));
  EXPECT_EQ(said.find("keep file: "), std::string::npos);
  // The new release's four files, release.txt and release.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6);
}

// A FIFO or a device as the input is refused at once, with what it is (a folder the reader
// refuses at once with its own line).
TEST_F(ReleaseFolder, ANonRegularInputIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((work_ / "fifo.hex").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {(work_ / "fifo.hex").string(), "a FIFO"},
      {"/dev/null", "a device"},
  };
  // A writer that hands the FIFO an input and its end, so that a run that read it would go on
  // to a release rather than wait: the test fails, bounded, either way.
  std::thread writer([&] {
    const int fifo = open((work_ / "fifo.hex").c_str(), O_WRONLY);
    if (fifo < 0) return;
    [[maybe_unused]] const ssize_t written = write(fifo, small_input.data(), small_input.size());
    close(fifo);
  });
  for (const auto& [input, what] : cases) {
    folder_release_request r = request();
    r.input = input;
    std::string said;
    EXPECT_FALSE(release(r, said));
    EXPECT_EQ(said, "failure: the input " + input + " is " + what +
                        ", not a regular file; nothing was read\n");
    EXPECT_FALSE(fs::exists(dir_));
  }
  // The writer waits for a reader: this one lets it go.
  const int reader = open((work_ / "fifo.hex").c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  close(reader);
}

// Sets a file's immutable flag for the life of the value, and clears it however the test ends.
class immutable_file {
 public:
  explicit immutable_file(const fs::path& file) : file_(file) { set(FS_IMMUTABLE_FL); }
  ~immutable_file() { set(0); }
  immutable_file(const immutable_file&) = delete;
  immutable_file& operator=(const immutable_file&) = delete;

 private:
  void set(int flags) {
    const int fd = open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    int now = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) {
      now = (now & ~FS_IMMUTABLE_FL) | flags;
      ioctl(fd, FS_IOC_SETFLAGS, &now);
    }
    close(fd);
  }
  fs::path file_;
};

// A dry run ends with the run's status in every folder case, waits for the lock as the run
// does, and changes nothing.
TEST_F(ReleaseFolder, ADryRunEndsAsTheRunInEveryFolderCase) {
  struct parity_case {
    const char* what;
    std::string folder;  // in work_
    std::function<void(const fs::path& work)> plant;
    bool immutable_stale = false;
    bool immutable_manifest = false;
  };
  const parity_case cases[] = {
      {"a missing folder", "rel", [](const fs::path&) {}},
      {"an earlier release", "rel", [](const fs::path&) {}},
      {"a folder under a new release name", "rel",
       [](const fs::path& work) {
         fs::create_directories(work / "rel" / ("app" + small_tag + ".bin"));
       }},
      {"DIR below a regular file", "outside.txt/rel", [](const fs::path&) {}},
      {"DIR a link to nothing", "dangling",
       [](const fs::path& work) { fs::create_symlink(work / "nothing", work / "dangling"); }},
      {"DIR a regular file", "outside.txt", [](const fs::path&) {}},
      {"an immutable stale file", "rel", [](const fs::path&) {}, true},
      {"an immutable release.txt", "rel", [](const fs::path&) {}, false, true},
      {"an unchanged release", "rel",
       [&](const fs::path&) {
         std::string said;
         release(request(), said);
       }},
  };
  for (const parity_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::remove_all(work_ / "dangling");
    if (c.what != std::string("a missing folder")) earlier_release();
    c.plant(work_);
    std::vector<std::unique_ptr<immutable_file>> frozen;
    if (c.immutable_stale) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        if (entry.path().extension() == ".bin")
          frozen.push_back(std::make_unique<immutable_file>(entry.path()));
      }
    }
    if (c.immutable_manifest)
      frozen.push_back(std::make_unique<immutable_file>(dir_ / "release.txt"));
    folder_release_request r = request();
    r.folder = (work_ / c.folder).string();
    r.dry_run = true;
    const auto before = listing(work_);
    std::string dry;
    const bool would = release(r, dry);
    EXPECT_EQ(listing(work_), before) << dry;
    r.dry_run = false;
    std::string real;
    EXPECT_EQ(release(r, real), would) << "dry run:\n" << dry << "run:\n" << real;
  }
  // The lock: a dry run waits for it as the run does.
  fs::create_directories(dir_);
  const int holder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  folder_release_request r = request();
  r.dry_run = true;
  std::string said;
  EXPECT_FALSE(release(r, said));
  EXPECT_NE(said.find("is locked by another release; gave up waiting after 0.2 s"),
            std::string::npos)
      << said;
  close(holder);
}

}  // namespace
}  // namespace vellumtide
