; 32-bit flat code for the disassembly's checks: a switch through a jump
; table indexed by SIB addressing, relative calls to externals, table reads
; with base, index and scale, a displacement into a group's data, and bytes
; of every immediate size.
        extern  _puts, _abort
        global  _dispatch, _sum, _cases

        segment _TEXT public class=CODE align=16 use32 flat
_dispatch:
        mov     eax, [esp + 4]
        cmp     eax, 3
        ja      .default
        jmp     [_cases + eax*4]
.zero:
        push    dword text_zero
        call    _puts
        add     esp, 4
        ret
.one:
        lea     esi, [_values + ebx*2 + 6]
        mov     ecx, [_values + 8]
        movzx   eax, word [esi + ecx*2]
        ret
.default:
        call    _abort
        ret

_sum:
        xor     eax, eax
        mov     ecx, 4
.next:
        add     eax, [_values + ecx*4 - 4]
        loop    .next
        mov     byte [_flag], 1
        mov     word [_values], 0x1234
        mov     dword [_values + 4], 0x12345678
        imul    eax, eax, 100
        ret

        segment _DATA public class=DATA align=4 use32 flat
_cases  dd      _dispatch.zero, _dispatch.one, _dispatch.default, _dispatch.default
_values dd      1, 2, 3, 4
_flag   db      0

        segment CONST public class=CONST align=4 use32 flat
text_zero db    'zero', 0
