// The x86 decoder of the disassembly: one instruction at a time, 16-bit or
// 32-bit code, in Intel syntax, with chosen operands written as symbols.
// The decoding library (Zydis) is a shared library, and modpeek is linked
// statically so that a run starts as fast as a C program: it is loaded with
// dlopen at the first instruction, and only a run that disassembles pays for
// it. A build without the library's headers has no decoder at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "output/line_buffer.hpp"

namespace modpeek {

// Where an instruction's fields lie: the displacement and up to two
// immediates (a far pointer's offset and segment are immediates 0 and 1),
// each as an offset in the instruction and a size in bytes (0: none).
struct operand_field {
    std::uint8_t offset = 0;
    std::uint8_t size = 0;
};
struct instruction_fields {
    operand_field displacement;
    operand_field immediate[2];
    // A near branch or call to a place of its own segment (a relative
    // operand): the place, at the instruction's operand size.
    bool relative_branch = false;
    std::uint64_t branch_target = 0;
};

// What an operand field is written as instead of its number: the field (by
// its place in the instruction) and the text.
struct symbolic_field {
    std::uint8_t offset = 0;
    std::uint8_t size = 0;
    std::string_view text;
};

// True when this build has a decoder and its library could be loaded; the
// first call loads it. decoder_failure() says why not.
bool decoder_ready();
std::string_view decoder_failure();

// Names the place that a relative branch goes to: the name, or an empty
// view where the place has none (the operand is then its address). The view
// stays valid until the next call.
struct branch_namer {
    std::string_view (*name)(void* context, std::uint64_t target) = nullptr;
    void* context = nullptr;
};

// Decodes the instruction at the start of `code` (at `address` of its
// segment) and appends its text to `text`; an operand whose field is one of
// `symbols` exactly is written as the symbol's text, and a relative branch's
// as the name that `namer` gives its target. Returns the instruction's
// length, and its fields in `fields`; 0 for bytes that do not decode
// (nothing is appended). A prefix that the instruction's text would not show
// (a segment override of a string instruction, an operand or address size
// that no operand shows, a prefix the instruction ignores) is written before
// it by NASM's name for it: `es lodsb`, `a32 loop`, `o32 nop`.
std::size_t decode_instruction(std::span<const std::uint8_t> code, bool use32, std::uint64_t address,
                               std::span<const symbolic_field> symbols, line_buffer& text,
                               instruction_fields& fields, branch_namer namer = {});

}  // namespace modpeek
