// Entry of CORVEL.COM and the few routines that must be written in assembly.
//
// DOS enters a .COM with CS = DS = ES = SS = the PSP segment and IP = 0x100.
// The compiler's code is 16-bit code with 32-bit operands and addresses: it
// calls with calll/retl, passes the first three arguments in EAX, EDX and ECX
// (-mregparm=3; the callee pops any others, -mrtd) and addresses locals
// through the whole of ESP/EBP, so the upper half of ESP must be zero and SP
// must never wrap.

    .code16
    // At 0x100, where DOS enters; the resident part follows (see com.ld).
    .section .text.crt0, "ax"
    .globl _start
_start:
    jmp crt0_start

    .section .text.crt0_start, "ax"
crt0_start:
    cld
    // Enough memory for the image, .bss, heap and stack? PSP:02h is the
    // segment just past the block DOS gave us.
    movw 2, %bx
    movw %cs, %ax
    subw %ax, %bx
    cmpw $__com_paras, %bx
    jb no_memory

    movl $__stack_top, %esp
    xorl %ebp, %ebp

    // DOS does not clear memory past the file.
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    shrl $2, %ecx           // both ends on a dword
    xorl %eax, %eax
    rep stosl

    // The layout (heap.cpp): the fixed one, or the one of a program that
    // swaps itself out, whose stack lies higher. dos_layout runs on the fixed
    // stack and returns the top of the stack to use.
    calll dos_layout
    movl %eax, %esp

    // Paint the stack, so that its high-water mark can be measured later.
    movl dos_stack_bottom, %edi
    leal -64(%esp), %ecx
    subl %edi, %ecx
    shrl $2, %ecx           // the bottom on a paragraph, the top near enough
    movl $0xA5A5A5A5, %eax
    rep stosl

    // Keep only what the program needs; the rest is for started programs.
    movl %esp, %ebx
    addl $15, %ebx
    shrl $4, %ebx
    movw $0x4a00, %ax
    int $0x21

    // Static constructors, in priority order (the linker script sorts them).
    movl $__init_array_start, %esi
1:  cmpl $__init_array_end, %esi
    jae 2f
    pushl %esi
    calll *(%esi)
    popl %esi
    addl $4, %esi
    jmp 1b
2:
    calll dos_start
    // dos_start does not return; end the program with its result anyway.
    movb $0x4c, %ah
    int $0x21

no_memory:
    movw $msg_memory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4cff, %ax
    int $0x21

// int dos_exec(const char* program, void* parameter_block): INT 21h/4B00h,
// the program's name in EAX and the block in EDX (regparm). Returns 0, or
// minus the DOS error code. DOS 2 destroys every register including SS:SP,
// so ESP is kept in a variable addressed through CS.
    .section .text.dos_exec, "ax"
    .globl dos_exec
dos_exec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movl %edx, %ebx
    movl %eax, %edx
    movl %esp, %cs:exec_saved_esp
    movw $0x4b00, %ax
    int $0x21
    movw %cs, %bx
    movw %bx, %ss
    movl %cs:exec_saved_esp, %esp
    popw %es
    popw %ds
    cld
    jc 1f
    xorl %eax, %eax
    jmp 2f
1:  movzwl %ax, %eax
    negl %eax
2:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .section .data.crt0, "aw"
exec_saved_esp:
    .long 0
msg_memory:
    .ascii "Not enough memory\r\n$"

    .section .note.GNU-stack, "", @progbits
