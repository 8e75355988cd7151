// The release folder's lock on Windows, run under Wine: it is the holder's alone (a second
// taker in the same folder waits and gives up), it goes with its holder, and a lock file the
// system left behind is taken over, while anything else under its name is left as it is.
// usage: windows_lock_test FOLDER (an empty folder of its own)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "programs/file_system.h"

namespace {

int failures = 0;

void expect(bool holds, const std::string& what) {
  if (holds) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

vellumtide::folder_lock lock(vellumtide::open_folder& folder, const std::string& path,
                             std::string& reason) {
  std::string ignored;
  if (!vellumtide::open_folder_at(path, folder, ignored)) return vellumtide::folder_lock::failed;
  return vellumtide::lock_folder(folder, std::chrono::milliseconds(100), reason);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using vellumtide::folder_lock;
  const std::string path = argv[1];
  const std::string lock_file = path + "/.vellumtide-release.lock";
  std::string reason;

  vellumtide::open_folder first;
  expect(lock(first, path, reason) == folder_lock::taken,
         "the first run takes the lock: " + reason);
  vellumtide::open_folder second;
  expect(lock(second, path, reason) == folder_lock::timed_out,
         "a second run waits while the first holds the lock, and gives up");
  vellumtide::close_folder(second);
  vellumtide::close_folder(first);
  expect(!exists(lock_file), "the lock file goes with its holder");
  expect(lock(second, path, reason) == folder_lock::taken, "then the second takes it: " + reason);
  vellumtide::close_folder(second);

  // Left behind by a system that went down while a run held it: the holder's own bytes.
  std::ofstream(lock_file, std::ios::binary) << "vellumtide-release lock\r\n";
  expect(lock(first, path, reason) == folder_lock::taken, "a lock file left behind is taken over");
  vellumtide::close_folder(first);
  expect(!exists(lock_file), "and goes with its new holder");

  // A user's file of the same length: no lock file, left as it is.
  const std::string mine = "my own notes, 25 bytes!\r\n";
  std::ofstream(lock_file, std::ios::binary) << mine;
  expect(lock(first, path, reason) == folder_lock::failed, "a user's file is no lock");
  expect(reason ==
             ".vellumtide-release.lock in it is left as it is: it is not a lock file of "
             "vellumtide-release",
         "the reason: " + reason);
  vellumtide::close_folder(first);
  expect(read_bytes(lock_file) == mine, "the user's file under the lock name is unchanged");
  if (failures == 0) std::printf("ok\n");
  return failures == 0 ? 0 : 1;
}
