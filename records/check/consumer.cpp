// --check as a consumer of the records' facts: the record observer that hands
// each event to its rule.
#include "records/check/check.hpp"
#include "records/observer.hpp"

namespace modpeek {

namespace {

class check_consumer final : public record_observer {
public:
    void on_index(const definition_table& table, std::uint16_t index, zero_index zero) override {
        check_index(table, index, zero);
    }
    void on_segment(const segment_value& segment) override { check_segdef(segment); }
    void on_group_component(std::uint8_t descriptor) override { check_group_component(descriptor); }
    void on_group_member(std::uint16_t segment) override { check_group_member(segment); }
    void on_public_definition(name_ref name, std::uint32_t offset, std::uint16_t segment) override {
        check_public(name, offset, segment);
    }
    // The record's last public has been heard: the publics held back are
    // checked before anything else of the record.
    void on_public_record(const public_record& /*record*/) override { check_held_publics(); }
    void on_enumerated_data(const data_record& data) override {
        check_enumerated_data(data.segment, data.offset, data.size);
    }
    void on_iterated_data(const data_record& record, const iterated_data& data) override {
        check_iterated_data(record.segment, record.offset, data);
    }
    void on_comdat(std::uint8_t flags, std::uint16_t public_name) override { check_comdat_symbol(flags, public_name); }
    void on_comdat_data(const data_record& data, const iterated_data*) override { check_comdat_data(data.size); }
    void on_thread(const fixup_subrecord& thread) override { check_thread(thread); }
    void on_fixup(const fixup_subrecord& fixup) override { check_fixup(fixup); }
    void on_start_address(const fix_data_value& fix) override { check_start_address(fix); }
};

check_consumer consumer;

}  // namespace

record_observer& check_observer() { return consumer; }

}  // namespace modpeek
