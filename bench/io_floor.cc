// The floor under a release run: only its file I/O, done as the tool does it, for bench/run.sh to
// time the tool against. Reads the input through one 64 KiB block, then, for each output file
// named with its size, reads back and compares a file that already holds the bytes it would
// write (zeros), or writes them through a temporary file created exclusively, with its blocks
// allocated first, and a rename. Formats nothing, prints nothing; status 0, or 1 on an I/O error.
//
//   vellumtide_io_floor INPUT [OUTPUT SIZE]...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t block_size = size_t{1} << 16;

bool read_input(const char* name, char* block) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  while (std::fread(block, 1, block_size, file) == block_size) {
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool holds(const char* name, const char* bytes, size_t size, char* block) {
  struct stat status;
  if (lstat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  bool same = static_cast<size_t>(status.st_size) == size;
  if (same) std::setvbuf(file, nullptr, _IONBF, 0);
  for (size_t at = 0; same && at < size;) {
    const size_t want = size - at < block_size ? size - at : block_size;
    same = std::fread(block, 1, want, file) == want && std::memcmp(block, bytes + at, want) == 0;
    at += want;
  }
  std::fclose(file);
  return same;
}

bool write_through_rename(const std::string& name, const char* bytes, size_t size) {
  const std::string temporary = "." + name + "~floor.tmp";
  const int file =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return false;
  if (size > 0) (void)fallocate(file, 0, 0, static_cast<off_t>(size));
  bool ok = true;
  for (size_t at = 0; ok && at < size;) {
    const ssize_t written = write(file, bytes + at, size - at);
    ok = written > 0;
    at += ok ? static_cast<size_t>(written) : 0;
  }
  ok = close(file) == 0 && ok;
  return ok && std::rename(temporary.c_str(), name.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<char[]> block(new char[block_size]);
  if (argc < 2 || !read_input(argv[1], block.get())) return 1;
  // One buffer for every file, as the tool formats every file into one.
  size_t largest = 0;
  for (int i = 3; i < argc; i += 2) {
    const auto size = static_cast<size_t>(std::strtoull(argv[i], nullptr, 10));
    if (size > largest) largest = size;
  }
  const std::unique_ptr<char[]> bytes(new char[largest]());
  for (int i = 2; i + 1 < argc; i += 2) {
    const auto size = static_cast<size_t>(std::strtoull(argv[i + 1], nullptr, 10));
    if (holds(argv[i], bytes.get(), size, block.get())) continue;
    if (!write_through_rename(argv[i], bytes.get(), size)) return 1;
  }
  return 0;
}
