/*
 * Writes a sheet's identity (name, state, merges) and layout (row and column sizes, defaults,
 * comments, report objects) as tagged sections of the head, and reads each section back into a
 * SheetContent. Each write is bracketed by begin_section and by end_section on the offset
 * begin_section returned. Empty lists are not written. Name, State and Defaults are always
 * written. On reading, handles_sheet_section tells which tags read_sheet_section takes.
 * read_sheet_section then hands each payload to its reader and on failure leaves a message in
 * problem. read_cell_count checks a sheet's announced cell count against the cells block before
 * the cells are read.
 */
#include "serial/sheet_sections.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "serial/cell_records.hpp"
#include "serial/object_records.hpp"

namespace tabulon::serial {

namespace {

enum ColumnFlag : std::uint8_t { kHidden = 1, kFitted = 2 };

void write_dimensions(const SheetContent& sheet, FormWriter& head) {
    // The sheet returns its dimensions by value here, so the list is held in a local copy.
    const std::vector<RowDimension> rows = sheet.row_dimensions();
    if (!rows.empty()) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Rows));
        head.put(static_cast<std::uint64_t>(rows.size()));
        for (const RowDimension& row : rows) {
            head.put(row.row_num);
            head.put(row.height);
            // Rows carry only the hidden bit; reading rows refuses kFitted.
            head.put(static_cast<std::uint8_t>(row.hidden ? kHidden : 0));
        }
        head.end_section(at);
    }
    const std::vector<ColumnDimension> columns = sheet.column_dimensions();
    if (!columns.empty()) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Columns));
        head.put(static_cast<std::uint64_t>(columns.size()));
        for (const ColumnDimension& column : columns) {
            head.put(column.col_num);
            head.put(column.width);
            head.put(static_cast<std::uint8_t>((column.hidden ? kHidden : 0) | (column.fitted ? kFitted : 0)));
        }
        head.end_section(at);
    }
    // Defaults are written even when the sheet is still at its default values.
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Defaults));
    head.put(sheet.default_height());
    head.put(sheet.default_width());
    head.put(sheet.fit_min_width());
    head.put(sheet.fit_max_width());
    head.put(sheet.appended_row());
    head.end_section(at);
}

void write_comments(const SheetContent& sheet, FormWriter& head) {
    const std::vector<CommentRef>& comments = sheet.comments();
    if (comments.empty()) return;
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Comments));
    head.put(static_cast<std::uint64_t>(comments.size()));
    for (const CommentRef& comment : comments) {
        // One snapshot supplies all four fields written for the comment.
        const CommentData data = comment->snapshot();
        head.put(data.row);
        head.put(data.column);
        head.text(data.author);
        head.text(data.text);
    }
    head.end_section(at);
}

// Rows or Columns: a count, then (number, size, flags) records strictly ascending by
// number, as the sheet lists them; `flags` the flags a record may have.
template <class Number, class Apply>
bool read_dimensions(std::string_view payload, std::uint8_t flags, Apply apply) {
    FormReader reader(payload);
    std::uint64_t count;
    // Number, f64 size and flags byte: 13 bytes for a row, 11 for a column, so two row records
    // need exactly 26 bytes.
    constexpr std::size_t kRecord = sizeof(Number) + sizeof(double) + 1;
    if (!reader.get(count) || !reader.can_hold(count, kRecord) || reader.remaining() != count * kRecord) return false;
    bool first = true;
    Number previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        Number number = 0;
        double size = 0;
        std::uint8_t record_flags = 0;
        (void)(reader.get(number) && reader.get(size) && reader.get(record_flags));  // the length was checked
        // Flags outside the allowed set are refused, and numbers must strictly ascend, so rows 3
        // then 3 fail.
        if ((record_flags & ~flags) != 0 || (!first && number <= previous)) return false;
        apply(number, size, record_flags);
        first = false;
        previous = number;
    }
    return true;
}

bool read_defaults(std::string_view payload, SheetContent& sheet) {
    FormReader reader(payload);
    double height, width, fit_min, fit_max;
    std::uint32_t appended;
    if (!reader.get(height) || !reader.get(width) || !reader.get(fit_min) || !reader.get(fit_max) ||
        !reader.get(appended) || !reader.at_end())
        return false;
    // Fitting bounds as autofit takes them: widths a column can have, in order.
    if (!(fit_min >= 0 && fit_min <= fit_max && fit_max <= 255)) return false;
    sheet.set_default_height(height);
    sheet.set_default_width(width);
    sheet.set_fit_bounds(fit_min, fit_max);
    sheet.set_appended_row(appended);
    return true;
}

bool read_comments(std::string_view payload, SheetContent& sheet) {
    FormReader reader(payload);
    std::uint64_t count;
    // A row u32, a column u16 and two empty texts of one byte each.
    constexpr std::size_t kSmallest = 4 + 2 + 1 + 1;
    if (!reader.get(count) || !reader.can_hold(count, kSmallest)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t row;
        std::uint16_t column;
        std::string_view author, text;
        if (!reader.get(row) || !reader.get(column) || !reader.text(author) || !reader.text(text)) return false;
        // add_comment takes the text before the author, the reverse of the wire order.
        sheet.add_comment(row, column, std::string(text), std::string(author));
    }
    return reader.at_end();
}

bool read_merges(std::string_view payload, SheetContent& sheet) {
    FormReader reader(payload);
    std::uint64_t count;
    // 4 + 4 + 2 + 2 bytes, in the order write_sheet_identity puts them.
    constexpr std::size_t kRecord = 12;
    if (!reader.get(count) || !reader.can_hold(count, kRecord) || reader.remaining() != count * kRecord) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        MergeRange range;
        (void)(reader.get(range.start_row) && reader.get(range.end_row) && reader.get(range.start_col) &&
               reader.get(range.end_col));
        sheet.add_merge_range(range);
    }
    return true;
}

}  // namespace

void write_sheet_identity(const SheetContent& sheet, FormWriter& head) {
    // Name and State are always written, so a loaded sheet gets both.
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

void write_sheet_layout(const SheetContent& sheet, FormWriter& head, FormWriter& texts) {
    write_dimensions(sheet, head);
    write_comments(sheet, head);
    // The Objects section is written only when the sheet has panes, a filter or objects.
    if (sheet.objects().empty()) return;
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Objects));
    write_sheet_objects(sheet.objects(), head, texts);
    head.end_section(at);
}

// The same tags read_sheet_section handles.
bool handles_sheet_section(Tag tag) noexcept {
    switch (tag) {
        case Tag::Name:
        case Tag::State:
        case Tag::Merges:
        case Tag::Rows:
        case Tag::Columns:
        case Tag::Defaults:
        case Tag::Comments:
        case Tag::Objects: return true;
        default: return false;
    }
}

// The text must fill the whole payload; extra bytes after it are refused.
bool read_whole_text(std::string_view payload, std::string_view& text) {
    FormReader reader(payload);
    return reader.text(text) && reader.at_end();
}

// Returns true when the section was applied; otherwise it sets problem and returns false. Failures
// of Name, State and Merges, and any tag not listed, reach the shared message after the switch.
bool read_sheet_section(const Section& section, SheetContent& sheet, FormReader& texts, const char*& problem) {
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
        case Tag::Merges:
            if (read_merges(section.payload, sheet)) return true;
            break;
        case Tag::Rows:
            if (read_dimensions<std::uint32_t>(section.payload, kHidden, [&](std::uint32_t row, double height, std::uint8_t f) {
                    sheet.set_row_height(row, height);
                    sheet.set_row_hidden(row, f & kHidden);
                }))
                return true;
            problem = "a sheet's row records are malformed";
            return false;
        case Tag::Columns:
            if (read_dimensions<std::uint16_t>(section.payload, kHidden | kFitted,
                                               [&](std::uint16_t column, double width, std::uint8_t f) {
                                                   sheet.set_column_width(column, width);
                                                   sheet.set_column_hidden(column, f & kHidden);
                                                   if (f & kFitted) sheet.set_column_fitted(column, true);
                                               }))
                return true;
            problem = "a sheet's column records are malformed";
            return false;
        case Tag::Defaults:
            if (read_defaults(section.payload, sheet)) return true;
            problem = "a sheet's default sizes are malformed";
            return false;
        case Tag::Comments:
            if (read_comments(section.payload, sheet)) return true;
            problem = "a sheet's comments are malformed";
            return false;
        case Tag::Objects:
            // The objects are read in place into the sheet's own SheetObjects.
            if (read_sheet_objects(section.payload, texts, sheet.edit_objects())) return true;
            problem = "a sheet's panes, filter or report objects are malformed";
            return false;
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
    // Dividing instead of multiplying keeps a huge count from overflowing; each cell needs at
    // least kMinCellRecord bytes of the cells block.
    if (count > cells.remaining() / kMinCellRecord) {
        problem = "a sheet has more cells than its cell records hold";
        return false;
    }
    return true;
}

}  // namespace tabulon::serial
