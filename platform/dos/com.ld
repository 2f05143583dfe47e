/* Tiny-model DOS .COM: code, data, heap and stack share one segment with the
   PSP at offset 0. The file image starts at 0x100 with the resident part (the
   entry's jump over it, then what stays in memory while a started program runs
   with the interpreter swapped out); the rest of the code and data, .bss, the
   heap and the stack follow. .bss, the heap and the stack are not part of the
   file.

   HEAP_SIZE and STACK_SIZE may be given with --defsym (before -T). Without them
   the heap takes all of the segment that the stack leaves over. crt0 keeps
   __com_paras paragraphs of memory and gives the rest back to DOS, so the
   smaller they are, the more memory a started program gets.

   SWAP_STACK_SIZE (also with --defsym) gives a second layout, which crt0
   chooses when the program can swap itself out while it starts others: the
   stack of that size at the top of the segment, the heap taking everything
   between .bss and it. Without it both layouts are the same. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;

    /* Every byte of it stays in memory while a program runs; whatever its
       code touches then must be in here too (or in the PSP). */
    .resident : {
        KEEP(*(.text.crt0))
        KEEP(*(.text.resident))
        KEEP(*(.data.resident))
        . = ALIGN(16);
    }
    __resident_end = .;

    .text : {
        *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
    }

    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        KEEP(*(SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.ctors))
        __init_array_end = .;
    }

    /* Everything from here up may change while the interpreter runs; what
       lies below (but the resident part) never does. */
    .data : ALIGN(16) {
        __data_start = .;
        *(.data .data.*)
    }
    __image_end = .;

    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    __stack_size = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x2000;
    __heap_start = ALIGN(__bss_end, 16);
    __heap_end = DEFINED(HEAP_SIZE) ? __heap_start + HEAP_SIZE
                                    : 0xFFF0 - __stack_size;
    __stack_bottom = __heap_end;
    __stack_top = __stack_bottom + __stack_size;
    __com_paras = (__stack_top + 15) >> 4;
    __swap_stack_top = DEFINED(SWAP_STACK_SIZE) ? 0xFFF0 : __stack_top;
    __swap_heap_end = DEFINED(SWAP_STACK_SIZE) ? 0xFFF0 - SWAP_STACK_SIZE : __heap_end;

    /* The PSP lies at DS:0; a symbol keeps the compiler from seeing a null pointer. */
    __psp = 0;

    /DISCARD/ : {
        *(.eh_frame*) *(.note*) *(.comment) *(.fini_array*) *(.dtors*)
        *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr) *(.interp)
    }
}

ASSERT(__image_end <= 0xFF00, "the .COM image does not fit the segment")
ASSERT(__heap_end >= __heap_start, "no room left for the heap")
ASSERT(__stack_top <= 0xFFF0, "the stack top must stay at or below 0xFFF0")
ASSERT((__stack_size & 15) == 0, "the stack size must be a multiple of 16")
ASSERT((__stack_top & 15) == 0, "the stack top must lie on a paragraph")
ASSERT(__swap_heap_end >= __heap_end, "the swapping layout leaves less heap than the fixed one")
ASSERT((__swap_stack_top & 15) == 0, "the swapping layout's stack top must lie on a paragraph")
/* What stays in memory while a program runs (with the PSP and what the start
   of a program adds: its environment, command tail and name). */
ASSERT(__resident_end <= 0x100 + 0x500, "the resident part has outgrown its 1.25 KiB")
