/* A Cortex-M3 application (for the emulated MPS2 board with AN385) whose vector table is longer
   than the 48 entries below the release header: the first 48 entries at 0, the header at 0xC0,
   the whole table at the next address its alignment allows, which the start-up code writes to
   VTOR. */
MEMORY
{
  flash (rx) : ORIGIN = 0x00000000, LENGTH = 64K
  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
stack_top = ORIGIN(ram) + LENGTH(ram);
/* VTOR takes a table aligned to its size rounded up to a power of two, at least 128 bytes:
   16 system entries and 64 interrupts are 320 bytes, so 512. */
vector_table_alignment = 512;
SECTIONS
{
  /* What the core reads at reset: the initial stack pointer, reset, its exceptions, and the
     first 32 interrupts. */
  .boot_vectors 0x00 : { KEEP(*(.boot_vectors)) } > flash
  ASSERT(SIZEOF(.boot_vectors) == 0xC0, "48 entries below the release header")
  /* The tag bytes at 0xC2..0xC5 and the reserved field at 0xC8..0xCB, zero until released. */
  .vellumtide_header 0xC0 : { KEEP(*(.vellumtide_header)) } > flash
  ASSERT(SIZEOF(.vellumtide_header) == 12, "the release header ends at 0xCC")
  .vectors ALIGN(vector_table_alignment) : { KEEP(*(.vectors)) } > flash
  ASSERT(ADDR(.vectors) % vector_table_alignment == 0, "VTOR needs the table aligned")
  .text : { *(.text*) *(.rodata*) } > flash
  /* No start-up code copies or clears RAM: the example keeps its few variables on the stack. */
  .data : { *(.data*) *(.bss*) *(COMMON) } > ram
  ASSERT(SIZEOF(.data) == 0, "the example keeps no variables in RAM")
}
