/* A generic RV32 microcontroller: 256 KiB flash, 64 KiB RAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x20000000, LENGTH = 256K
  RAM   (rwx) : ORIGIN = 0x80000000, LENGTH = 64K
}
ENTRY(_start)
__stack_top = ORIGIN(RAM) + LENGTH(RAM);
SECTIONS
{
  .text : { *(.text.start) *(.text*) *(.rodata*) *(.srodata*) } > FLASH
  .data : { *(.data*) *(.sdata*) } > RAM AT > FLASH
  .bss (NOLOAD) : { *(.bss*) *(.sbss*) *(COMMON) } > RAM
}
