/* The slot behind a bootloader: the second 64 KiB window of the flash. */
MEMORY
{
  slot (rx) : ORIGIN = 0x10000, LENGTH = 64K
}
ENTRY(start)
SECTIONS
{
  .header : { KEEP(*(.header)) } > slot
  .text : { *(.text*) *(.rodata*) } > slot
  /DISCARD/ : { *(.data*) *(.bss*) *(COMMON) }
}
