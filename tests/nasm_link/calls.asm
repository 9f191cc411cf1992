; A small-model program's module that calls into a C library (the corpus's
; CS.LIB): _puts and _strlen, and _printf through a far pointer's data; a
; name no library defines (_no_such_routine) stays unresolved.
; nasm -f obj calls.asm
        segment _TEXT public class=CODE use16
        extern  _puts, _strlen, _printf, _no_such_routine
        global  _main
_main:
        push    word message
        call    _strlen
        add     sp, 2
        push    word message
        call    _puts
        add     sp, 2
        push    word message
        call    _printf
        add     sp, 2
        call    _no_such_routine
        ret

        segment _DATA public class=DATA use16
message db      "hello", 0
