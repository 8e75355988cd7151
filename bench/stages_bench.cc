// Micro-benchmarks of the release stages over one full 64 KiB window, in bytes per second of
// the stage's own input (HEX text for the reader, image bytes for the CRC and the writers).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_input.h"
#include "core/crc16.h"
#include "core/format.h"
#include "core/hex_reader.h"
#include "core/release.h"
#include "core/release_files.h"

namespace vellumtide::bench {
namespace {

std::string window_file_text() { return window_hex_text(0) + end_of_file_hex_text(); }

// The release a run makes before its files: read, stamped, grown to 64 KiB.
std::unique_ptr<release> stamped_release() {
  auto made = std::make_unique<release>();
  release_request request;
  request.out_size = 64;
  request.output_base_name = "app";
  refusal refused;
  const bool ready = make_release_from_text(request, window_file_text(), *made, refused);
  if (!ready || made->image.out_code_size != image_size) return nullptr;
  return made;
}

void read_full_window(benchmark::State& state) {
  const std::string text = window_file_text();
  auto image = std::make_unique<release_image>();
  for (auto _ : state) {
    *image = release_image{};
    hex_text_reader reader;
    reader.image = image.get();
    if (!feed_hex_text(reader, text) || !finish_hex_text(reader)) {
      state.SkipWithError("input refused");
    }
    benchmark::DoNotOptimize(image->hex_data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(read_full_window);

void crc_of_full_window(benchmark::State& state) {
  const auto made = stamped_release();
  if (made == nullptr) return state.SkipWithError("no image");
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc16_xmodem(made->image.hex_data.data(), image_size));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image_size);
}
BENCHMARK(crc_of_full_window);

// Each file formatted into one buffer, reused as a run reuses it.
void format_file(benchmark::State& state, release_file file) {
  const auto made = stamped_release();
  if (made == nullptr) return state.SkipWithError("no image");
  text_buffer buffer;
  std::string_view text;
  std::string reason;
  for (auto _ : state) {
    if (!format_release_file(*made, file, buffer, text, reason)) {
      state.SkipWithError(reason.c_str());
      break;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image_size);
}
BENCHMARK_CAPTURE(format_file, header, release_file::header);
BENCHMARK_CAPTURE(format_file, hex_expansion, release_file::expansion);
BENCHMARK_CAPTURE(format_file, byte_list, release_file::byte_list);

// A whole release in memory, through the core's one entry.
void make_full_release(benchmark::State& state) {
  const std::string text = window_file_text();
  auto made = std::make_unique<release>();
  release_request request;
  request.output_base_name = "app";
  for (auto _ : state) {
    made->image = release_image{};
    refusal refused;
    if (!make_release_from_text(request, text, *made, refused)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(made->image.out_crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(make_full_release);

}  // namespace
}  // namespace vellumtide::bench

BENCHMARK_MAIN();
