// A main for the fuzz targets where libFuzzer is not at hand (a cross build run under an
// emulator): each seed file, then a fixed number of its mutants, through LLVMFuzzerTestOneInput.
// The mutants come from a generator seeded by the seed's place and the mutant's number, so a
// run is the same on every machine and a broken invariant (which aborts, fuzz/require.h) names
// an input that can be made again.
// Usage: PROGRAM MUTANTS_PER_SEED SEED_FILE...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// splitmix64: small, and the same numbers everywhere.
struct generator {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(next() % bound); }
};

// What Intel HEX text is made of, and the characters next to it that a reader must refuse.
constexpr std::string_view characters = "0123456789ABCDEFabcdef:\r\n@`GgXx \xff";
constexpr std::string_view pieces[] = {":10", ":02000004", ":02000002", ":00000001FF", "\r\n",
                                       "\n",  ":",         "00",        "FF",          "0000"};

void mutate_once(generator& random, std::string& text) {
  const size_t at = random.below(text.size() + 1);
  switch (random.below(6)) {
    case 0:  // one character changed
      if (at < text.size()) text[at] = characters[random.below(characters.size())];
      break;
    case 1:  // one character added
      text.insert(at, 1, characters[random.below(characters.size())]);
      break;
    case 2:  // one character taken out
      if (at < text.size()) text.erase(at, 1);
      break;
    case 3: {  // a piece of a record added
      const std::string_view piece = pieces[random.below(std::size(pieces))];
      text.insert(at, piece.data(), piece.size());
      break;
    }
    case 4: {  // a stretch of the text repeated elsewhere
      const size_t from = random.below(text.size());
      const size_t length = random.below(std::min<size_t>(text.size() - from, 96) + 1);
      const std::string stretch = text.substr(from, length);
      text.insert(random.below(text.size() + 1), stretch);
      break;
    }
    default:  // cut short
      text.resize(at);
      break;
  }
}

bool read_file(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

void run(const std::string& text) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MUTANTS_PER_SEED SEED_FILE...\n", argv[0]);
    return 2;
  }
  const unsigned long mutants = std::strtoul(argv[1], nullptr, 10);
  size_t inputs = 0;
  for (int seed = 2; seed < argc; ++seed) {
    std::string original;
    if (!read_file(argv[seed], original)) {
      std::fprintf(stderr, "cannot read the seed %s\n", argv[seed]);
      return 2;
    }
    run(original);
    ++inputs;
    for (unsigned long mutant = 0; mutant < mutants; ++mutant) {
      generator random{(static_cast<uint64_t>(seed) << 32) | mutant};
      std::string text = original;
      const size_t changes = 1 + random.below(4);
      for (size_t change = 0; change < changes; ++change) mutate_once(random, text);
      run(text);
      ++inputs;
    }
  }
  std::printf("%zu inputs, every invariant held\n", inputs);
  return 0;
}
