// Micro-benchmarks of the release stages over one full 64 KiB window, in bytes per second of
// the stage's own input (HEX text for the reader, image bytes for the CRC and the writers).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_input.h"
#include "image/crc16.h"
#include "image/hex_reader.h"
#include "image/release_image.h"
#include "image/stamp.h"
#include "writers/byte_list_writer.h"
#include "writers/header_writer.h"
#include "writers/hex_writer.h"

namespace vellumtide::bench {
namespace {

std::string window_file_text() { return window_hex_text(0) + end_of_file_hex_text(); }

// The image as a release run leaves it before its writers: read, stamped, grown to 64 KiB.
std::unique_ptr<release_image> stamped_image() {
  auto image = std::make_unique<release_image>();
  console silent;
  const bool ready = read_hex_text(window_file_text(), "bench", *image, silent) &&
                     stamp_image(*image, 64, silent);
  if (!ready || image->out_code_size != image_size) return nullptr;
  return image;
}

void read_full_window(benchmark::State& state) {
  const std::string text = window_file_text();
  auto image = std::make_unique<release_image>();
  console silent;
  for (auto _ : state) {
    *image = release_image{};
    if (!read_hex_text(text, "bench", *image, silent)) state.SkipWithError("input refused");
    benchmark::DoNotOptimize(image->hex_data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(read_full_window);

void crc_of_full_window(benchmark::State& state) {
  const auto image = stamped_image();
  if (image == nullptr) return state.SkipWithError("no image");
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc16_xmodem(image->hex_data.data(), image_size));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image_size);
}
BENCHMARK(crc_of_full_window);

template <typename Format>
void run_writer(benchmark::State& state, Format format) {
  const auto image = stamped_image();
  if (image == nullptr) return state.SkipWithError("no image");
  for (auto _ : state) {
    std::string text = format(*image);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image_size);
}

void format_header(benchmark::State& state) {
  run_writer(state, [](const release_image& image) {
    return format_header_file(image, "app", "_01_02_V3.4_CRC0000");
  });
}
BENCHMARK(format_header);

void format_hex_expansion(benchmark::State& state) {
  run_writer(state, [](const release_image& image) { return format_hex_file(image); });
}
BENCHMARK(format_hex_expansion);

void format_byte_list(benchmark::State& state) {
  run_writer(state, [](const release_image& image) { return format_ap_load_hex_file(image); });
}
BENCHMARK(format_byte_list);

}  // namespace
}  // namespace vellumtide::bench

BENCHMARK_MAIN();
