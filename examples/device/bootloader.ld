/* The bootloader: the first 64 KiB window of the flash, from the reset vector at 0. */
MEMORY
{
  flash (rx) : ORIGIN = 0, LENGTH = 64K
  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
stack_top = ORIGIN(ram) + LENGTH(ram);
SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > flash
  .text : { *(.text*) *(.rodata*) } > flash
  /* No start-up code copies or clears RAM: the bootloader keeps its state on the stack. */
  .data : { *(.data*) *(.bss*) *(COMMON) } > ram
  ASSERT(SIZEOF(.data) == 0, "the bootloader keeps no variables in RAM")
}
