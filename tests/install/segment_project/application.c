/* A stand-in application: a 0xC2-byte prefix (where the vector table would be), the tag bytes,
   the reserved length field the release stamps, then code. */
#include <stdint.h>

struct image_header {
  uint8_t vectors[0xC2];
  uint8_t id[2];      /* 0xC2, 0xC3 */
  uint8_t version[2]; /* 0xC4, 0xC5 */
  uint8_t unused[2];
  uint32_t length; /* 0xC8: zero; the release stamps it */
};

__attribute__((section(".header"), used))
const struct image_header header = {{0x55}, {0x5E, 0x61}, {1, 0}, {0, 0}, 0};

static const char greeting[] = "segment application at 0x10000";

int start(void);
int start(void) {
  int sum = 0;
  for (const char *c = greeting; *c != '\0'; ++c) sum += *c;
  return sum;
}
