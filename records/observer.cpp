#include "records/observer.hpp"

#include <algorithm>
#include <cstddef>

namespace modpeek {

// The events a consumer does not override: nothing.
void record_observer::on_public(name_ref /*name*/, public_kind /*kind*/) {}
void record_observer::on_index(const definition_table& /*table*/, std::uint16_t /*index*/, zero_index /*zero*/) {}
void record_observer::on_segment(const segment_value& /*segment*/) {}
void record_observer::on_group_component(std::uint8_t /*descriptor*/) {}
void record_observer::on_group_member(std::uint16_t /*segment*/) {}
void record_observer::on_grpdef_record(const grpdef_record& /*record*/) {}
void record_observer::on_public_definition(name_ref /*name*/, std::uint32_t /*offset*/, std::uint16_t /*segment*/) {}
void record_observer::on_public_record(const public_record& /*record*/) {}
void record_observer::on_external_record(const external_record& /*record*/) {}
void record_observer::on_module_header(const header_value& /*header*/) {}
void record_observer::on_names_record(const names_record& /*record*/) {}
void record_observer::on_overlay_record(const overlay_record& /*record*/) {}
void record_observer::on_end_record(const end_record& /*record*/) {}
void record_observer::on_symbols_record(const symbols_record& /*record*/) {}
void record_observer::on_block_record(const block_record& /*record*/) {}
void record_observer::on_comment_record(const comment_record& /*record*/) {}
void record_observer::on_typdef_record(const typdef_record& /*record*/) {}
void record_observer::on_alias_record(const alias_record& /*record*/) {}
void record_observer::on_line_numbers(const line_number_record& /*record*/) {}
void record_observer::on_backpatch_record(const backpatch_record& /*record*/) {}
void record_observer::on_library_names(const library_names_record& /*record*/) {}
void record_observer::on_enumerated_data(const data_record& /*data*/) {}
void record_observer::on_iterated_data(const data_record& /*record*/, const iterated_data& /*data*/) {}
void record_observer::on_comdat(std::uint8_t /*flags*/, std::uint16_t /*public_name*/) {}
void record_observer::on_comdat_header(const comdat_header& /*header*/) {}
void record_observer::on_comdat_data(const data_record& /*data*/, const iterated_data* /*blocks*/) {}
void record_observer::on_thread(const fixup_subrecord& /*thread*/) {}
void record_observer::on_fixup(const fixup_subrecord& /*fixup*/) {}
void record_observer::on_module_end(std::uint8_t /*type*/) {}
void record_observer::on_start_address(const fix_data_value& /*fix*/) {}
void record_observer::on_physical_start(const physical_start& /*start*/) {}
void record_observer::on_check_finding(bool /*note*/, std::string_view /*sentence*/) {}
void record_observer::on_record_start(const record_start& /*record*/) {}
void record_observer::on_record_warning(std::string_view /*message*/) {}
void record_observer::on_module_begin(const module_place& /*module*/) {}
void record_observer::on_module_finish(const module_place& /*module*/) {}

// Must not be given a temporary, since the address is kept after the call.
void add_observer(record_observer& o) {
    // The search ends at the count, not at the array's end, so the null slots behind it are never
    // compared.
    auto end = observers.begin() + static_cast<std::ptrdiff_t>(observer_count);
    if (std::find(observers.begin(), end, &o) != end) return;  // registered once
    // With eight registered, a ninth is dropped without a sign to the caller; removing it later
    // then finds nothing and changes nothing.
    if (observer_count < most_observers) observers[observer_count++] = &o;
}

// Not to be called from within an event: notify reads the count once before its loop, and would
// still go on to the slot cleared here.
void remove_observer(record_observer& o) {
    auto end = observers.begin() + static_cast<std::ptrdiff_t>(observer_count);
    auto it = std::find(observers.begin(), end, &o);
    if (it == end) return;
    // Moves the later observers down one slot, keeping their order: A, B, C without B becomes A,
    // C, C, and the count and the last slot are put right below.
    std::copy(it + 1, end, it);
    --observer_count;
    observers[observer_count] = nullptr;
}

}  // namespace modpeek
