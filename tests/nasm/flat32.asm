; A 32-bit flat-model module as a C compiler's runtime would have it: 32-bit
; code, data, read-only data and an uninitialised tail in the FLAT group,
; relative calls to externals, 32-bit absolute offsets in code and in tables,
; communals, a far call through a 16:32 selector and offset, ..start, and a
; 128 KiB uninitialised buffer, which makes the 32-bit segment records.
        extern  _write, _exit, _environ
        global  _start32, _checksum, _table, _count

        common  _errno 4:near
        common  _heap_base 4

        segment _TEXT public class=CODE align=16 use32 flat
..start:
_start32:
        mov     esi, banner
        mov     ecx, banner_len
        call    _checksum
        mov     [_count], eax
        mov     [_errno], eax
        push    dword banner_len
        push    dword banner
        push    dword 1
        call    _write
        add     esp, 12
        mov     edx, [_environ]
        mov     ebx, [_table + 4*2]
        call    [jump_table + 4]
        call    0x0018:_checksum
        jmp     .leave
.leave:
        push    dword [_heap_base]
        call    _exit
        hlt

_checksum:
        xor     eax, eax
.next:
        movzx   edx, byte [esi]
        add     eax, edx
        inc     esi
        loop    .next
        ret

        segment _DATA public class=DATA align=16 use32 flat
_count      dd  0
_table      dd  10, 20, 30, 40
jump_table  dd  _start32, _checksum, _start32.leave
            dd  _table, _errno, _environ
            dw  1, 2, 3
            dq  0x0123_4567_89ab_cdef

        segment CONST public class=CONST align=4 use32 flat
banner      db  'sound objects', 10
banner_len  equ $ - banner
            align 4
crc_seed    dd  0xedb8_8320

        segment _BSS public class=BSS align=16 use32 flat
work        resb 0x20000
ring        resd 256
