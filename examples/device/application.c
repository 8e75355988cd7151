/* The application the bootloader starts: its image begins with the 48-entry Cortex-M0 vector
   table (0xC0 bytes), followed by the header Vellumtide reads and stamps. */
#include <stddef.h>
#include <stdint.h>

#include "semihosting.h"

typedef void (*handler)(void);

struct image_header {
  const void *initial_stack;
  handler vectors[47]; /* reset, the system exceptions and 32 interrupts */
  uint8_t unused_c0[2];
  uint8_t id[2];      /* 0xC2, 0xC3: the product */
  uint8_t version[2]; /* 0xC4, 0xC5: major, minor */
  uint8_t unused_c6[2];
  uint32_t length; /* 0xC8: zero here; the release stamps the image length */
};
_Static_assert(offsetof(struct image_header, id) == 0xC2, "tag bytes at 0xC2");
_Static_assert(offsetof(struct image_header, length) == 0xC8, "length field at 0xC8");

extern char stack_top[]; /* from the linker script */

static void reset(void) {
  semihosting_write("app: running\n");
  semihosting_exit(SEMIHOSTING_EXIT_OK);
}

static void fault(void) {
  semihosting_write("app: fault\n");
  semihosting_exit(SEMIHOSTING_EXIT_ERROR);
}

__attribute__((section(".header"), used)) const struct image_header header = {
    stack_top,
    {reset, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault,
     fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault,
     fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault,
     fault, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault},
    {0, 0},
    {0x01, 0x02},
    {3, 4},
    {0, 0},
    0};
