// Writable books in the stored form: each sheet a Sheet section (identity, layout,
// comments, objects, cells; for a book opened from a file its marks), in book order, then
// the book's defined names and, for an opened book, the file it keeps. Loading builds a
// new book sheet by sheet; a sheet pickled on its own is its book's form plus the position
// of that sheet.
#include <string>
#include <utility>
#include <vector>

#include "serial/cell_records.hpp"
#include "serial/form_sections.hpp"
#include "serial/kept_records.hpp"
#include "serial/object_records.hpp"
#include "serial/serial_form.hpp"
#include "serial/sheet_sections.hpp"

namespace tabulon::serial {

namespace {

// `opened`: the sheet's book keeps the file it was opened from.
void write_sheet(const SheetContent& sheet, bool opened, FormWriter& head, FormWriter& cells, FormWriter& texts,
                 SavedTexts& saved) {
    // The value begin_section returns is handed back to end_section, which closes the Sheet
    // section around everything written for this sheet.
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Sheet));
    write_sheet_identity(sheet, head);
    write_sheet_layout(sheet, head, texts);
    // Marks are written only when the book keeps an opened file; load_book rejects marks in a book
    // that keeps none.
    if (opened) {
        const std::size_t marks_at = head.begin_section(static_cast<std::uint8_t>(Tag::Marks));
        write_sheet_marks(sheet, head);
        head.end_section(marks_at);
    }
    const std::span<const CellRef> ordered = sheet.ordered_cells();
    // The head's Cells section carries only the count; the records go to the separate cells block
    // in ordered_cells order, and read_sheet checks that their keys strictly increase.
    const std::size_t count_at = head.begin_section(static_cast<std::uint8_t>(Tag::Cells));
    head.put(static_cast<std::uint64_t>(ordered.size()));
    head.end_section(count_at);
    for (const CellRef& cell : ordered)
        cell->read([&](const CellData& data) { write_cell_record(data, 0, cells, texts, saved); });
    head.end_section(at);
}

// Fills `sheet` (new, unshared) from a Sheet section's payload and the blocks.
Result<bool> read_sheet(std::string_view payload, SheetContent& sheet, FormReader& cells, FormReader& texts,
                        LoadedTexts& loaded, std::optional<SheetMarks>& marks) {
    // The sheet's nested sections are read from its own payload, while cell records are consumed
    // in sequence from the shared cells and texts blocks.
    FormReader level(payload);
    SeenTags seen;
    Section section;
    std::uint64_t count = 0;
    const char* problem = nullptr;
    while (next_section(level, section)) {
        // Any tag repeated within one sheet is an error.
        if (!seen.first(section.tag)) return form_error("a sheet section appears twice");
        if (handles_sheet_section(section.tag)) {
            if (!read_sheet_section(section, sheet, texts, problem)) return form_error(problem);
        } else if (section.tag == Tag::Cells) {
            if (!read_cell_count(section, cells, count, problem)) return form_error(problem);
        } else if (section.tag == Tag::Marks) {
            // emplace marks the sheet as having marks even before they are parsed, so the caller
            // records them.
            if (!read_sheet_marks(section.payload, marks.emplace())) return form_error("a sheet's marks are malformed");
        } else {
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)) + " in a sheet");
        }
    }
    if (level.failed()) return form_error("a sheet's sections are cut short");
    // Name and Cells are mandatory; every other sheet section is optional.
    if (!seen.has(Tag::Name) || !seen.has(Tag::Cells)) return form_error("a sheet lacks its name or its cells");

    sheet.reserve_cells(static_cast<std::size_t>(count));
    std::uint64_t previous = 0;
    ReadText read;
    std::uint32_t style_number = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Records are pulled from the cells block in sequence, so sheets must be read in the order
        // save_book wrote them.
        CellRef cell = read_cell_record(cells, texts, loaded, read, style_number, problem, true);
        if (!cell) return form_error(problem);
        if (style_number != 0) return form_error("a writable cell has a style number");
        const std::uint64_t key = cell->key();
        // Keys must strictly increase: a repeated key, such as 7 after 7, or a smaller one fails.
        if (i > 0 && key <= previous) return form_error("a sheet's cells are out of order");
        previous = key;
        sheet.insert_cell(std::move(cell));
    }
    return true;
}

}  // namespace

Form save_book(const Book& book, std::optional<std::size_t> chosen_sheet) {
    Form form;
    // The head's kind says whether one sheet was chosen; load_book demands a ChosenSheet section
    // only for FormKind::Sheet.
    FormWriter head = open_head(form.head, chosen_sheet ? FormKind::Sheet : FormKind::Book);
    FormWriter cells(form.cells), texts(form.texts);
    SavedTexts saved;
    if (chosen_sheet) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::ChosenSheet));
        head.put(static_cast<std::uint32_t>(*chosen_sheet));
        head.end_section(at);
    }
    book.read([&](const BookContent& content) {
        // Only a kept package of xlsx::KeptPackage type marks the book as opened; this decides
        // both the per-sheet Marks sections and the Kept section.
        const auto* kept = dynamic_cast<const xlsx::KeptPackage*>(content.kept().get());
        for (const SheetRef& sheet : content.sheets())
            sheet->read([&](const SheetContent& c) { write_sheet(c, kept != nullptr, head, cells, texts, saved); });
        // Defined names are written only when present, and before Kept, since load_book rejects
        // them after it.
        if (!content.defined_names().empty()) {
            const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::DefinedNames));
            write_defined_names(content.defined_names(), head);
            head.end_section(at);
        }
        // Kept comes last: load_book rejects any Sheet after it and hands read_kept the marks of
        // the sheets read before it.
        if (kept) {
            const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Kept));
            write_kept(content, *kept, head, texts);
            head.end_section(at);
        }
    });
    seal_form(form);
    return form;
}

Result<LoadedBook> load_book(const FormView& form) {
    FormKind kind;
    // Both form kinds are accepted; kind reports which one the head declares.
    Result<FormReader> opened = read_head(form, {FormKind::Book, FormKind::Sheet}, kind);
    if (!opened) return opened.error();
    FormReader& level = opened.value();
    FormReader cells(form.cells), texts(form.texts);
    LoadedBook loaded{make_ref<Book>(), std::nullopt};
    std::optional<std::uint32_t> chosen;
    std::size_t sheet_count = 0;
    bool defined_names = false;
    bool kept = false;
    std::vector<SheetMarks> marks;  // of the sheets read so far, when they have them
    LoadedTexts texts_loaded;
    Section section;
    while (next_section(level, section)) {
        if (section.tag == Tag::ChosenSheet) {
            FormReader reader(section.payload);
            std::uint32_t position;
            // The position must appear once, only in a sheet form, and hold exactly one uint32.
            if (chosen || kind != FormKind::Sheet || !reader.get(position) || !reader.at_end())
                return form_error("a misplaced or malformed sheet position");
            chosen = position;
        } else if (section.tag == Tag::Sheet) {
            if (kept) return form_error("a sheet after the kept file");
            // Each Sheet section appends an unnamed sheet that read_sheet then fills, so sheets
            // keep section order.
            SheetRef sheet = loaded.book->write([](BookContent& c) { return c.add_sheet(""); });
            std::optional<SheetMarks> sheet_marks;
            Result<bool> read = sheet->write(
                [&](SheetContent& c) { return read_sheet(section.payload, c, cells, texts, texts_loaded, sheet_marks); });
            if (!read) return read.error();
            // Only sheets that have marks add an entry, so entries follow sheet order but may be
            // fewer than the sheets.
            if (sheet_marks) marks.push_back(std::move(*sheet_marks));
            ++sheet_count;
        } else if (section.tag == Tag::Kept) {
            if (kept) return form_error("the kept file appears twice");
            kept = true;
            Result<bool> read =
                loaded.book->write([&](BookContent& c) { return read_kept(section.payload, texts, c, marks); });
            if (!read) return read.error();
        } else if (section.tag == Tag::DefinedNames) {
            std::vector<DefinedName> names;
            // Defined names are rejected when repeated, when they come after Kept, or when
            // malformed.
            if (defined_names || kept || !read_defined_names(section.payload, names))
                return form_error("a book's defined names are repeated or malformed");
            defined_names = true;
            loaded.book->write([&](BookContent& c) {
                for (DefinedName& name : names) c.define_name(std::move(name));
            });
        } else {
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)));
        }
    }
    if (level.failed()) return form_error("the form is cut short");
    // Both blocks must be consumed exactly; leftover bytes mean the head's cell counts disagree
    // with the blocks.
    if (!cells.at_end() || !texts.at_end()) return form_error("the cell blocks hold more than the form describes");
    // Marks are written only for books with a kept file, so marks without a Kept section are
    // inconsistent.
    if (!kept && !marks.empty()) return form_error("a sheet has marks but its book keeps no file");
    if (kind == FormKind::Sheet) {
        // The position must index a loaded sheet: with 3 sheets, 0 to 2 pass and 3 fails.
        if (!chosen || *chosen >= sheet_count) return form_error("the pickled sheet is not in its book");
        loaded.chosen_sheet = *chosen;
    }
    return loaded;
}

}  // namespace tabulon::serial
