; A small-model 16-bit DOS program: code, initialised data, an uninitialised
; tail and a stack, the data segments in DGROUP, the entry point ..start (the
; MODEND start address), publics, externs (one declared relative to DGROUP),
; communals (near and far), near and far calls and a far jump to externals,
; references to segment bases and group-relative offsets, and data of every
; size from byte to ten-byte.
        extern  far_helper, far_exit, print_line
        extern  shared_count:wrt DGROUP
        global  main_loop, message, counter, table

        common  scratch 16:near
        common  far_buffer 512:far

        segment _TEXT public class=CODE align=16 use16
..start:
        mov     ax, DGROUP
        mov     ds, ax
        mov     ax, seg stack_top
        mov     ss, ax
        mov     sp, stack_top
main_loop:
        mov     dx, message
        mov     ah, 9
        int     21h
        call    print_line
        inc     word [counter]
        mov     bx, [shared_count]
        mov     si, table wrt DGROUP
        mov     ax, seg far_buffer
        mov     es, ax
        mov     byte [es:far_buffer], 1
        mov     word [scratch], bx
        call    far far_helper
        call    far local_far
        cmp     word [counter], 3
        jb      main_loop
        jmp     far far_exit

local_far:
        mov     cx, [es:far_buffer + 2]
        retf

        segment _DATA public class=DATA align=2 use16
message db      'sound', 13, 10, '$'
counter dw      0
table   dw      message, counter, main_loop
        dw      message wrt DGROUP, seg message
        dw      local_far, seg local_far
pi      dq      3.14159
ten     dt      10.0
mask    dd      0x8000_0001

        segment _BSS public class=BSS align=16 use16
inbuf   resb    128
words   resw    32

        segment STACK stack class=STACK align=16 use16
        resb    1024
stack_top:

        group   DGROUP _DATA _BSS
