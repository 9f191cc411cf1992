; A real-mode start-up stub with its protected-mode body, with no group:
; 16-bit and 32-bit code and data segments, offsets relative to a named
; segment (wrt), segment bases, a far jump from 16-bit code into 32-bit code
; (a 16:32 address) and back, far calls to externals from both, a 32-bit
; offset in 16-bit code (a dword offset in NASM's 16-bit FIXUPP), 16-bit and
; 32-bit offsets in data, and uninitialised tails.
        extern  rm_print, pm_service
        global  rm_start, pm_main, pm_stack_top

        segment RMCODE public class=CODE align=16 use16
rm_start:
        mov     ax, RMDATA
        mov     ds, ax
        mov     ax, seg pm_vars
        mov     es, ax
        mov     dx, hello wrt RMDATA
        call    far rm_print
        mov     bx, [es:pm_count wrt PMDATA]
        mov     eax, pm_vars wrt PMDATA
        mov     si, rm_back wrt RMCODE
        jmp     dword PMCODE:pm_main
rm_back:
        mov     ax, 4c00h
        int     21h

        segment PMCODE public class=CODE align=16 use32
pm_main:
        mov     eax, [pm_count]
        mov     esp, pm_stack_top
        lea     edi, [pm_vars + 8]
        call    far pm_service
        call    pm_near
        jmp     word far rm_back
pm_near:
        mov     ecx, [pm_vars wrt PMDATA]
        ret

        segment RMDATA public class=DATA align=2 use16
hello   db      'stub', 13, 10, '$'
rm_vec  dw      rm_start, seg rm_start
        dw      rm_back wrt RMCODE
        dw      pm_main wrt PMCODE
rm_buf  resb    64

        segment PMDATA public class=DATA align=4 use32
pm_count dd     0
pm_vars dd      pm_main, pm_near, pm_count
        dd      pm_vars wrt PMDATA
        dw      seg pm_main
        dw      rm_start, seg rm_start
pm_big  resd    64

        segment PMSTACK stack class=STACK align=16 use32
        resb    2048
pm_stack_top:
