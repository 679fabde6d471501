/* void call32_checked(struct call32 *c)  --  see call32.h (cdecl, i386). */
        .text
        .globl  call32_checked
        .type   call32_checked, @function
call32_checked:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    %eax, call32_current
        movl    %esp, 68(%eax)
        stmxcsr 72(%eax)
        fnstcw  76(%eax)
        ldmxcsr 20(%eax)
        fldcw   24(%eax)
        fnstsw  80(%eax)

        /* A 16-byte aligned spot well below our frame, moved by entry_mod:
         * the 16 bytes of arguments and return address keep that residue. */
        movl    %esp, %ecx
        subl    $256, %ecx
        andl    $-16, %ecx
        addl    16(%eax), %ecx
        movl    %ecx, %esp
        movl    %esp, 32(%eax)
        leal    -16(%ecx), %ecx
        movl    %ecx, 88(%eax)
        pushl   12(%eax)
        pushl   8(%eax)
        pushl   4(%eax)
        movl    (%eax), %edx
        movl    $0x1BADB0B1, %ebx
        movl    $0x2BADB0B2, %esi
        movl    $0x3BADB0B3, %edi
        movl    $0x4BADB0B4, %ebp
        cld
        call    *%edx

        movl    %esp, %ecx
        xchgl   %eax, call32_current    /* eax = c; the global keeps the result */
        movl    %ecx, 36(%eax)
        movl    %ebx, 40(%eax)
        movl    %esi, 44(%eax)
        movl    %edi, 48(%eax)
        movl    %ebp, 52(%eax)
        movl    call32_current, %ecx
        movl    %ecx, 28(%eax)
        stmxcsr 56(%eax)
        fnstcw  60(%eax)
        fnstsw  84(%eax)
        movl    68(%eax), %esp          /* our own stack back before any push */
        pushfl
        popl    64(%eax)
        ldmxcsr 72(%eax)
        fldcw   76(%eax)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   call32_checked, .-call32_checked

        .local  call32_current
        .comm   call32_current, 4, 4
        .section .note.GNU-stack,"",@progbits
