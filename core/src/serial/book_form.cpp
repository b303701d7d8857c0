// Writable books in the stored form: each sheet a Sheet section (identity, dimensions,
// comments, cells), in book order. Loading builds a new book sheet by sheet; a sheet
// pickled on its own is its book's form plus the position of that sheet.
#include <string>
#include <utility>
#include <vector>

#include "serial/cell_records.hpp"
#include "serial/form_sections.hpp"
#include "serial/serial_form.hpp"
#include "serial/sheet_sections.hpp"

namespace tabulon::serial {

namespace {

void write_dimensions(const SheetContent& sheet, FormWriter& head) {
    const std::vector<RowDimension> rows = sheet.row_dimensions();
    if (!rows.empty()) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Rows));
        head.put(static_cast<std::uint64_t>(rows.size()));
        for (const RowDimension& row : rows) {
            head.put(row.row_num);
            head.put(row.height);
            head.put(static_cast<std::uint8_t>(row.hidden));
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
            head.put(static_cast<std::uint8_t>(column.hidden));
        }
        head.end_section(at);
    }
}

void write_comments(const SheetContent& sheet, FormWriter& head) {
    const std::vector<CommentRef>& comments = sheet.comments();
    if (comments.empty()) return;
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Comments));
    head.put(static_cast<std::uint64_t>(comments.size()));
    for (const CommentRef& comment : comments) {
        const CommentData data = comment->snapshot();
        head.put(data.row);
        head.put(data.column);
        head.text(data.author);
        head.text(data.text);
    }
    head.end_section(at);
}

void write_sheet(const SheetContent& sheet, FormWriter& head, FormWriter& cells, FormWriter& texts, SavedTexts& saved) {
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Sheet));
    write_sheet_identity(sheet, head);
    write_dimensions(sheet, head);
    write_comments(sheet, head);
    const std::span<const CellRef> ordered = sheet.ordered_cells();
    const std::size_t count_at = head.begin_section(static_cast<std::uint8_t>(Tag::Cells));
    head.put(static_cast<std::uint64_t>(ordered.size()));
    head.end_section(count_at);
    for (const CellRef& cell : ordered)
        cell->read([&](const CellData& data) { write_cell_record(data, 0, cells, texts, saved); });
    head.end_section(at);
}

// Rows or Columns: a count, then (number, size, hidden) records strictly ascending by
// number, as the sheet lists them.
template <class Number, class Apply>
bool read_dimensions(std::string_view payload, Apply apply) {
    FormReader reader(payload);
    std::uint64_t count;
    constexpr std::size_t kRecord = sizeof(Number) + sizeof(double) + 1;
    if (!reader.get(count) || !reader.can_hold(count, kRecord) || reader.remaining() != count * kRecord) return false;
    bool first = true;
    Number previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        Number number = 0;
        double size = 0;
        std::uint8_t hidden = 0;
        (void)(reader.get(number) && reader.get(size) && reader.get(hidden));  // the length was checked
        if (hidden > 1 || (!first && number <= previous)) return false;
        apply(number, size, hidden != 0);
        first = false;
        previous = number;
    }
    return true;
}

bool read_comments(std::string_view payload, SheetContent& sheet) {
    FormReader reader(payload);
    std::uint64_t count;
    constexpr std::size_t kSmallest = 4 + 2 + 1 + 1;
    if (!reader.get(count) || !reader.can_hold(count, kSmallest)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t row;
        std::uint16_t column;
        std::string_view author, text;
        if (!reader.get(row) || !reader.get(column) || !reader.text(author) || !reader.text(text)) return false;
        sheet.add_comment(row, column, std::string(text), std::string(author));
    }
    return reader.at_end();
}

// Fills `sheet` (new, unshared) from a Sheet section's payload and the blocks.
Result<bool> read_sheet(std::string_view payload, SheetContent& sheet, FormReader& cells, FormReader& texts,
                        LoadedTexts& loaded) {
    FormReader level(payload);
    SeenTags seen;
    Section section;
    std::uint64_t count = 0;
    const char* problem = nullptr;
    while (next_section(level, section)) {
        if (!seen.first(section.tag)) return form_error("a sheet section appears twice");
        bool read = true;
        if (handles_identity(section.tag)) {
            if (!read_identity_section(section, sheet, problem)) return form_error(problem);
        } else if (section.tag == Tag::Rows) {
            read = read_dimensions<std::uint32_t>(section.payload, [&](std::uint32_t row, double height, bool hidden) {
                sheet.set_row_height(row, height);
                sheet.set_row_hidden(row, hidden);
            });
        } else if (section.tag == Tag::Columns) {
            read = read_dimensions<std::uint16_t>(section.payload, [&](std::uint16_t column, double width, bool hidden) {
                sheet.set_column_width(column, width);
                sheet.set_column_hidden(column, hidden);
            });
        } else if (section.tag == Tag::Comments) {
            read = read_comments(section.payload, sheet);
        } else if (section.tag == Tag::Cells) {
            if (!read_cell_count(section, cells, count, problem)) return form_error(problem);
        } else {
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)) + " in a sheet");
        }
        if (!read) return form_error("a sheet's row, column or comment records are malformed");
    }
    if (level.failed()) return form_error("a sheet's sections are cut short");
    if (!seen.has(Tag::Name) || !seen.has(Tag::Cells)) return form_error("a sheet lacks its name or its cells");

    sheet.reserve_cells(static_cast<std::size_t>(count));
    std::uint64_t previous = 0;
    ReadText read;
    std::uint32_t style_number = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        CellRef cell = read_cell_record(cells, texts, loaded, read, style_number, problem);
        if (!cell) return form_error(problem);
        if (style_number != 0) return form_error("a writable cell has a style number");
        const std::uint64_t key = cell->key();
        if (i > 0 && key <= previous) return form_error("a sheet's cells are out of order");
        previous = key;
        sheet.insert_cell(std::move(cell));
    }
    return true;
}

}  // namespace

Form save_book(const Book& book, std::optional<std::size_t> chosen_sheet) {
    Form form;
    FormWriter head = open_head(form.head, chosen_sheet ? FormKind::Sheet : FormKind::Book);
    FormWriter cells(form.cells), texts(form.texts);
    SavedTexts saved;
    if (chosen_sheet) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::ChosenSheet));
        head.put(static_cast<std::uint32_t>(*chosen_sheet));
        head.end_section(at);
    }
    book.read([&](const BookContent& content) {
        for (const SheetRef& sheet : content.sheets())
            sheet->read([&](const SheetContent& c) { write_sheet(c, head, cells, texts, saved); });
    });
    seal_form(form);
    return form;
}

Result<LoadedBook> load_book(const FormView& form) {
    FormKind kind;
    Result<FormReader> opened = read_head(form, {FormKind::Book, FormKind::Sheet}, kind);
    if (!opened) return opened.error();
    FormReader& level = opened.value();
    FormReader cells(form.cells), texts(form.texts);
    LoadedBook loaded{make_ref<Book>(), std::nullopt};
    std::optional<std::uint32_t> chosen;
    std::size_t sheet_count = 0;
    LoadedTexts texts_loaded;
    Section section;
    while (next_section(level, section)) {
        if (section.tag == Tag::ChosenSheet) {
            FormReader reader(section.payload);
            std::uint32_t position;
            if (chosen || kind != FormKind::Sheet || !reader.get(position) || !reader.at_end())
                return form_error("a misplaced or malformed sheet position");
            chosen = position;
        } else if (section.tag == Tag::Sheet) {
            SheetRef sheet = loaded.book->write([](BookContent& c) { return c.add_sheet(""); });
            Result<bool> read =
                sheet->write([&](SheetContent& c) { return read_sheet(section.payload, c, cells, texts, texts_loaded); });
            if (!read) return read.error();
            ++sheet_count;
        } else {
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)));
        }
    }
    if (level.failed()) return form_error("the form is cut short");
    if (!cells.at_end() || !texts.at_end()) return form_error("the cell blocks hold more than the form describes");
    if (kind == FormKind::Sheet) {
        if (!chosen || *chosen >= sheet_count) return form_error("the pickled sheet is not in its book");
        loaded.chosen_sheet = *chosen;
    }
    return loaded;
}

}  // namespace tabulon::serial
