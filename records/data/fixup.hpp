// Fix-ups as values. A FIXUPP's subrecords (threads and fix-ups) and the start
// address of MODEND are read once, into the values below, by the functions of
// this header alone; the listing renders them, and --check and the other
// consumers read them. The module's fix-up state (the threads defined so far
// and the data record that fix-ups apply to) is kept here too, so that a
// fix-up can be resolved: its thread applied, its place in the data record and
// in the segment found.
#pragma once

#include <array>
#include <cstdint>

#include "input/cursor.hpp"
#include "records/data/location_types.hpp"

namespace modpeek {

// Bytes that a location of each 4-bit location type changes; 0 for the types
// that the format does not define. (16-bit records use only the low 3 bits.)
inline constexpr std::array<std::uint8_t, 16> location_sizes = location_type_sizes();

// The fix data byte and the fields that follow it: F (bit 7), Frame (bits
// 6-4), T (bit 3), P (bit 2), Targt (bits 1-0), then the frame datum, the
// target datum and the displacement, as far as the methods have them.
struct fix_data_value {
    std::uint8_t byte = 0;
    bool has_target = true;           // false after frame method F7: nothing follows it
    bool has_displacement = false;
    std::uint16_t frame_datum = 0;    // F0-F2: an index; F3: a frame number; else 0
    std::uint32_t target_datum = 0;   // T0-T2, T4-T6: an index; T3, T7: a frame number
    std::uint32_t displacement = 0;   // 0 where there is none
    bool frame_by_thread() const { return (byte & 0x80) != 0; }
    unsigned frame() const { return (byte >> 4) & 7u; }  // frame method F0-F7, or frame thread number
    bool target_by_thread() const { return (byte & 0x08) != 0; }
    bool no_displacement() const { return (byte & 0x04) != 0; }  // P
    unsigned targt() const { return byte & 3u; }  // low 2 bits of the target method, or target thread number
    // The target method T0-T7 of an explicit target (P bit and Targt).
    unsigned target_method() const { return byte & 7u; }
};

// One subrecord of a FIXUPP: a thread or a fix-up.
struct fixup_subrecord {
    image_pos offset = 0;  // its first byte in the file
    bool is_thread = false;
    // A thread: its first byte (D, method, thread number) and datum.
    std::uint8_t thread_byte = 0;
    std::uint16_t thread_datum = 0;
    bool frame_thread() const { return (thread_byte & 0x40) != 0; }
    unsigned thread_method() const { return (thread_byte >> 2) & 7u; }
    unsigned thread_number() const { return thread_byte & 3u; }
    // A fix-up: its two Locat bytes (M, the location type and the 10-bit
    // offset in the data record), then its fix data.
    std::uint8_t locat_high = 0;
    std::uint8_t locat_low = 0;
    fix_data_value fix;
    bool segment_relative() const { return (locat_high & 0x40) != 0; }
    // The location type as the record's form reads it: 3 bits in FIXUPP, 4 in
    // FIXU32.
    unsigned location_type(bool is_32bit) const { return (locat_high >> 2) & (is_32bit ? 0xFu : 0x7u); }
    // The location type as a linker reads it: the field's four bits in both
    // forms, so that a 32-bit kind (a dword offset, which NASM writes for
    // `mov eax, sym` in 16-bit code) is 32-bit in a FIXUPP too.
    unsigned linker_location_type() const { return (locat_high >> 2) & 0xFu; }
    unsigned location() const { return ((locat_high & 3u) << 8) | locat_low; }
};


// The threads of the module defined so far: by thread number, whether it is
// defined, its method and its datum.
struct thread_definition {
    bool defined = false;
    unsigned method = 0;        // a frame thread's F0-F7; a target thread's two low bits
    std::uint16_t datum = 0;
};
struct fixup_threads {
    std::array<thread_definition, 4> frame{};
    std::array<thread_definition, 4> target{};
};

// The module's fix-up state: its threads, and the data record that its
// fix-ups apply to (LEDATA, LIDATA or COMDAT: segment index, or 0 for a
// COMDAT, offset and data). Set by the data records and the thread subrecords;
// reset with each module.
struct fixup_state {
    fixup_threads threads;
    std::uint16_t data_segment = 0;
    std::uint32_t data_offset = 0;
    // The data record's data: where it stands in the file and its size (for
    // iterated data, its blocks, which the iterated-data tree holds).
    image_pos data_at = 0;
    std::uint32_t data_size = 0;
    bool data_iterated = false;
};
inline fixup_state module_fixups;


// A fix-up resolved: its threads applied (a method of -1 names a thread not
// yet defined), its location's place in the data record and in the segment.
struct resolved_fixup {
    int frame_method = -1;
    std::uint16_t frame_datum = 0;
    int target_method = -1;              // T0-T7, with the P bit
    std::uint32_t target_datum = 0;
    std::uint32_t displacement = 0;
    unsigned location_type = 0;
    unsigned location_size = 0;          // bytes it changes, 0 for an undefined type
    std::uint32_t place_in_record = 0;   // offset in the data record's data
    std::uint64_t place_in_segment = 0;  // the data record's offset plus that
    std::uint16_t data_segment = 0;
};


// The readers and the resolver are inline: fix-ups are much of a large
// module, and quiet mode reads them without building a line.

// Where the readers take a subrecord's fields from: at the cursor, each field
// bounded by the body (bytes past it read as 0, as every field of the
// format's records); or in place, for a subrecord whose longest form lies
// wholly inside the body (nearly all: a FIXUPP's subrecords stand end to end
// in a body of up to 1024 bytes), with no test per field.
struct cursor_fields {
    static std::uint8_t byte() { return read_byte(); }
    static std::uint16_t word() { return read_word(); }
    static std::uint32_t dword() { return read_dword(); }
    static std::uint16_t index() { return read_index(); }
};
struct in_place_fields {
    const std::uint8_t* at;
    std::uint8_t byte() { return *at++; }
    std::uint16_t word() {
        const auto value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
        return value;
    }
    std::uint32_t dword() {
        const std::uint32_t value = std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) |
                                    (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
        at += 4;
        return value;
    }
    std::uint16_t index() {
        const std::uint8_t first = *at++;
        if (!index_is_two_bytes(first)) return first;
        return index_value(first, *at++);
    }
};

// The longest subrecord: Locat (2 bytes), the fix data byte, a frame index
// (2), a target datum and a displacement as wide as a 32-bit offset (4 each).
inline constexpr image_pos longest_fixup_subrecord = 13;

// Reads the fix data byte and the fields that follow it from `in`
// (`is_32bit`: the record's form, which widens frame numbers and
// displacements).
template <class Fields>
inline void read_fix_data_from(Fields& in, fix_data_value& f, bool is_32bit) {
    const auto offset_field = [&in, is_32bit]() -> std::uint32_t { return is_32bit ? in.dword() : in.word(); };
    f.byte = in.byte();
    if (!f.frame_by_thread()) {
        switch (f.frame()) {
            case 0:  // a segment, a group, an external
            case 1:
            case 2:
                f.frame_datum = in.index();
                break;
            case 3:  // an explicit frame number
                f.frame_datum = in.word();
                break;
            case 7:  // no frame and no target: nothing more is read
                f.has_target = false;
                return;
            default:  // F4, F5, F6 have no datum
                break;
        }
    }
    if (f.target_by_thread()) {
        if (!f.no_displacement()) {
            f.displacement = offset_field();
            f.has_displacement = true;
        }
        return;
    }
    const unsigned method = f.target_method();
    if (method == 3) {
        f.target_datum = offset_field();  // an explicit frame number, as wide as a displacement
    } else if (method == 7) {
        f.target_datum = in.word();
    } else {
        f.target_datum = in.index();
    }
    if (method < 3) {
        f.displacement = offset_field();
        f.has_displacement = true;
    }
}

// The fix data at the cursor (MODEND's start address).
inline void read_fix_data(fix_data_value& f, bool is_32bit) {
    cursor_fields in;
    read_fix_data_from(in, f, is_32bit);
}

// Reads a subrecord from `in` into `s`.
template <class Fields>
inline void read_fixup_subrecord_from(Fields& in, fixup_subrecord& s, bool is_32bit) {
    const std::uint8_t first = in.byte();
    if ((first & 0x80) != 0) {
        s.locat_high = first;
        s.locat_low = in.byte();
        read_fix_data_from(in, s.fix, is_32bit);
        return;
    }
    s.is_thread = true;
    s.thread_byte = first;
    const bool frame = (first & 0x40) != 0;
    const unsigned method = (first >> 2) & 7u;
    // Methods 0 to 2 name a segment, group or external; the target methods 4
    // to 6 are invalid but still carry their index; method 3 a frame number.
    if (method == 3) {
        s.thread_datum = in.word();
    } else if ((frame && method < 3) || (!frame && method < 7)) {
        s.thread_datum = in.index();
    }
}

// Reads the subrecord at the cursor.
inline fixup_subrecord read_fixup_subrecord(bool is_32bit) {
    fixup_subrecord s;
    const image_pos at = cursor.pos;
    s.offset = at;
    if (at < cursor.end && cursor.end - at >= longest_fixup_subrecord) {
        in_place_fields in{file_image.data() + at};
        read_fixup_subrecord_from(in, s, is_32bit);
        cursor.pos = at + static_cast<image_pos>(in.at - (file_image.data() + at));
    } else {
        cursor_fields in;
        read_fixup_subrecord_from(in, s, is_32bit);
    }
    return s;
}

// Records a thread subrecord in `threads`.
inline void define_thread(fixup_threads& threads, const fixup_subrecord& thread) {
    thread_definition& d = thread.frame_thread() ? threads.frame[thread.thread_number()]
                                                 : threads.target[thread.thread_number()];
    d.defined = true;
    // Only the two low bits of a target thread's method count: the P bit of
    // each fix-up that names the thread gives the third.
    d.method = thread.frame_thread() ? thread.thread_method() : thread.thread_method() & 3u;
    d.datum = thread.thread_datum;
}

// Resolves a fix-up subrecord, or the fix data of a start address (its
// location fields then read 0), against the threads and the data record.
inline resolved_fixup resolve_fixup(const fixup_subrecord& fixup, const fixup_threads& threads,
                                    std::uint16_t data_segment, std::uint32_t data_offset, bool is_32bit) {
    const fix_data_value& f = fixup.fix;
    resolved_fixup r;
    if (f.frame_by_thread()) {
        // A frame thread's number is the Frame field modulo 4.
        const thread_definition& t = threads.frame[f.frame() & 3u];
        if (t.defined) {
            r.frame_method = static_cast<int>(t.method);
            r.frame_datum = t.datum;
        }
    } else {
        r.frame_method = static_cast<int>(f.frame());
        r.frame_datum = f.frame_datum;
    }
    const unsigned p = f.no_displacement() ? 4u : 0u;
    if (f.target_by_thread()) {
        const thread_definition& t = threads.target[f.targt()];
        if (t.defined) {
            r.target_method = static_cast<int>(t.method + p);
            r.target_datum = t.datum;
        }
    } else {
        r.target_method = static_cast<int>(f.target_method());
        r.target_datum = f.target_datum;
    }
    if (r.frame_method == 4) r.frame_datum = data_segment;  // F4: the data record's segment
    r.displacement = f.displacement;
    r.location_type = fixup.location_type(is_32bit);
    r.location_size = location_sizes[r.location_type];
    r.place_in_record = fixup.location();
    r.place_in_segment = std::uint64_t{data_offset} + r.place_in_record;
    r.data_segment = data_segment;
    return r;
}

}  // namespace modpeek
