#include "serial/sheet_sections.hpp"

#include <string>

#include "serial/cell_records.hpp"

namespace tabulon::serial {

void write_sheet_identity(const SheetContent& sheet, FormWriter& head) {
    std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Name));
    head.text(sheet.name());
    head.end_section(at);
    at = head.begin_section(static_cast<std::uint8_t>(Tag::State));
    head.text(sheet.sheet_state());
    head.end_section(at);
    const std::vector<MergeRange>& merges = sheet.merge_ranges();
    if (merges.empty()) return;
    at = head.begin_section(static_cast<std::uint8_t>(Tag::Merges));
    head.put(static_cast<std::uint64_t>(merges.size()));
    for (const MergeRange& range : merges) {
        head.put(range.start_row);
        head.put(range.end_row);
        head.put(range.start_col);
        head.put(range.end_col);
    }
    head.end_section(at);
}

bool handles_identity(Tag tag) noexcept { return tag == Tag::Name || tag == Tag::State || tag == Tag::Merges; }

bool read_whole_text(std::string_view payload, std::string_view& text) {
    FormReader reader(payload);
    return reader.text(text) && reader.at_end();
}

bool read_identity_section(const Section& section, SheetContent& sheet, const char*& problem) {
    std::string_view text;
    switch (section.tag) {
        case Tag::Name:
            if (!read_whole_text(section.payload, text)) break;
            sheet.rename(std::string(text));
            return true;
        case Tag::State:
            if (!read_whole_text(section.payload, text)) break;
            sheet.set_sheet_state(std::string(text));
            return true;
        case Tag::Merges: {
            FormReader reader(section.payload);
            std::uint64_t count;
            constexpr std::size_t kRecord = 12;
            if (!reader.get(count) || !reader.can_hold(count, kRecord) || reader.remaining() != count * kRecord) break;
            for (std::uint64_t i = 0; i < count; ++i) {
                MergeRange range;
                (void)(reader.get(range.start_row) && reader.get(range.end_row) && reader.get(range.start_col) &&
                       reader.get(range.end_col));
                sheet.add_merge_range(range);
            }
            return true;
        }
        default: break;
    }
    problem = "a sheet's name, state or merged ranges are malformed";
    return false;
}

bool read_cell_count(const Section& section, const FormReader& cells, std::uint64_t& count, const char*& problem) {
    FormReader reader(section.payload);
    if (!reader.get(count) || !reader.at_end()) {
        problem = "a sheet's cell count is malformed";
        return false;
    }
    if (count > cells.remaining() / kMinCellRecord) {
        problem = "a sheet has more cells than its cell records hold";
        return false;
    }
    return true;
}

}  // namespace tabulon::serial
