// The resident part of CORVEL.COM: what stays in memory while a started
// program runs with the interpreter swapped out, and the interrupt handlers
// the interpreter installs. com.ld places it first in the image, right after
// the PSP; everything its code touches while the rest of the segment is gone
// lies in here, in the PSP, or in the part kept above it.
//
// dos_swap_exec saves what is in use of the image above the resident part
// (code, data, .bss, the heap up to its highest block in use, the stack from
// its current depth up) to an XMS block or a file, copies the launch record
// (environment block, command tail, FCBs, program name; built in the heap by
// proc.cpp) to the start of the part given up, shrinks the memory block to
// the resident part and that record with its stack above it, and starts the
// program. Afterwards it grows the block back, or, when a program that stayed
// resident lies above it, takes a block elsewhere and moves the whole segment
// there (the code is free of segment values; the PSP stays where it was, DOS
// knows the process by it). It checks the restored image, and only then
// returns into it: an XMS block holds a second copy, and the image is
// compared with it (the second copy brought into the part of the segment that
// is not saved, a piece at a time); a file is checked against a checksum
// taken before the save, of which the part that never changes (the code and
// the constant data, below __data_start) is summed once. A comparison costs
// what one pass of the checksum costs, where the checksum needs two. When no
// memory is left for the image, or its copy cannot be read back or does not
// match, it says so and ends the program (status 255): it never runs on with
// a damaged image.
//
// While the program runs, the vectors the interpreter found are in place, so
// nothing of the interpreter is ever called from it; its own handlers are in
// place while it saves and restores itself.
//
// The compiler's conventions hold at the call and the return: DS = ES = SS
// = CS, DF = 0, the upper half of ESP zero. DOS 2 destroys every register on
// EXEC, SS:SP included: ESP is kept in a variable addressed through CS.

    .code16

    // dos_swap_mode
    .set swap_xms, 1
    .set swap_file, 2
    // dos_swap_status
    .set swap_ran, 0
    .set swap_exec_failed, 1
    .set swap_not_done, 2

    .section .text.resident, "ax"

// Ctrl-C and Ctrl-Break while the interpreter itself runs: noted in
// dos_break_flag, never acted on here. Returning with IRET makes DOS carry on
// with the function it was doing.
    .globl dos_int23
dos_int23:
    movb $1, %cs:dos_break_flag
    iret

// Critical errors (a drive not ready...): fail the call at hand instead of
// asking the user or ending the interpreter.
    .globl dos_int24
dos_int24:
    movb $3, %al
    iret

// void dos_own_vectors(), void dos_found_vectors(): INT 23h and 24h to the
// handlers above (in this segment), or back to the ones found at start.
    .globl dos_own_vectors
dos_own_vectors:
    movw $dos_int23, %dx
    movw $0x2523, %ax
    int $0x21
    movw $dos_int24, %dx
    movw $0x2524, %ax
    int $0x21
    retl

    .globl dos_found_vectors
dos_found_vectors:
    pushw %ds
    ldsw dos_found23, %dx
    movw $0x2523, %ax
    int $0x21
    popw %ds
    pushw %ds
    ldsw dos_found24, %dx
    movw $0x2524, %ax
    int $0x21
    popw %ds
    retl

// int dos_swap_exec(): runs the program of the launch record with the
// interpreter swapped out; returns dos_swap_status.
    .globl dos_swap_exec
dos_swap_exec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, return_sp
    // The saved stack starts on a paragraph: both regions are multiples of
    // 16 bytes. Everything below it may change from here on.
    andl $0xfff0, %esp
    movl %esp, stack_from
    movw %cs, image_seg
    movl dos_swap_heap_top, %eax
    subl $__resident_end, %eax
    movl %eax, low_size
    movl dos_swap_stack_top, %eax
    subl %esp, %eax
    movl %eax, high_size
    addl low_size, %eax
    movl %eax, copy2
    movb $swap_not_done, dos_swap_status
    cmpb $swap_xms, dos_swap_mode
    je 1f
    calll check_sum
    movl %eax, image_check
1:  calll save_image
    jc back

    // The launch record to the start of the part given up (below its copy
    // in the heap: a forward copy), the resident stack above it.
    movw dos_swap_record, %si
    movw $__resident_end, %di
    movw dos_swap_record_size, %cx
    shrw $2, %cx            // a multiple of 16 bytes
    rep movsl
    movzwl dos_swap_sp, %esp
    movw dos_swap_keep, %bx
    movb $0x4a, %ah
    int $0x21
    jc reload

    calll dos_found_vectors
    movl %esp, exec_sp
    movw $0x4b00, %ax
    movw dos_swap_program, %dx
    movw $dos_swap_block, %bx
    int $0x21
    movw %cs, %bx
    movw %bx, %ss
    movl %cs:exec_sp, %esp
    movw %bx, %ds
    movw %bx, %es
    cld
    movb $swap_exec_failed, dos_swap_status
    jc 1f
    movb $swap_ran, dos_swap_status
    movb $0x4d, %ah          // read once: DOS may clear it
    int $0x21
1:  movw %ax, dos_swap_result
    calll dos_own_vectors

reload:
    movw dos_swap_paras, %bx
    movb $0x4a, %ah
    int $0x21
    jnc 2f
    // Something stayed resident above the block: a block of the whole size
    // anywhere else.
    movw dos_swap_paras, %bx
    movb $0x48, %ah
    int $0x21
    jc no_room
    movw %ax, image_seg
2:  calll load_high
    jc lost
    // On to the image's stack, below the part just restored: the resident
    // stack lies in what the next load overwrites.
    movw image_seg, %ss
    movl stack_from, %esp
    calll load_low
    jc lost
    movw %cs, %ax
    cmpw image_seg, %ax
    je 3f

    // Moved: the PSP and the resident part to the new block too (a copy of
    // the PSP, so that the interpreter reads its fields where it expects
    // them), and on there.
    movw %ax, old_seg
    movw image_seg, %es
    xorw %si, %si
    xorw %di, %di
    movw $__resident_end, %cx
    rep movsb
    pushw %es
    pushw $4f
    lretw
4:  movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    calll dos_own_vectors
    // The old block keeps only the PSP, by which DOS knows the process; one
    // that held only a copy of it (an earlier move) goes whole.
    movb $0x62, %ah
    int $0x21
    movw old_seg, %ax
    movw %ax, %es
    cmpw %ax, %bx
    movb $0x49, %ah
    jne 5f
    movw $0x10, %bx
    movb $0x4a, %ah
5:  int $0x21
    movw %cs, %ax
    movw %ax, %es

3:  cmpb $swap_xms, dos_swap_mode
    jne 6f
    calll verify_copy
    jc lost
    jmp back
6:  calll image_sum
    cmpl image_check, %eax
    jne lost
back:
    movl return_sp, %esp
    movzbl dos_swap_status, %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

no_room:
    movw $msg_room, %dx
    movw $msg_room_end - msg_room, %cx
    jmp fatal
lost:
    movw $msg_lost, %dx
    movw $msg_lost_end - msg_lost, %cx
fatal:
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    calll drop_medium
    calll dos_found_vectors
    movw $0x4cff, %ax
    int $0x21

// EAX = the checksum of both regions of the image at image_seg.
image_sum:
    pushw %es
    movw image_seg, %es
    xorl %eax, %eax
    movw $__resident_end, %si
    movl low_size, %ecx
    calll sum
    movw stack_from, %si
    movl high_size, %ecx
    calll sum
    popw %es
    retl

// EAX += the one's-complement sum of the dwords of ECX bytes (a multiple of
// 16) at ES:SI.
sum:
    shrl $4, %ecx
    jz 2f
    clc
1:  adcl %es:(%si), %eax
    adcl %es:4(%si), %eax
    adcl %es:8(%si), %eax
    adcl %es:12(%si), %eax
    leaw 16(%si), %si
    loop 1b
    adcl $0, %eax
2:  retl

// XMS: both regions against their second copy, a piece at a time through
// the scratch area; CF set on a difference or a failed move.
verify_copy:
    movw stack_from, %bx
    movl high_size, %ecx
    movl copy2, %edi
    calll verify_region
    jc 1f
    movw $__resident_end, %bx
    movl low_size, %ecx
    movl copy2, %edi
    addl high_size, %edi
    calll verify_region
1:  retl

// ECX bytes at BX against the XMS block from offset EDI (multiples of 16).
verify_region:
1:  testl %ecx, %ecx
    jz 3f
    movl dos_swap_scratch_size, %edx
    cmpl %ecx, %edx
    jbe 2f
    movl %ecx, %edx
2:  pushl %ecx
    pushl %edi
    pushw %bx
    pushl %edx
    movw dos_swap_scratch, %si
    movl %edx, %ecx
    calll xms_in
    popl %edx
    popw %bx
    popl %edi
    popl %ecx
    jc 4f
    pushl %edi
    pushw %cx
    movw dos_swap_scratch, %si
    movw %bx, %di
    movw %dx, %cx
    shrw $2, %cx
    repe cmpsl
    popw %cx
    popl %edi
    jne 5f
    addw %dx, %bx
    addl %edx, %edi
    subl %edx, %ecx
    jmp 1b
3:  clc
4:  retl
5:  stc
    retl

load_high:
    cmpb $swap_xms, dos_swap_mode
    jne 1f
    movw stack_from, %si
    movl high_size, %ecx
    xorl %edi, %edi
    jmp xms_in
1:  movw $0x3d00, %ax
    movw $dos_swap_name, %dx
    int $0x21
    jc 2f
    movw %ax, dos_swap_handle
    movw stack_from, %si
    movw high_size, %cx
    jmp file_read
2:  retl

load_low:
    cmpb $swap_xms, dos_swap_mode
    jne 1f
    movw $__resident_end, %si
    movl low_size, %ecx
    movl high_size, %edi
    jmp xms_in
1:  movw $__resident_end, %si
    movw low_size, %cx
    calll file_read
    pushfw
    calll close_file
    popfw
    retl

// ECX bytes from offset EDI of the XMS block to image_seg:SI.
xms_in:
    movl %ecx, move_size
    movw dos_swap_handle, %ax
    movw %ax, move_from_handle
    movl %edi, move_from
    movw $0, move_to_handle
    movw %si, move_to
    movw image_seg, %ax
    movw %ax, move_to + 2
xms_move:
    movw $move, %si
    movb $0x0b, %ah
    lcallw *dos_xms_entry
    cmpw $1, %ax            // 1: done; 0 sets CF
    retl

// CX bytes from the file to image_seg:SI; CF set on failure or a short count.
file_read:
    movw dos_swap_handle, %bx
    movw %si, %dx
    movb $0x3f, %ah
    pushw %ds
    pushw image_seg
    popw %ds
    int $0x21
    popw %ds
    jc 1f
    cmpw %cx, %ax
1:  retl

close_file:
    movw $-1, %bx
    xchgw %bx, dos_swap_handle
    cmpw $-1, %bx
    je 1f
    movb $0x3e, %ah
    int $0x21
1:  retl

// On the way out: the XMS block freed, or the file closed and deleted.
drop_medium:
    cmpb $swap_xms, dos_swap_mode
    jne 1f
    movb $0x0a, %ah
    movw dos_swap_handle, %dx
    lcallw *dos_xms_entry
    retl
1:  calll close_file
    movb $0x41, %ah
    movw $dos_swap_name, %dx
    int $0x21
    retl

// Not needed while a program runs: ------------------------------------------

    .section .text.dos_swap_save, "ax"
// The medium holds the stack region first, then the low region; XMS a second
// copy of both right after them. Each of these sets CF on failure.
save_image:
    cmpb $swap_xms, dos_swap_mode
    jne 1f
    xorl %edi, %edi
    calll xms_save
    jc 2f
    movl copy2, %edi
    jmp xms_save
1:  movw stack_from, %si
    movw high_size, %cx
    calll file_write
    jc 2f
    movw $__resident_end, %si
    movw low_size, %cx
    calll file_write
2:  pushfw
    cmpb $swap_xms, dos_swap_mode
    je 3f
    calll close_file        // closed while the program runs
3:  popfw
    retl

// ECX bytes between image_seg:SI and offset EDI of the XMS block.
xms_out:
    movl %ecx, move_size
    movw $0, move_from_handle
    movw %si, move_from
    movw image_seg, %ax
    movw %ax, move_from + 2
    movw dos_swap_handle, %ax
    movw %ax, move_to_handle
    movl %edi, move_to
    jmp xms_move
// CX bytes between image_seg:SI and the file; a short count is a failure
// (on writing, a full disk: error 39). The error goes to dos_swap_result.
file_write:
    movw dos_swap_handle, %bx
    movw %si, %dx
    movb $0x40, %ah
    int $0x21
    jc 1f
    cmpw %cx, %ax
    jae 2f
    movw $39, %ax
1:  movw %ax, dos_swap_result
    stc
2:  retl

// Both regions to the XMS block from offset EDI; CF set on failure.
xms_save:
    pushl %edi
    movw stack_from, %si
    movl high_size, %ecx
    calll xms_out
    popl %edi
    jc 1f
    addl high_size, %edi
    movw $__resident_end, %si
    movl low_size, %ecx
    jmp xms_out
1:  retl

// EAX = the checksum of what is saved to a file: the part of the image that
// never changes (the code and the constant data) is summed once, at the first
// swap; the rest, the data, .bss, the heap and the stack, each time.
check_sum:
    movl const_sum, %eax
    testl %eax, %eax
    jnz 1f
    movw $__resident_end, %si
    movl $__data_start, %ecx
    subl $__resident_end, %ecx
    calll sum
    movl %eax, const_sum
1:  movw $__data_start, %si
    movl dos_swap_heap_top, %ecx
    subl $__data_start, %ecx
    calll sum
    movw stack_from, %si
    movl high_size, %ecx
    jmp sum

    .section .data.dos_swap, "aw"
    .balign 4
const_sum:
    .long 0

// bool dos_xms_find(): looks for an XMS driver (INT 2Fh function 43h) and
// keeps its entry in dos_xms_entry.
    .section .text.dos_xms_find, "ax"
    .globl dos_xms_find
dos_xms_find:
    pushl %ebx
    pushw %es
    movw $0x4300, %ax
    int $0x2f
    cmpb $0x80, %al
    jne 1f
    movw $0x4310, %ax
    int $0x2f
    movw %bx, dos_xms_entry
    movw %es, dos_xms_entry + 2
1:  popw %es
    popl %ebx
    movl dos_xms_entry, %eax
    retl

    .section .text.dos_xms, "ax"
// unsigned dos_xms(unsigned ax, unsigned dx): a call of the XMS driver (the
// arguments in EAX and EDX); AX in the low half of the result, DX in the high
// half.
    .globl dos_xms
dos_xms:
    pushl %ebx
    lcallw *dos_xms_entry
    shll $16, %edx
    movw %ax, %dx
    movl %edx, %eax
    popl %ebx
    retl

    .section .data.resident, "aw"
    .balign 4
    .globl dos_xms_entry, dos_found23, dos_found24, dos_break_flag
dos_xms_entry:
    .long 0
dos_found23:
    .long 0
dos_found24:
    .long 0
    .globl dos_swap_heap_top, dos_swap_stack_top
dos_swap_heap_top:
    .long 0
dos_swap_stack_top:
    .long 0
    .globl dos_swap_record, dos_swap_record_size, dos_swap_sp, dos_swap_keep
    .globl dos_swap_paras, dos_swap_program, dos_swap_handle, dos_swap_result
dos_swap_record:
    .word 0
dos_swap_record_size:
    .word 0
dos_swap_sp:
    .word 0
dos_swap_keep:
    .word 0
dos_swap_paras:
    .word 0
dos_swap_program:
    .word 0
dos_swap_handle:
    .word 0
dos_swap_result:
    .word 0
    .globl dos_swap_scratch, dos_swap_scratch_size
dos_swap_scratch_size:
    .long 0
dos_swap_scratch:
    .word 0
    .globl dos_swap_block, dos_swap_name, dos_swap_mode, dos_swap_status
dos_swap_block:
    .space 14
dos_swap_mode:
    .byte 0
dos_swap_status:
    .byte 0
dos_break_flag:
    .byte 0
dos_swap_name:
    .space 80

    .balign 4
return_sp:
    .long 0
stack_from:
    .long 0
low_size:
    .long 0
high_size:
    .long 0
exec_sp:
    .long 0
image_check:
    .long 0
copy2:
    .long 0
image_seg:
    .word 0
old_seg:
    .word 0
// The XMS move: size, then source and destination, each a handle and an
// offset (handle 0: the offset is a real-mode segment:offset).
move:
move_size:
    .long 0
move_from_handle:
    .word 0
move_from:
    .long 0
move_to_handle:
    .word 0
move_to:
    .long 0

msg_room:
    .ascii "Cannot reload CORVEL: not enough memory\r\n"
msg_room_end:
msg_lost:
    .ascii "Cannot reload CORVEL: its swapped-out copy is lost\r\n"
msg_lost_end:

    .section .note.GNU-stack, "", @progbits
