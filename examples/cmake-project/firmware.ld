/* The stand-in firmware's memory map: the image header at address 0, code and constant data
   after it, nothing else kept. */
ENTRY(reset)
SECTIONS
{
  . = 0;
  .header : { KEEP(*(.header)) }
  .text : { *(.text*) }
  .rodata : { *(.rodata*) }
  /DISCARD/ : { *(*) }
}
