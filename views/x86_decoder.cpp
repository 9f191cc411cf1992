#include "views/x86_decoder.hpp"

#ifdef MODPEEK_ZYDIS_SONAME
#include <Zydis/Zydis.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>
#endif

namespace modpeek {

#ifndef MODPEEK_ZYDIS_SONAME

bool decoder_ready() { return false; }
std::string_view decoder_failure() { return "modpeek was built without a disassembler"; }
std::size_t decode_instruction(std::span<const std::uint8_t>, bool, std::uint64_t, std::span<const symbolic_field>,
                               line_buffer&, instruction_fields&, branch_namer) {
    return 0;
}

#else

namespace {

// The library's functions that the decoder calls, found by dlsym once the
// library is loaded. (Debian's library holds its base library, Zycore,
// inside and exports none of it: a symbol's text is appended to the
// formatter's string by hand, below.)
struct zydis_functions {
    decltype(&ZydisDecoderInit) decoder_init = nullptr;
    decltype(&ZydisDecoderDecodeInstruction) decode = nullptr;
    decltype(&ZydisDecoderDecodeOperands) decode_operands = nullptr;
    decltype(&ZydisFormatterInit) formatter_init = nullptr;
    decltype(&ZydisFormatterSetHook) set_hook = nullptr;
    decltype(&ZydisFormatterSetProperty) set_property = nullptr;
    decltype(&ZydisFormatterFormatInstruction) format_instruction = nullptr;
    decltype(&ZydisFormatterBufferAppend) buffer_append = nullptr;
    decltype(&ZydisFormatterBufferGetString) buffer_get_string = nullptr;
};

// The decoder's state, set up by the first decoder_ready(): whether it was
// tried and worked, why not, the functions, a decoder for each code size and
// the formatter with the hooks below, and the formatter's own functions that
// the hooks fall back on.
struct decoder_state {
    bool tried = false;
    bool ready = false;
    std::string_view failure;
    zydis_functions z;
    ZydisDecoder decoder16;
    ZydisDecoder decoder32;
    ZydisFormatter formatter;
    ZydisFormatterFunc format_immediate = nullptr;
    ZydisFormatterFunc format_pointer = nullptr;
    ZydisFormatterFunc print_displacement = nullptr;
    ZydisFormatterFunc print_absolute = nullptr;
    // The symbols with a branch's name added, and with a displacement of 0
    // written.
    std::vector<symbolic_field> named;
    std::array<symbolic_field, 9> with_zero;
};

constexpr std::size_t longest_instruction_bytes = 15;
decoder_state state;

template <class F>
bool find_function(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

// The symbol written for the field at `offset` of `bits` bits, or nullptr.
const symbolic_field* symbol_for(const ZydisFormatterContext* context, unsigned offset, unsigned bits) {
    const auto* symbols = static_cast<const std::span<const symbolic_field>*>(context->user_data);
    if (symbols == nullptr || bits == 0) return nullptr;
    for (const symbolic_field& s : *symbols) {
        if (s.offset == offset && unsigned{s.size} * 8u == bits) return &s;
    }
    return nullptr;
}

// Appends `text` as a symbol token. The formatter's string has a fixed
// capacity (the caller's buffer) and counts its terminating NUL in its size.
ZyanStatus append_text(ZydisFormatterBuffer* buffer, std::string_view text) {
    ZYAN_CHECK(state.z.buffer_append(buffer, ZYDIS_TOKEN_SYMBOL));
    ZyanString* string = nullptr;
    ZYAN_CHECK(state.z.buffer_get_string(buffer, &string));
    ZyanVector& v = string->vector;
    if (v.size == 0 || v.element_size != 1 || v.size + text.size() > v.capacity)
        return ZYAN_STATUS_INSUFFICIENT_BUFFER_SIZE;
    char* data = static_cast<char*>(v.data);
    std::memcpy(data + v.size - 1, text.data(), text.size());
    v.size += text.size();
    data[v.size - 1] = '\0';
    return ZYAN_STATUS_SUCCESS;
}

// The number of immediate operands before the one being formatted: its
// field is that raw immediate of the instruction.
unsigned immediate_number(const ZydisFormatterContext* context) {
    unsigned k = 0;
    for (const ZydisDecodedOperand* o = context->operands; o != context->operand; ++o) {
        if (o->type == ZYDIS_OPERAND_TYPE_IMMEDIATE) ++k;
    }
    return k;
}

ZyanStatus format_immediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                            ZydisFormatterContext* context) {
    const unsigned k = immediate_number(context);
    if (k < 2) {
        const auto& raw = context->instruction->raw.imm[k];
        if (const symbolic_field* s = symbol_for(context, raw.offset, raw.size)) return append_text(buffer, s->text);
    }
    return state.format_immediate(formatter, buffer, context);
}

// A far pointer: written whole as a symbol, or its segment and offset each
// as a symbol or in hex.
ZyanStatus format_pointer(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                          ZydisFormatterContext* context) {
    const auto& offset = context->instruction->raw.imm[0];
    const auto& segment = context->instruction->raw.imm[1];
    if (const symbolic_field* s = symbol_for(context, offset.offset, offset.size + segment.size))
        return append_text(buffer, s->text);
    const symbolic_field* s_segment = symbol_for(context, segment.offset, segment.size);
    const symbolic_field* s_offset = symbol_for(context, offset.offset, offset.size);
    if (s_segment == nullptr && s_offset == nullptr) return state.format_pointer(formatter, buffer, context);
    line_buffer text;
    auto hex = [&](std::uint64_t value, unsigned bits) {
        text += "0x";
        for (int shift = static_cast<int>(bits) - 4; shift >= 0; shift -= 4)
            text.push_back("0123456789ABCDEF"[(value >> static_cast<unsigned>(shift)) & 0xFu]);
    };
    if (s_segment != nullptr) {
        text += s_segment->text;
    } else {
        hex(context->operand->ptr.segment, 16);
    }
    text += ':';
    if (s_offset != nullptr) {
        text += s_offset->text;
    } else {
        hex(context->operand->ptr.offset, offset.size);
    }
    return append_text(buffer, text.view());
}

ZyanStatus print_displacement(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                              ZydisFormatterContext* context) {
    if (context->operand->type == ZYDIS_OPERAND_TYPE_MEMORY) {
        const auto& raw = context->instruction->raw.disp;
        if (const symbolic_field* s = symbol_for(context, raw.offset, raw.size)) {
            line_buffer text;
            text += '+';
            text += s->text;
            return append_text(buffer, text.view());
        }
    }
    return state.print_displacement(formatter, buffer, context);
}

ZyanStatus print_absolute(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                          ZydisFormatterContext* context) {
    if (context->operand->type == ZYDIS_OPERAND_TYPE_MEMORY) {
        const auto& raw = context->instruction->raw.disp;
        if (const symbolic_field* s = symbol_for(context, raw.offset, raw.size)) return append_text(buffer, s->text);
        // An address of its own (no register): at the instruction's address
        // size, which a 67 prefix makes 32-bit in 16-bit code (the library
        // would cut it to the code's 16 bits).
        const ZydisDecodedOperand& o = *context->operand;
        if (o.mem.base == ZYDIS_REGISTER_NONE && o.mem.index == ZYDIS_REGISTER_NONE && raw.size != 0) {
            // NASM's "dword" or "word" says an address size other than the
            // code's.
            const bool wide = context->instruction->address_width == 32;
            const bool other = wide != (context->instruction->machine_mode == ZYDIS_MACHINE_MODE_LEGACY_32);
            line_buffer hex;
            if (other) hex += wide ? "dword " : "word ";
            hex += "0x";
            const unsigned digits = wide ? 8 : 4;
            const auto value = static_cast<std::uint64_t>(o.mem.disp.value);
            for (unsigned k = 0; k < digits; ++k) hex.push_back("0123456789ABCDEF"[(value >> (4 * (digits - 1 - k))) & 0xFu]);
            return append_text(buffer, hex.view());
        }
    }
    return state.print_absolute(formatter, buffer, context);
}

template <class F>
bool hook(ZydisFormatterFunction type, F ours, ZydisFormatterFunc& theirs) {
    const void* f = reinterpret_cast<const void*>(ours);
    if (!ZYAN_SUCCESS(state.z.set_hook(&state.formatter, type, &f))) return false;
    // The library hands the function back as a pointer to const data.
    theirs = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(f));
    return true;
}

bool set_up() {
    void* library = dlopen(MODPEEK_ZYDIS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        state.failure = "the disassembler's library " MODPEEK_ZYDIS_SONAME " could not be loaded";
        return false;
    }
    zydis_functions& z = state.z;
    const bool found = find_function(library, "ZydisDecoderInit", z.decoder_init) &&
                       find_function(library, "ZydisDecoderDecodeInstruction", z.decode) &&
                       find_function(library, "ZydisDecoderDecodeOperands", z.decode_operands) &&
                       find_function(library, "ZydisFormatterInit", z.formatter_init) &&
                       find_function(library, "ZydisFormatterSetHook", z.set_hook) &&
                       find_function(library, "ZydisFormatterSetProperty", z.set_property) &&
                       find_function(library, "ZydisFormatterFormatInstruction", z.format_instruction) &&
                       find_function(library, "ZydisFormatterBufferAppend", z.buffer_append) &&
                       find_function(library, "ZydisFormatterBufferGetString", z.buffer_get_string);
    if (!found ||
        !ZYAN_SUCCESS(z.decoder_init(&state.decoder16, ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16)) ||
        !ZYAN_SUCCESS(z.decoder_init(&state.decoder32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)) ||
        !ZYAN_SUCCESS(z.formatter_init(&state.formatter, ZYDIS_FORMATTER_STYLE_INTEL)) ||
        // Every memory operand says its size ("word ptr"), as objdump's do.
        !ZYAN_SUCCESS(z.set_property(&state.formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE)) ||
        !hook(ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_IMM, &format_immediate, state.format_immediate) ||
        !hook(ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_PTR, &format_pointer, state.format_pointer) ||
        !hook(ZYDIS_FORMATTER_FUNC_PRINT_DISP, &print_displacement, state.print_displacement) ||
        !hook(ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, &print_absolute, state.print_absolute)) {
        state.failure = "the disassembler's library " MODPEEK_ZYDIS_SONAME " lacks a function modpeek needs";
        return false;
    }
    return true;
}

}  // namespace

bool decoder_ready() {
    if (!state.tried) {
        state.tried = true;
        state.ready = set_up();
    }
    return state.ready;
}

std::string_view decoder_failure() { return state.failure; }

namespace {

// Decodes the instruction at the start of `code` with the operands that the
// text shows; false where it does not decode.
bool decode_one(std::span<const std::uint8_t> code, bool use32, ZydisDecodedInstruction& instruction,
                ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT]) {
    const ZydisDecoder* decoder = use32 ? &state.decoder32 : &state.decoder16;
    ZydisDecoderContext context;
    return ZYAN_SUCCESS(state.z.decode(decoder, &context, code.data(), code.size(), &instruction)) &&
           ZYAN_SUCCESS(state.z.decode_operands(decoder, &context, &instruction, operands,
                                                instruction.operand_count_visible));
}

// Formats the decoded instruction (at `address` of its segment) into
// `buffer`; false where the formatter fails.
bool format_decoded(const ZydisDecodedInstruction& instruction, ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT],
                    std::uint64_t address, std::span<const symbolic_field> symbols, char (&buffer)[256]) {
    // A displacement of 0 is left out of a memory operand's text: one that
    // a symbol replaces must be written, so it is made non-zero here (the
    // symbol's text stands in its place).
    // A displacement of 0 that the bytes hold is written too (+0x00), so
    // that the text says the instruction's length.
    const auto& disp = instruction.raw.disp;
    std::array<symbolic_field, 9>& with_zero = state.with_zero;
    std::span<const symbolic_field> given = symbols;
    for (unsigned k = 0; k < instruction.operand_count_visible; ++k) {
        ZydisDecodedOperand& o = operands[k];
        if (o.type != ZYDIS_OPERAND_TYPE_MEMORY || o.mem.disp.value != 0 || disp.size == 0) continue;
        bool named = false;
        for (const symbolic_field& f : symbols) {
            if (f.offset == disp.offset && unsigned{f.size} * 8u == disp.size) named = true;
        }
        o.mem.disp.value = 1;
        if (!named && o.mem.base != ZYDIS_REGISTER_NONE && symbols.size() < std::size(with_zero)) {
            std::copy(symbols.begin(), symbols.end(), with_zero.begin());
            with_zero[symbols.size()] = {disp.offset, static_cast<std::uint8_t>(disp.size / 8), "0x00"};
            given = std::span<const symbolic_field>(with_zero.data(), symbols.size() + 1);
        } else if (!named) {
            o.mem.disp.value = 0;
        }
    }
    return ZYAN_SUCCESS(state.z.format_instruction(&state.formatter, &instruction, operands,
                                                   instruction.operand_count_visible, buffer, sizeof buffer, address,
                                                   &given));
}

// Decodes and formats the instruction at the start of `code` into `buffer`;
// returns its length (0: it does not decode).
std::size_t format_one(std::span<const std::uint8_t> code, bool use32, std::uint64_t address,
                       std::span<const symbolic_field> symbols, char (&buffer)[256],
                       ZydisDecodedInstruction& instruction) {
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!decode_one(code, use32, instruction, operands) ||
        !format_decoded(instruction, operands, address, symbols, buffer))
        return 0;
    return instruction.length;
}

// NASM's name for a legacy prefix, in code of the given size.
std::string_view prefix_name(std::uint8_t value, bool use32) {
    switch (value) {
        case 0x26: return "es";
        case 0x2E: return "cs";
        case 0x36: return "ss";
        case 0x3E: return "ds";
        case 0x64: return "fs";
        case 0x65: return "gs";
        case 0x66: return use32 ? "o16" : "o32";
        case 0x67: return use32 ? "a16" : "a32";
        case 0xF0: return "lock";
        case 0xF2: return "repne";
        case 0xF3: return "rep";
        default: return {};
    }
}

// Appends the formatter's Intel text in NASM's syntax: sizes without
// "ptr" (tword, oword; none on a far pointer in memory, and none where NASM
// takes the size from the instruction, as les or lgdt), the segment inside
// the brackets ([es:bx]), no "*1" scale, retf for "ret far", a far pointer
// as SEGMENT:OFFSET alone, and NASM's names for the 8087's FNDISI, FNENI and
// the 287's FSETPM.
void append_nasm(line_buffer& text, std::string_view z) {
    // Most instructions have nothing to change: none of " ptr ", '*', ":["
    // or "far" is in them, read in one pass, and they begin with neither f
    // nor n.
    bool plain = z[0] != 'f' && z[0] != 'n';
    for (std::size_t k = 0; plain && k < z.size(); ++k) {
        switch (z[k]) {
            case '*': plain = false; break;
            case ':': plain = z.substr(k, 2) != ":["; break;
            case ' ': plain = z.substr(k, 5) != " ptr "; break;
            case 'f': plain = z.substr(k, 3) != "far"; break;
            default: break;
        }
    }
    if (plain) {
        text += z;
        return;
    }
    const std::string_view mnemonic = z.substr(0, z.find(' '));
    struct renamed {
        std::string_view from, to;
    };
    static constexpr renamed names[] = {{"ret far", "retf"},
                                        {"fdisi8087_nop", "fndisi"},
                                        {"feni8087_nop", "fneni"},
                                        {"fsetpm287_nop", "fsetpm"},
                                        // 3E, the DS override, which marks an
                                        // indirect branch for CET: NASM's ds.
                                        {"notrack ", "ds "}};
    for (const renamed& r : names) {
        if (z.starts_with(r.from)) {
            text += r.to;
            z.remove_prefix(r.from.size());
            break;
        }
    }
    static constexpr std::string_view sizeless[] = {"les", "lds", "lss", "lfs", "lgs", "bound",
                                                    "lgdt", "sgdt", "lidt", "sidt", "invlpg"};
    // NASM takes the size of an MMX or SSE operand in memory from the
    // instruction too.
    // (Found at the first size that the text has.)
    int dropped = -1;
    auto drop_size = [&] {
        if (dropped < 0) {
            dropped = std::find(std::begin(sizeless), std::end(sizeless), mnemonic) != std::end(sizeless) ||
                              z.find(" mm") != std::string_view::npos || z.find("xmm") != std::string_view::npos
                          ? 1
                          : 0;
        }
        return dropped == 1;
    };
    static constexpr renamed sizes[] = {{"byte ptr ", "byte "},       {"word ptr ", "word "},
                                        {"dword ptr ", "dword "},     {"qword ptr ", "qword "},
                                        {"mmword ptr ", "qword "},    {"tbyte ptr ", "tword "},
                                        {"xmmword ptr ", "oword "},   {"ymmword ptr ", "yword "},
                                        {"zmmword ptr ", "zword "},   {"fword ptr ", ""}};
    static constexpr std::string_view segments[] = {"es:[", "cs:[", "ss:[", "ds:[", "fs:[", "gs:["};
    // The text is copied in runs between the places where something
    // changes: a word that begins with a size, a segment or "far", and "*1".
    auto may_change = [](char c) {
        switch (c) {
            case 'b': case 'w': case 'd': case 'q': case 'm': case 't': case 'x':
            case 'y': case 'z': case 'f': case 'e': case 'c': case 's': case 'g':
                return true;
            default:
                return false;
        }
    };
    std::size_t k = 0;
    std::size_t copied = 0;  // z[copied, k) is still to be appended
    auto pass_over = [&](std::size_t n) {
        text.append(z.data() + copied, k - copied);
        k += n;
        copied = k;
    };
    while (k < z.size()) {
        const std::string_view rest = z.substr(k);
        const bool boundary = k == 0 || z[k - 1] == ' ' || z[k - 1] == ',';
        bool done = false;
        if (boundary && may_change(z[k])) {
            for (const renamed& r : sizes) {
                if (rest.starts_with(r.from)) {
                    pass_over(r.from.size());
                    if (!drop_size()) text += r.to;
                    done = true;
                    break;
                }
            }
            for (std::size_t g = 0; !done && g < std::size(segments); ++g) {
                if (rest.starts_with(segments[g])) {
                    pass_over(4);
                    text += '[';
                    text += rest.substr(0, 3);
                    done = true;
                }
            }
            // A far pointer: "far 0x1234:0x5678" is written "0x1234:0x5678";
            // a far pointer in memory is "far [...]" (NASM reads "far dword"
            // as a 16:32 pointer).
            if (!done && rest.starts_with("far 0x") && rest.find(':') != std::string_view::npos) {
                pass_over(4);
                done = true;
            }
            if (!done && rest.starts_with("far ")) {
                pass_over(4);
                text += "far ";
                for (const std::string_view size : {"dword ptr ", "word ptr ", "fword ptr "}) {
                    if (z.substr(k).starts_with(size)) pass_over(size.size());
                }
                done = true;
            }
        }
        if (done) continue;
        if (z[k] == '*' && rest.starts_with("*1") && rest.size() > 2 &&
            (rest[2] == '+' || rest[2] == '-' || rest[2] == ']')) {
            pass_over(2);
            continue;
        }
        ++k;
    }
    text.append(z.data() + copied, k - copied);
}

// Whether the decoded instruction is one that an assembler writes.
bool writable(const ZydisDecodedInstruction& instruction) {
    // More than one segment override, or both repeat prefixes, is nothing
    // that an assembler writes (NASM refuses it): such bytes are taken for
    // data.
    unsigned overrides = 0;
    unsigned repeats = 0;
    for (std::size_t p = 0; p < instruction.raw.prefix_count; ++p) {
        const std::uint8_t v = instruction.raw.prefixes[p].value;
        if (v == 0x26 || v == 0x2E || v == 0x36 || v == 0x3E || v == 0x64 || v == 0x65) ++overrides;
        if (v == 0xF2 || v == 0xF3) ++repeats;
    }
    if (overrides > 1 || repeats > 1) return false;
    // Nor are BSWAP of a 16-bit register (undefined) and the 8087's
    // undocumented alias of FSTP, which NASM has no name for.
    if ((instruction.mnemonic == ZYDIS_MNEMONIC_BSWAP && instruction.operand_width == 16) ||
        instruction.mnemonic == ZYDIS_MNEMONIC_FSTPNCE)
        return false;
    return true;
}

void set_fields(const ZydisDecodedInstruction& instruction, instruction_fields& fields) {
    fields.displacement = {instruction.raw.disp.offset, static_cast<std::uint8_t>(instruction.raw.disp.size / 8)};
    for (unsigned k = 0; k < 2; ++k) {
        fields.immediate[k] = {instruction.raw.imm[k].offset, static_cast<std::uint8_t>(instruction.raw.imm[k].size / 8)};
    }
}

}  // namespace

std::size_t decode_instruction(std::span<const std::uint8_t> code, bool use32, std::uint64_t address,
                               std::span<const symbolic_field> given_symbols, line_buffer& text,
                               instruction_fields& fields, branch_namer namer) {
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!decode_one(code, use32, instruction, operands) || !writable(instruction)) return 0;
    set_fields(instruction, fields);
    fields.relative_branch = false;
    if ((instruction.attributes & ZYDIS_ATTRIB_IS_RELATIVE) && instruction.raw.imm[0].is_relative) {
        const std::uint64_t mask = instruction.operand_width == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        fields.relative_branch = true;
        fields.branch_target =
            (address + instruction.length + static_cast<std::uint64_t>(instruction.raw.imm[0].value.s)) & mask;
    }
    // A branch to a place that has a name is written by it: the name is one
    // more symbol, on the branch's immediate.
    std::span<const symbolic_field> symbols = given_symbols;
    if (fields.relative_branch && namer.name != nullptr) {
        const std::string_view name = namer.name(namer.context, fields.branch_target);
        if (!name.empty()) {
            std::vector<symbolic_field>& named = state.named;
            named.assign(given_symbols.begin(), given_symbols.end());
            named.push_back({fields.immediate[0].offset, fields.immediate[0].size, name});
            symbols = named;
        }
    }
    char buffer[256];
    if (!format_decoded(instruction, operands, address, symbols, buffer)) return 0;
    const std::size_t length = instruction.length;
    // A prefix whose removal leaves the text as it was (the instruction one
    // byte shorter, ending where it ended) is one that the text does not
    // show: it is written before the instruction. (The library calls every
    // operand- and address-size prefix effective, whether an operand shows
    // it or not, so the test is on the text.)
    if (instruction.raw.prefix_count != 0) {
        std::uint8_t stripped[longest_instruction_bytes];
        symbolic_field moved[8];
        const std::size_t n_moved = std::min<std::size_t>(symbols.size(), 8);
        for (std::size_t p = 0; p < instruction.raw.prefix_count && p < length; ++p) {
            if (instruction.raw.prefixes[p].type == ZYDIS_PREFIX_TYPE_MANDATORY) continue;
            const std::string_view name = prefix_name(instruction.raw.prefixes[p].value, use32);
            if (name.empty()) continue;
            std::size_t n = 0;
            for (std::size_t k = 0; k < length; ++k) {
                if (k != p) stripped[n++] = code[k];
            }
            for (std::size_t k = 0; k < n_moved; ++k) {
                moved[k] = symbols[k];
                if (moved[k].offset > p) --moved[k].offset;
            }
            ZydisDecodedInstruction other;
            char other_text[256];
            const std::size_t other_length = format_one(std::span<const std::uint8_t>(stripped, n), use32, address + 1,
                                                        std::span<const symbolic_field>(moved, n_moved), other_text,
                                                        other);
            if (other_length + 1 == length && std::strcmp(other_text, buffer) == 0) {
                text += name;
                text += ' ';
            }
        }
    }
    // A push of an immediate at the other operand size says its size.
    const std::string_view formatted(buffer);
    const unsigned mode_width = use32 ? 32u : 16u;
    if (instruction.mnemonic == ZYDIS_MNEMONIC_PUSH && instruction.operand_width != mode_width &&
        formatted.starts_with("push 0x")) {
        text += instruction.operand_width == 32 ? "push dword " : "push word ";
        append_nasm(text, formatted.substr(5));
        return length;
    }
    // In 32-bit code, the 16-bit forms that NASM names by their size.
    if (use32 && instruction.operand_width == 16) {
        static constexpr std::string_view sized[] = {"pushf", "popf", "pusha", "popa", "iret"};
        for (const std::string_view m : sized) {
            if (formatted == m) {
                text += m;
                text += 'w';
                return length;
            }
        }
    }
    append_nasm(text, formatted);
    return length;
}

#endif

}  // namespace modpeek
