// A stand-in for a firmware application: the image header that the boot loader reads, with the
// tag bytes Vellumtide names the release after, and a little code and data behind it.
#include <cstddef>
#include <cstdint>

namespace {

struct image_header {
  uint8_t vectors[0xC2];  // the part's entry vectors
  uint8_t product_id[2];  // 0xC2, 0xC3
  uint8_t version[2];     // 0xC4, 0xC5: major, minor
  uint8_t unused[2];
  uint32_t length;  // 0xC8: left zero; vellumtide writes the image length here
};
static_assert(offsetof(image_header, product_id) == 0xC2, "tag bytes at 0xC2");
static_assert(offsetof(image_header, length) == 0xC8, "length field at 0xC8");

}  // namespace

extern "C" void reset();

__attribute__((section(".header"), used))
const image_header header = {{}, {0x01, 0x02}, {3, 4}, {}, 0};

__attribute__((used)) const char greeting[] = "stand-in application, build 1";

extern "C" __attribute__((used)) void reset() {
  for (;;) {
  }
}
