/* A bootloader at address 0 that starts the application in the next 64 KiB window only when
   Vellumtide's length stamp and app CRC say the slot holds a whole release. It reads the slot
   as it would external flash, through a read function into a small buffer, a chunk at a time
   (where the slot is mapped, vellumtide_app_check(slot, SLOT_SIZE, &info) does the same in one
   call). It prints one line with the verdict, for example
     boot: app 01 02 V3.4, 1028 bytes, CRC 9EC2: ok
   and on any other verdict than ok stops (here: ends the emulator with status 1). */
#include <stddef.h>
#include <stdint.h>

#include "semihosting.h"
#include "vellumtide_app.h"

#define SLOT_ADDRESS 0x10000u
#define SLOT_SIZE 0x10000u
/* What a flash driver's transfer might take; any size from 1 gives the same verdict. */
#define READ_BUFFER_SIZE 32u
/* The vector table offset register; read-as-zero, write-ignored on cores without it. */
#define SCB_VTOR (*(volatile uint32_t *)0xE000ED08u)

static char *put_text(char *out, const char *text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

static char *put_hex(char *out, uint32_t value, unsigned digits) {
  while (digits-- > 0u) *out++ = "0123456789ABCDEF"[(value >> (4u * digits)) & 0xFu];
  return out;
}

/* Cortex-M0 has no divide instruction: count the powers of ten off instead. */
static char *put_decimal(char *out, uint32_t value) {
  static const uint32_t powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                    10000u,      1000u,      100u,      10u,      1u};
  int started = 0;
  unsigned i;
  for (i = 0; i < sizeof powers / sizeof powers[0]; ++i) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    if (digit != '0' || started || powers[i] == 1u) {
      *out++ = digit;
      started = 1;
    }
  }
  return out;
}

static const char *verdict_text(vellumtide_app_status status) {
  switch (status) {
    case VELLUMTIDE_APP_OK:
      return "ok";
    case VELLUMTIDE_APP_EMPTY:
      return "empty";
    case VELLUMTIDE_APP_BAD_SIZE:
      return "bad size";
    case VELLUMTIDE_APP_BAD_CRC:
      return "bad CRC";
    case VELLUMTIDE_APP_READ_ERROR:
      return "read error";
  }
  return "?";
}

/* "boot: app 01 02 V3.4, 1028 bytes, CRC 9EC2: ok", or "V" "DB" and the build for major 0xDB. */
static void report(const vellumtide_app_info *info, vellumtide_app_status status) {
  char line[80];
  char *out = put_text(line, "boot: app ");
  out = put_hex(out, info->id0, 2);
  *out++ = ' ';
  out = put_hex(out, info->id1, 2);
  out = put_text(out, " V");
  if (info->major == 0xDBu) {
    out = put_text(out, "DB");
  } else {
    out = put_decimal(out, info->major);
    *out++ = '.';
  }
  out = put_decimal(out, info->minor);
  out = put_text(out, ", ");
  out = put_decimal(out, info->app_size);
  out = put_text(out, " bytes, CRC ");
  out = put_hex(out, info->app_crc, 4);
  out = put_text(out, ": ");
  out = put_text(out, verdict_text(status));
  *out++ = '\n';
  *out = '\0';
  semihosting_write(line);
}

/* The application's own vector table, stack and reset vector, as if the core had reset into it. */
static __attribute__((noreturn)) void start_application(const uint32_t *vectors) {
  SCB_VTOR = (uint32_t)(uintptr_t)vectors;
  __asm__ volatile("msr msp, %0\n\tbx %1" : : "r"(vectors[0]), "r"(vectors[1]) : "memory");
  __builtin_unreachable();
}

/* The slot's driver: an SPI or QSPI flash read would go here; this part's slot is in its own
   flash, read byte by byte as a device's data register would be. context is the slot's
   address. Returns 0: this flash cannot fail to read. */
static int read_slot(void *context, uint32_t offset, void *buffer, size_t length) {
  const volatile uint8_t *from = (const volatile uint8_t *)context + offset;
  uint8_t *to = (uint8_t *)buffer;
  while (length-- != 0u) *to++ = *from++;
  return 0;
}

static __attribute__((noreturn)) void boot(void) {
  uint8_t buffer[READ_BUFFER_SIZE];
  vellumtide_app_info info;
  const vellumtide_app_status status = vellumtide_app_check_read(
      read_slot, (void *)(uintptr_t)SLOT_ADDRESS, SLOT_SIZE, buffer, sizeof buffer, &info);
  report(&info, status);
  if (status != VELLUMTIDE_APP_OK) semihosting_exit(SEMIHOSTING_EXIT_ERROR);
  start_application((const uint32_t *)(uintptr_t)SLOT_ADDRESS);
}

static void fault(void) {
  semihosting_write("boot: fault\n");
  semihosting_exit(SEMIHOSTING_EXIT_ERROR);
}

typedef void (*handler)(void);
extern char stack_top[]; /* from the linker script */

/* The initial stack pointer, then reset and the system exceptions; no interrupt is enabled. */
__attribute__((section(".vectors"), used)) const struct {
  const void *initial_stack;
  handler vectors[15];
} boot_vectors = {stack_top,
                  {boot, fault, fault, fault, fault, fault, fault, fault, fault, fault, fault,
                   fault, fault, fault, fault}};
