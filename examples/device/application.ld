/* The application's slot: the second 64 KiB window of the flash, behind the bootloader. */
MEMORY
{
  slot (rx) : ORIGIN = 0x10000, LENGTH = 64K
  ram (rwx) : ORIGIN = 0x20000000, LENGTH = 16K
}
stack_top = ORIGIN(ram) + LENGTH(ram);
SECTIONS
{
  .header : { KEEP(*(.header)) } > slot
  .text : { *(.text*) *(.rodata*) } > slot
  /* No start-up code copies or clears RAM: the image has no variables there. */
  .data : { *(.data*) *(.bss*) *(COMMON) } > ram
  ASSERT(SIZEOF(.data) == 0, "the application keeps no variables in RAM")
}
