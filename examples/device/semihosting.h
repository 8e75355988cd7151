/* The debugger's console and exit, through semihosting (BKPT 0xAB on Cortex-M): what the
   emulator, or a debug probe, shows the firmware's lines with and ends the run by. */
#ifndef SEMIHOSTING_H
#define SEMIHOSTING_H

#include <stdint.h>

#define SEMIHOSTING_SYS_WRITE0 0x04
#define SEMIHOSTING_SYS_EXIT 0x18
/* Reasons for SYS_EXIT: the application ended (status 0), or a run-time error (status 1). */
#define SEMIHOSTING_EXIT_OK 0x20026u
#define SEMIHOSTING_EXIT_ERROR 0x20023u

static inline void semihosting_call(uint32_t operation, const void *argument) {
  register uint32_t r0 __asm__("r0") = operation;
  register const void *r1 __asm__("r1") = argument;
  __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
}

/* Prints a NUL-terminated text. */
static inline void semihosting_write(const char *text) {
  semihosting_call(SEMIHOSTING_SYS_WRITE0, text);
}

static inline __attribute__((noreturn)) void semihosting_exit(uint32_t reason) {
  for (;;) semihosting_call(SEMIHOSTING_SYS_EXIT, (const void *)(uintptr_t)reason);
}

#endif /* SEMIHOSTING_H */
