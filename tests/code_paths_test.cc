// The portable and the vector paths held to each other on the same inputs, byte for byte: the
// CRC against the bitwise CRC over every length to 600 and every alignment to 32, the reader on
// records of every common count with damaged digits, checksums and line ends in blocks of many
// sizes, and the three text formats of images of many sizes.
#include "core/code_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "check/image_checks.h"
#include "core/crc16.h"
#include "core/format.h"
#include "core/hex_reader.h"
#include "core/release.h"
#include "core/release_files.h"
#include "tests/hex_input.h"

namespace vellumtide::testing {
namespace {

// Runs on path while it lives, and returns to the path the run started with.
struct path_in_use {
  explicit path_in_use(code_path path) : ok(use_code_path(path)) {}
  ~path_in_use() { use_code_path(before); }
  code_path before = active_code_path;
  bool ok;
};

constexpr code_path both_paths[] = {code_path::portable, code_path::vector};

uint16_t bitwise_crc(uint16_t crc, const uint8_t* data, size_t length) {
  unsigned reg = crc;
  for (size_t i = 0; i < length; ++i) {
    reg ^= unsigned{data[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) : (reg << 1);
    reg &= 0xFFFFu;
  }
  return static_cast<uint16_t>(reg);
}

// Whether the target has a vector path and the CPU running the tests what it takes, asked here
// apart from the code that chooses the path.
bool cpu_has_vector_code() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
#elif defined(__aarch64__) && !defined(__AARCH64EB__) && defined(__linux__)
  return true;  // NEON is in every AArch64 CPU
#else
  return false;
#endif
}

// The build's VELLUMTIDE_VECTOR_PATHS: auto takes the vector path where the CPU has it,
// portable never, vector always; the path is available for use_code_path where the build has it
// and the CPU too.
TEST(CodePaths, TheStartPathIsTheOneTheBuildAndTheCpuAllow) {
  const std::string built = VELLUMTIDE_BUILT_PATHS;
  const bool vector_at_start = built == "vector" || (built == "auto" && cpu_has_vector_code());
  EXPECT_EQ(active_code_path, vector_at_start ? code_path::vector : code_path::portable) << built;
  EXPECT_EQ(code_path_available(code_path::vector), built != "portable" && cpu_has_vector_code())
      << built;
}

TEST(CodePaths, ThePortablePathIsAlwaysThere) {
  EXPECT_TRUE(code_path_available(code_path::portable));
  path_in_use portable(code_path::portable);
  EXPECT_TRUE(portable.ok);
  EXPECT_EQ(active_code_path, code_path::portable);
}

TEST(CodePaths, CrcOfEveryPathIsTheBitwiseCrcAtEveryLengthAndAlignment) {
  std::mt19937 random(35);
  std::vector<uint8_t> bytes(700);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  for (const code_path path : both_paths) {
    path_in_use in_use(path);
    if (!in_use.ok) continue;
    for (size_t offset = 0; offset < 32; ++offset) {
      for (size_t length = 0; length <= 600; ++length) {
        const uint8_t* data = bytes.data() + offset;
        const auto initial = static_cast<uint16_t>(length * 0x9E37u + offset);
        ASSERT_EQ(crc16_xmodem_continue(initial, data, static_cast<int32_t>(length)),
                  bitwise_crc(initial, data, length))
            << "path " << static_cast<int>(path) << ", offset " << offset << ", length " << length;
      }
    }
    std::vector<uint8_t> window(65536);
    for (auto& byte : window) byte = static_cast<uint8_t>(random());
    EXPECT_EQ(crc16_xmodem(window.data(), 65536), bitwise_crc(0, window.data(), 65536));
    std::vector<uint8_t> ones(65536, 0xFF);
    EXPECT_EQ(crc16_xmodem(ones.data(), 65536), bitwise_crc(0, ones.data(), 65536));
  }
}

struct read_result {
  bool ok = false;
  std::unique_ptr<release_image> image = std::make_unique<release_image>();
  refusal refused;
  int32_t data_start = 0;
};

read_result read_on(code_path path, const std::string& text, size_t block) {
  path_in_use in_use(path);
  read_result result;
  hex_text_reader reader;
  reader.image = result.image.get();
  bool ok = true;
  for (size_t at = 0; ok && at < text.size(); at += block) {
    ok = feed_hex_text(reader, std::string_view(text).substr(at, block));
  }
  result.ok = ok && finish_hex_text(reader);
  result.refused = reader.refused;
  result.data_start = reader.data_start;
  return result;
}

// One of the ways a line of the input is damaged, or none.
std::string damaged(std::string line, std::mt19937& random) {
  const size_t at = 1 + random() % (line.size() - 1);
  switch (random() % 12) {
    case 0:
      line[at] = "G:g@/`\x80 \r\x1A"[random() % 10];
      break;  // no digit
    case 1:
      line[at] = line[at] == 'F' ? 'E' : 'F';
      break;  // a wrong digit
    case 2:
      line[at] = static_cast<char>(std::tolower(line[at]));
      break;  // lower case: valid
    case 3:
      line.insert(at, 1, '0');
      break;  // one character too many
    case 4:
      line.erase(at, 1);
      break;  // one too few
    case 5:
      line += ' ';
      break;  // a blank before the end
    default:
      break;
  }
  return line;
}

// Data records of many counts at random addresses, some of them damaged, with LF or CR LF.
std::string mixed_input(std::mt19937& random, bool damage) {
  static constexpr size_t counts[] = {1, 7, 8, 15, 16, 16, 16, 17, 24, 31, 32, 33, 48, 64, 65, 255};
  std::string text = upper_address(0x0800) + "\r\n";
  const int lines = 1 + static_cast<int>(random() % 120);
  for (int i = 0; i < lines; ++i) {
    const size_t count = counts[random() % std::size(counts)];
    std::vector<uint8_t> data(count);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    const auto address = static_cast<unsigned>(random() % (65536 - count + 1 + 40));
    std::string line = data_record(address, data);
    if (damage && random() % 40 == 0) line = damaged(line, random);
    text += line + (random() % 2 == 0 ? "\n" : "\r\n");
  }
  return text + end_record + "\r\n";
}

TEST(CodePaths, TheReaderGivesTheSameResultOnEveryPath) {
  std::mt19937 random(3501);
  int compared = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string text = mixed_input(random, round % 3 != 0);
    const read_result portable = read_on(code_path::portable, text, text.size() + 1);
    for (const size_t block :
         {text.size() + 1, size_t{64}, size_t{45}, size_t{1} + random() % 300}) {
      const read_result vector = read_on(code_path::vector, text, block);
      ASSERT_EQ(vector.ok, portable.ok) << text;
      ASSERT_EQ(vector.refused.line, portable.refused.line) << text;
      ASSERT_EQ(vector.refused.reason, portable.refused.reason) << text;
      ASSERT_EQ(vector.data_start, portable.data_start) << text;
      if (portable.ok) {
        ASSERT_EQ(vector.image->hex_data, portable.image->hex_data) << text;
        ASSERT_EQ(vector.image->data_end, portable.image->data_end);
        ASSERT_EQ(vector.image->input_code_size, portable.image->input_code_size);
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2400);
}

// '@' and '`' are the two characters the vector path's arithmetic takes for a digit (9): only its
// check of the characters refuses them, whichever field of a record they stand in.
TEST(CodePaths, TheCharactersThatDecodeAsNineAreRefusedOnEveryPath) {
  for (const size_t count : {size_t{16}, size_t{32}, size_t{9}}) {
    const std::string record =
        data_record(0x9990 - static_cast<unsigned>(count), std::vector<uint8_t>(count, 0x99));
    for (size_t at = 1; at < record.size(); ++at) {
      if (record[at] != '9') continue;
      for (const char stand_in : {'@', '`'}) {
        std::string line = record;
        line[at] = stand_in;
        const std::string text =
            lines({upper_address(0), data_record(0, {1}), line}) + end_record + "\r\n";
        const read_result portable = read_on(code_path::portable, text, text.size() + 1);
        const read_result vector = read_on(code_path::vector, text, text.size() + 1);
        ASSERT_FALSE(portable.ok) << line;
        ASSERT_FALSE(vector.ok) << line;
        ASSERT_EQ(vector.refused.reason, portable.refused.reason) << line;
        ASSERT_EQ(vector.refused.line, 3) << line;
      }
    }
  }
}

std::string header_on(code_path path, const release_image& image) {
  path_in_use in_use(path);
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  EXPECT_TRUE(format_header_file(image, "app", "_01_02_V1.0_CRC1234", buffer, text, reason));
  return std::string(text);
}

std::string expansion_on(code_path path, const release_image& image) {
  path_in_use in_use(path);
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  EXPECT_TRUE(format_expansion_file(image, buffer, text, reason));
  return std::string(text);
}

std::string byte_list_on(code_path path, const release_image& image) {
  path_in_use in_use(path);
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  EXPECT_TRUE(format_byte_list_file(image, buffer, text, reason));
  return std::string(text);
}

TEST(CodePaths, TheTextFilesAreTheSameOnEveryPath) {
  if (!code_path_available(code_path::vector)) GTEST_SKIP() << "no vector path here";
  std::mt19937 random(3502);
  auto image = std::make_unique<release_image>();
  for (auto& byte : image->hex_data) byte = static_cast<uint8_t>(random());
  image->hex_04 = upper_address(0x0800);
  for (const int32_t size : {1,  7,  8,  9,   15,   16,   17,    31,    32,    33,
                             63, 64, 65, 200, 1000, 4097, 65531, 65532, 65535, 65536}) {
    image->out_code_size = size;
    EXPECT_EQ(header_on(code_path::vector, *image), header_on(code_path::portable, *image)) << size;
    EXPECT_EQ(expansion_on(code_path::vector, *image), expansion_on(code_path::portable, *image))
        << size;
    EXPECT_EQ(byte_list_on(code_path::vector, *image), byte_list_on(code_path::portable, *image))
        << size;
  }
  // Every byte value in every place of a row, a record and a group of lines.
  for (int32_t i = 0; i < 65536; ++i)
    image->hex_data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 256);
  image->out_code_size = 65536;
  EXPECT_EQ(header_on(code_path::vector, *image), header_on(code_path::portable, *image));
  EXPECT_EQ(expansion_on(code_path::vector, *image), expansion_on(code_path::portable, *image));
  EXPECT_EQ(byte_list_on(code_path::vector, *image), byte_list_on(code_path::portable, *image));
}

std::string verdict_on(code_path path, const std::string& name, const std::string& contents) {
  path_in_use in_use(path);
  checked_release checked;
  std::string reason;
  const bool ok = check_release_text(name, contents, checked, reason);
  return ok ? "ok " + describe_release(checked) : "BAD " + reason;
}

// The checker reads the lines the tool writes by the thousand in code of their own on the
// vector path: every file of a release, and copies damaged in one character or cut short
// anywhere, get the same verdict and reason on every path.
TEST(CodePaths, TheCheckerGivesTheSameVerdictOnEveryPath) {
  if (!code_path_available(code_path::vector)) GTEST_SKIP() << "no vector path here";
  std::mt19937 random(3503);
  for (const size_t size : {size_t{300}, size_t{4099}, size_t{65532}}) {
    std::vector<uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    // The length stamp's place, which the tool requires empty.
    std::fill(data.begin() + 0xC8, data.begin() + 0xCC, uint8_t{0});
    std::vector<std::string> input_lines = {upper_address(0)};
    for (size_t at = 0; at < size; at += 16) {
      const size_t count = std::min<size_t>(16, size - at);
      input_lines.push_back(
          data_record(static_cast<unsigned>(at),
                      std::vector<uint8_t>(data.begin() + static_cast<long>(at),
                                           data.begin() + static_cast<long>(at + count))));
    }
    release_request request;
    request.output_base_name = "app";
    auto made = std::make_unique<release>();
    refusal refused;
    ASSERT_TRUE(make_release_from_text(request, hex_file(input_lines), *made, refused))
        << refused.reason;
    text_buffer buffer;
    for (const release_file_row& row : release_file_rows) {
      std::string_view bytes;
      std::string reason;
      ASSERT_TRUE(format_release_file(*made, row.file, buffer, bytes, reason)) << reason;
      const std::string name = made->names.*row.name;
      const std::string file(bytes);
      ASSERT_EQ(verdict_on(code_path::vector, name, file),
                verdict_on(code_path::portable, name, file));
      EXPECT_EQ(verdict_on(code_path::vector, name, file).substr(0, 3), "ok ");
      for (int round = 0; round < 150; ++round) {
        std::string damaged = file;
        const size_t at = random() % damaged.size();
        switch (round % 4) {
          case 0:
            damaged[at] = "0aA:\r\n x,G9@`F"[random() % 15];
            break;
          case 1:
            damaged.erase(at, 1);
            break;
          case 2:
            damaged.insert(at, 1, damaged[at]);
            break;
          default:
            damaged.resize(at);
            break;
        }
        ASSERT_EQ(verdict_on(code_path::vector, name, damaged),
                  verdict_on(code_path::portable, name, damaged))
            << name << ", round " << round << ", at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace vellumtide::testing
