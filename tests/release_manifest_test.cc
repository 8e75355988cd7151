// release.json end to end, with the real vellumtide-release and vellumtide-check: the checker
// through the manifest (a file of another build under the same name, each field changed, files
// missing and extra, manifests damaged), its --json document, and the version guard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/release.h"
#include "tests/hex_input.h"
#include "tests/tool_runner.h"

namespace vellumtide {
namespace {

namespace fs = std::filesystem;
using testing::command_result;
using testing::read_file;
using testing::write_file;

// An application of 0x100 bytes with the identification bytes 01 02 and the version given;
// variant changes two bytes of its data, so that two variants are two builds of one version.
std::string application(uint8_t major, uint8_t minor, unsigned variant = 0) {
  std::vector<uint8_t> bytes = testing::application_bytes(0x100);
  bytes[0xC2] = 0x01;
  bytes[0xC3] = 0x02;
  bytes[0xC4] = major;
  bytes[0xC5] = minor;
  bytes[0x90] = static_cast<uint8_t>(variant);
  bytes[0x91] = static_cast<uint8_t>(variant >> 8);
  const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 0x80);
  const std::vector<uint8_t> second(bytes.begin() + 0x80, bytes.end());
  return testing::hex_file({testing::upper_address(0), testing::data_record(0, first),
                            testing::data_record(0x80, second)});
}

// The out_crc of an application's release at its actual size.
uint16_t release_crc_of(const std::string& input) {
  const auto made = std::make_unique<release>();
  release_request request;
  request.output_base_name = "app";
  refusal refused;
  EXPECT_TRUE(make_release_from_text(request, input, *made, refused)) << refused.reason;
  return made->image.out_crc;
}

// Everything a run printed: its lines, then its diagnostics.
std::string said(const command_result& r) { return r.console + r.errors; }

std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const std::string& name : testing::list_files(dir)) files[name] = read_file(dir / name);
  return files;
}

class ReleaseManifest : public ::testing::Test {
 protected:
  const fs::path& dir() const { return folder_.path(); }
  fs::path rel() const { return dir() / "rel"; }
  command_result release(const std::vector<std::string>& args) {
    return testing::run_in_folder(dir(), VELLUMTIDE_RELEASE_TOOL, args);
  }
  command_result release_into_rel(const std::string& input_text,
                                  std::vector<std::string> options = {},
                                  const std::string& types = "cbad") {
    write_file(dir() / "in.hex", input_text);
    std::vector<std::string> args = options;
    for (const char* arg : {"--output-directory", "rel"}) args.push_back(arg);
    for (const std::string& arg :
         {std::string("in.hex"), std::string("0"), types, std::string("app")})
      args.push_back(arg);
    return release(args);
  }
  command_result check(const std::vector<std::string>& args) {
    return testing::run_in_folder(dir(), VELLUMTIDE_CHECK_TOOL, args);
  }
  // The BAD lines of a check of rel/release.json.
  std::string bad_lines(const command_result& checked) {
    std::string lines;
    for (size_t at = 0, end; (end = checked.console.find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = checked.console.substr(at, end - at + 1);
      if (line.find(": BAD: ") != std::string::npos) lines += line;
    }
    return lines;
  }
  std::string bin_name(const std::string& crc) const { return "app_01_02_V3.4_CRC" + crc + ".bin"; }

  testing::temp_folder folder_;
};

TEST_F(ReleaseManifest, ChecksEveryFileItNamesAndTheListingBesideIt) {
  ASSERT_EQ(release_into_rel(application(3, 4)).status, 0);
  const command_result through_json = check({"rel/release.json"});
  EXPECT_EQ(through_json.status, 0) << through_json.console;
  EXPECT_EQ(bad_lines(through_json), "");
  // release.json and the four files, each ok.
  EXPECT_EQ(std::count(through_json.console.begin(), through_json.console.end(), '\n'), 5)
      << through_json.console;
  EXPECT_NE(through_json.console.find(
                "rel/release.json: ok (vellumtide-release/1, 4 files of app V3.4)\n"),
            std::string::npos)
      << through_json.console;
  const command_result through_txt = check({"rel/release.txt"});
  EXPECT_EQ(through_txt.status, 0) << through_txt.console;
  EXPECT_EQ(
      through_txt.console.rfind(
          "rel/release.txt: ok (lists the files release.json names)\n" + through_json.console, 0),
      0u)
      << through_txt.console;
}

// Two builds of one version whose release CRCs agree: the same file names. The name's CRC
// cannot tell them apart; release.json's SHA-256 does.
TEST_F(ReleaseManifest, AFileOfAnotherBuildUnderTheSameNameIsBadByItsSha256) {
  std::map<uint16_t, int> variant_of_crc;
  int first = -1;
  int second = -1;
  for (int variant = 0; variant < 65536 && second < 0; ++variant) {
    const uint16_t crc = release_crc_of(application(3, 4, static_cast<unsigned>(variant)));
    const auto found = variant_of_crc.find(crc);
    if (found != variant_of_crc.end()) {
      first = found->second;
      second = variant;
    }
    variant_of_crc[crc] = variant;
  }
  ASSERT_GE(second, 0) << "no two builds share a release CRC";
  ASSERT_EQ(release_into_rel(application(3, 4, static_cast<unsigned>(first)), {}, "bd").status, 0);
  write_file(dir() / "other.hex", application(3, 4, static_cast<unsigned>(second)));
  ASSERT_EQ(release({"--output-directory", "other", "other.hex", "0", "bd", "app"}).status, 0);
  const std::vector<std::string> names = testing::list_files(rel());
  ASSERT_EQ(testing::list_files(dir() / "other"), names);
  std::string bin;
  for (const std::string& name : names) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) bin = name;
  }
  ASSERT_NE(read_file(dir() / "other" / bin), read_file(rel() / bin));
  fs::copy_file(dir() / "other" / bin, rel() / bin, fs::copy_options::overwrite_existing);

  // By its name alone the swapped file passes: it is a sound release file of that name.
  const command_result by_name = check({"rel/" + bin});
  EXPECT_EQ(by_name.status, 0) << by_name.console;
  const command_result through_json = check({"rel/release.json"});
  EXPECT_EQ(through_json.status, 1);
  const std::string bad = bad_lines(through_json);
  EXPECT_NE(bad.find("rel/" + bin + ": BAD: sha256: release.json says "), std::string::npos) << bad;
  EXPECT_EQ(check({"rel/release.txt"}).status, 1);

  // The same verdicts for CI, as JSON: the bootloader would take the swapped file.
  const command_result document = check({"--json", "rel/release.json"});
  EXPECT_EQ(document.status, 1);
  const nlohmann::json parsed = nlohmann::json::parse(document.console, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << document.console;
  EXPECT_EQ(parsed["verdict"], "BAD");
  bool seen = false;
  for (const nlohmann::json& entry : parsed["files"]) {
    if (entry["file"] != "rel/" + bin || entry["verdict"] != "BAD") continue;
    // Its size is the same; its SHA-256 and its app CRC are another build's.
    EXPECT_EQ(entry["bootloader"], "VELLUMTIDE_APP_OK");
    if (entry["reason"].get<std::string>().rfind("sha256: release.json says ", 0) == 0) seen = true;
  }
  EXPECT_TRUE(seen) << document.console;
  const nlohmann::json sound = nlohmann::json::parse(check({"--json", "rel/" + bin}).console);
  EXPECT_EQ(sound["verdict"], "ok");
  EXPECT_TRUE(sound["files"][0]["reason"].is_null());
}

// Each field of the manifest changed in turn: a BAD line that names it, with both values.
TEST_F(ReleaseManifest, EachFieldChangedIsABadLineThatNamesIt) {
  ASSERT_EQ(release_into_rel(application(3, 4), {"--slot-size", "0x8000"}).status, 0);
  const std::string original = read_file(rel() / "release.json");
  const command_result sound = check({"rel/release.json"});
  ASSERT_EQ(sound.status, 0) << sound.console;
  const nlohmann::json manifest = nlohmann::json::parse(original);
  const auto expansion = manifest["files"][1]["name"].get<std::string>();
  const auto crc = manifest["release_crc"].get<std::string>();
  const auto app_crc = manifest["app_crc"].get<std::string>();
  struct field_case {
    std::string field;  // the JSON pointer of the field
    nlohmann::json value;
    std::string bad;                // a BAD line holds this
    std::string second_field = "";  // changed too, when it is given
    nlohmann::json second_value = nullptr;
  };
  const field_case cases[] = {
      {"/name", "app2", "name: release.json says app2, the file's is app"},
      {"/tag/identification", "01_03",
       "tag.identification: release.json says 01_03, the file's is 01_02"},
      {"/tag/version", "3.5", "tag.version: release.json says 3.5, the file's is 3.4"},
      {"/window", "0x0001", "window: release.json says 0x0001, the file's is 0x0000"},
      {"/data_end", 0x101, "data_end: release.json says 257, the file's is 256"},
      {"/app_size", 0x105, "app_size: release.json says 261, the file's is 260"},
      {"/app_crc", "0000", "app_crc: release.json says 0000, the file's is " + app_crc},
      {"/out_size", 1, "out_size: release.json says 1, which gives 1024 bytes"},
      {"/out_code_size", 0x200, "out_code_size: release.json says 512, the file's is 260"},
      {"/release_crc", "0000", "release_crc: release.json says 0000, the file's is " + crc},
      {"/slot/size", 0x4000, "slot.left: release.json says 32508, slot.size - slot.used is 16124"},
      {"/slot/used", 0x200, "slot.used: release.json says 512, app_size is 260"},
      {"/files/0/size", 1, "size: release.json says 1, the file's is "},
      {"/files/0/sha256", std::string(64, '0'),
       "sha256: release.json says " + std::string(64, '0')},
      {"/files/1/letter", "a",
       "letter: release.json says a, the file's is b (an Intel HEX expansion)", "/files/2/letter",
       "b"},
      {"/files/3/letter", "c", "files[3].letter names a second file of c"},
      {"/files/0/name", expansion,
       "BAD: under a release name of app, beside a release.json that does not name it"},
      {"/format", "vellumtide-release/2",
       "format is 'vellumtide-release/2', a format version this program does not read"},
      {"/format", "other-tool/1", "format is 'other-tool/1', not a release manifest's"},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.field);
    nlohmann::ordered_json changed = nlohmann::ordered_json::parse(original);
    changed[nlohmann::ordered_json::json_pointer(c.field)] = c.value;
    if (!c.second_field.empty()) {
      changed[nlohmann::ordered_json::json_pointer(c.second_field)] = c.second_value;
    }
    write_file(rel() / "release.json", changed.dump(2) + "\n");
    const command_result checked = check({"rel/release.json"});
    EXPECT_EQ(checked.status, 1) << checked.console;
    EXPECT_NE(bad_lines(checked).find(c.bad), std::string::npos) << checked.console;
  }
}

TEST_F(ReleaseManifest, MissingExtraAndDamagedAreNeverOk) {
  ASSERT_EQ(release_into_rel(application(3, 5)).status, 0);
  const auto earlier = snapshot(rel());
  ASSERT_EQ(release_into_rel(application(3, 4)).status, 0);
  const std::string original = read_file(rel() / "release.json");
  const nlohmann::json manifest = nlohmann::json::parse(original);
  const auto bin = manifest["files"][3]["name"].get<std::string>();

  // A file it names is missing.
  const std::string kept = read_file(rel() / bin);
  fs::remove(rel() / bin);
  command_result checked = check({"rel/release.json"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(bad_lines(checked).find("rel/" + bin + ": BAD: cannot be opened"), std::string::npos)
      << checked.console;
  EXPECT_EQ(check({"rel/release.txt"}).status, 1);
  write_file(rel() / bin, kept);

  // A release file of the name it does not name: an earlier one put back.
  std::string extra;
  for (const auto& [name, bytes] : earlier) {
    if (name.find("V3.5") != std::string::npos && extra.empty()) {
      extra = name;
      write_file(rel() / name, bytes);
    }
  }
  ASSERT_FALSE(extra.empty());
  checked = check({"rel/release.json"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(
      bad_lines(checked).find("rel/" + extra +
                              ": BAD: under a release name of app, beside a release.json that "
                              "does not name it"),
      std::string::npos)
      << checked.console;
  fs::remove(rel() / extra);
  ASSERT_EQ(check({"rel/release.json"}).status, 0);

  // The manifest itself damaged: cut short at every tenth byte, not JSON, of a later format.
  for (size_t size = 0; size < original.size(); size += 10) {
    write_file(rel() / "release.json", original.substr(0, size));
    checked = check({"rel/release.json"});
    EXPECT_EQ(checked.status, 1) << size;
    EXPECT_EQ(checked.console.find(": ok ("), std::string::npos) << checked.console;
    EXPECT_EQ(check({"rel/release.txt"}).status, 1) << size;
  }
  const std::pair<std::string, std::string> damaged[] = {
      {"{\"format\": \"vellumtide-release/1\",",
       "rel/release.json: BAD: not JSON text (cut short, or not written by vellumtide-release)"},
      {"[1, 2]\n", "rel/release.json: BAD: JSON, but not the object of a release manifest"},
      {"{\"format\": \"vellumtide-release/2.0\"}\n",
       "rel/release.json: BAD: format is 'vellumtide-release/2.0', a format version this program "
       "does not read (vellumtide-release/1)"},
      {"{\"format\": \"vellumtide-release/1\"}\n",
       "rel/release.json: BAD: tool_version is missing"},
  };
  for (const auto& [text, line] : damaged) {
    write_file(rel() / "release.json", text);
    checked = check({"rel/release.json"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.console, line + "\n");
    const command_result listing = check({"rel/release.txt"});
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.console.rfind("rel/release.txt: BAD: release.json beside it cannot be read "
                                    "as a release manifest\n" +
                                        line + "\n",
                                    0),
              0u)
        << listing.console;
  }
}

// --expect-version and --require-newer, decided before anything in the folder changes, the
// same under --dry-run; the earlier release read from release.json, else from the names.
TEST_F(ReleaseManifest, TheVersionGuard) {
  // The expected version.
  command_result r = release_into_rel(application(3, 4), {"--expect-version", "3.4"});
  EXPECT_EQ(r.status, 0) << r.console;
  auto before = snapshot(rel());
  for (const char* dry : {"", "--dry-run"}) {
    std::vector<std::string> options = {"--expect-version=3.5"};
    if (*dry) options.push_back(dry);
    r = release_into_rel(application(3, 4, 1), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(said(r).find("vellumtide-release: the tag says V3.4 (0xC4 holds 3, 0xC5 holds 4), "
                           "not the expected V3.5; nothing was changed\n"),
              std::string::npos)
        << said(r);
    EXPECT_EQ(snapshot(rel()), before);
  }
  for (const char* malformed : {"3", "3.x", "256.1", "3.4.5", "", "v3.4", "-1.2"}) {
    r = release_into_rel(application(3, 4), {"--expect-version", malformed});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(said(r).rfind("vellumtide-release: --expect-version takes MAJOR.MINOR, each 0 to "
                            "255, as the tag's bytes at 0xC4 and 0xC5 hold them (3.4; 219.7 for "
                            "DB7), not '" +
                                std::string(malformed) + "'\nusage:",
                            0),
              0u)
        << said(r);
  }
  fs::remove_all(rel());

  for (const bool from_names : {false, true}) {
    SCOPED_TRACE(from_names ? "from the names" : "from release.json");
    fs::remove_all(rel());
    ASSERT_EQ(release_into_rel(application(3, 5)).status, 0);
    if (from_names) fs::remove(rel() / "release.json");
    before = snapshot(rel());
    // A downgrade: refused with --require-newer, the dry run too, and nothing changes.
    for (const char* dry : {"", "--dry-run"}) {
      std::vector<std::string> options = {"--require-newer"};
      if (*dry) options.push_back(dry);
      r = release_into_rel(application(3, 4), options);
      EXPECT_EQ(r.status, 1) << r.console;
      EXPECT_NE(said(r).find("vellumtide-release: replaces V3.5 with the older V3.4, which "
                             "--require-newer refuses; nothing was changed\n"),
                std::string::npos)
          << said(r);
      EXPECT_EQ(snapshot(rel()), before);
    }
    // Without it, a line says so and the release is made.
    r = release_into_rel(application(3, 4));
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_NE(said(r).find("vellumtide-release: replaces V3.5 with the older V3.4\n"),
              std::string::npos)
        << said(r);
    if (from_names) fs::remove(rel() / "release.json");
    // The same version with other bytes.
    before = snapshot(rel());
    r = release_into_rel(application(3, 4, 7), {"--require-newer"});
    EXPECT_EQ(r.status, 1) << r.console;
    EXPECT_NE(said(r).find("vellumtide-release: V3.4 is already released here with other "
                           "bytes: raise the version\n"),
              std::string::npos)
        << said(r);
    EXPECT_EQ(snapshot(rel()), before);
    // The same release again is always fine; a newer one too.
    r = release_into_rel(application(3, 4), {"--require-newer"});
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(said(r).find("replaces"), std::string::npos) << r.console;
    r = release_into_rel(application(4, 0), {"--require-newer", "--expect-version", "4.0"});
    EXPECT_EQ(r.status, 0) << r.console;
  }
}

// An unchanged release leaves release.json as it is, as it leaves its files.
TEST_F(ReleaseManifest, AnUnchangedReleaseKeepsItsManifest) {
  ASSERT_EQ(release_into_rel(application(3, 4)).status, 0);
  struct stat first {};
  ASSERT_EQ(stat((rel() / "release.json").c_str(), &first), 0);
  const std::string text = read_file(rel() / "release.json");
  command_result r = release_into_rel(application(3, 4));
  ASSERT_EQ(r.status, 0);
  struct stat again {};
  ASSERT_EQ(stat((rel() / "release.json").c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(said(r).find("release.json"), std::string::npos) << r.console;
  // Another build: release.json goes before the first file changes, and comes back new.
  r = release_into_rel(application(3, 4, 9));
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(said(r).find("remove file: rel/release.json  success!"), std::string::npos)
      << r.console;
  EXPECT_NE(read_file(rel() / "release.json"), text);
}

}  // namespace
}  // namespace vellumtide
