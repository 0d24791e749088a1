/* The tiny model: one 64 KiB segment shared with the PSP, the image linked at
   offset 0x100. The file holds code and initialised data; the uninitialised
   data, the heap of StubAlloc and the stack follow in memory. */
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.startup)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  . = ALIGN(16);
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) __bss_end = .; }
  __heap_start = ALIGN(16);
  __stack_top = 0xFFFC;
  __heap_end = __stack_top - 0x2000;   /* 8 KiB of stack below the top */
  ASSERT(__heap_start + 0x2000 <= __heap_end, "the program leaves too little heap in its segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
