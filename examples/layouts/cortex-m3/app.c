/* A Cortex-M3 application laid out for a Vellumtide release with a vector table longer than 48
   entries (see app.ld): the core starts from the 48 entries at 0, and the start-up code points
   VTOR at the whole table, so that every interrupt is taken through it. SysTick shows it: the
   entry at 0 reports a fault, the one in the moved table the tick. */
#include <stddef.h>
#include <stdint.h>

#include "../../device/semihosting.h"

typedef void (*handler)(void);

enum {
  system_entries = 16,
  interrupt_entries = 64,
  vector_entries = system_entries + interrupt_entries,
  boot_entries = 48 /* 0xC0 bytes, up to the release header */
};

/* The release header at 0xC0..0xCB. */
struct release_header {
  uint8_t unused_c0[2];
  uint8_t id[2];      /* 0xC2, 0xC3: the product */
  uint8_t version[2]; /* 0xC4, 0xC5: major, minor */
  uint8_t unused_c6[2];
  uint32_t length; /* 0xC8: zero here; the release stamps the image length */
};
_Static_assert(sizeof(struct release_header) == 12, "0xC0..0xCB");

#define SCB_VTOR (*(volatile uint32_t *)0xE000ED08u)
#define SYST_CSR (*(volatile uint32_t *)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t *)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t *)0xE000E018u)
/* Enabled, its interrupt on, counting the processor clock. */
#define SYST_CSR_RUN 0x7u

extern char stack_top[]; /* from the linker script */
extern const handler vector_table[vector_entries];

static void fault(void) {
  semihosting_write("app: fault\n");
  semihosting_exit(SEMIHOSTING_EXIT_ERROR);
}

static void tick_through_boot_table(void) {
  semihosting_write("app: SysTick taken through the table at 0, not the moved one\n");
  semihosting_exit(SEMIHOSTING_EXIT_ERROR);
}

static void tick(void) {
  semihosting_write("app: SysTick taken through the vector table at VTOR\n");
  semihosting_exit(SEMIHOSTING_EXIT_OK);
}

static void reset(void) {
  SCB_VTOR = (uint32_t)(uintptr_t)vector_table;
  __asm__ volatile("dsb\n\tisb" ::: "memory");
  if (SCB_VTOR != (uint32_t)(uintptr_t)vector_table) fault();
  SYST_RVR = 1000;
  SYST_CVR = 0;
  SYST_CSR = SYST_CSR_RUN;
  for (;;) __asm__ volatile("wfi");
}

#define FAULTS_4 fault, fault, fault, fault
#define FAULTS_16 FAULTS_4, FAULTS_4, FAULTS_4, FAULTS_4

/* Read by the core at reset; only the stack pointer and reset are used once VTOR moves. */
__attribute__((section(".boot_vectors"), used)) const handler boot_vectors[boot_entries] = {
    (handler)(uintptr_t)stack_top, reset,     FAULTS_4, FAULTS_4, fault, fault, fault, fault, fault,
    tick_through_boot_table,       FAULTS_16, FAULTS_16};

__attribute__((section(".vellumtide_header"), used))
const struct release_header header = {{0, 0}, {0x4D, 0x33}, {1, 0}, {0, 0}, 0};

__attribute__((section(".vectors"), used))
const handler vector_table[vector_entries] = {(handler)(uintptr_t)stack_top,
                                              reset,
                                              FAULTS_4,
                                              FAULTS_4,
                                              fault,
                                              fault,
                                              fault,
                                              fault,
                                              fault,
                                              tick,
                                              FAULTS_16,
                                              FAULTS_16,
                                              FAULTS_16,
                                              FAULTS_16};
