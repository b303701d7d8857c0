// Readable snapshots and single readable cells in the stored form. A snapshot's value
// texts are not stored: each is the value's own text, rendered again on load, so a form
// cannot make a cell's searched text differ from its value.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cell_value.hpp"
#include "serial/cell_records.hpp"
#include "serial/form_sections.hpp"
#include "serial/format_records.hpp"
#include "serial/object_records.hpp"
#include "serial/serial_form.hpp"
#include "serial/sheet_sections.hpp"

namespace tabulon::serial {

namespace {

// Nests the sheet's own sections, the cell count and any style lists inside one Snapshot section
// of `head`. The cell records go to the separate `cells` block in snapshot order, so a loader must
// read the snapshots in the order they were written. `saved` is shared by every snapshot of a
// form, so a text can be written once and referred to again.
void write_snapshot(const Snapshot& snapshot, FormWriter& head, FormWriter& cells, FormWriter& texts,
                    SavedTexts& saved) {
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Snapshot));
    // Identity and layout are read under the sheet's read lock, so both sections describe the same
    // state of the sheet.
    snapshot.sheet()->read([&](const SheetContent& sheet) {
        write_sheet_identity(sheet, head);
        write_sheet_layout(sheet, head, texts);
    });
    // The Cells section holds only the record count; read_snapshot then reads exactly that many
    // records from the shared cells block.
    const std::size_t count_at = head.begin_section(static_cast<std::uint8_t>(Tag::Cells));
    head.put(static_cast<std::uint64_t>(snapshot.size()));
    head.end_section(count_at);
    // An empty list writes no section at all, and read_snapshot then leaves its list empty.
    if (!snapshot.used_style_numbers().empty()) {
        const std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::StyleNumbers));
        head.put(static_cast<std::uint64_t>(snapshot.used_style_numbers().size()));
        for (const std::uint32_t number : snapshot.used_style_numbers()) head.put(number);
        head.end_section(inner);
    }
    if (!snapshot.styled_blanks().empty()) {
        const std::size_t inner = head.begin_section(static_cast<std::uint8_t>(Tag::StyledBlanks));
        head.put(static_cast<std::uint64_t>(snapshot.styled_blanks().size()));
        for (const auto& [key, number] : snapshot.styled_blanks()) {
            head.put(key);
            head.put(number);
        }
        head.end_section(inner);
    }
    for (const CellRef& cell : snapshot.cells()) {
        // The style number is taken before the read lock and passed to write_cell_record with the
        // cell's data.
        const std::uint32_t style_number = cell->style_number();
        cell->read([&](const CellData& data) { write_cell_record(data, style_number, cells, texts, saved); });
    }
    head.end_section(at);
}

// `part` numbers the snapshots of a form: a text alias into another snapshot's texts
// becomes a plain text here.
Result<SnapshotRef> read_snapshot(std::string_view payload, FormReader& cells, FormReader& texts, LoadedTexts& loaded,
                                  std::size_t part) {
    SheetRef sheet = make_ref<Sheet>(std::string());
    FormReader level(payload);
    // SeenTags rejects any tag met a second time, the StyleNumbers, StyledBlanks and Cells tags as
    // well as the sheet's own.
    SeenTags seen;
    Section section;
    std::uint64_t count = 0;
    const char* problem = nullptr;
    std::vector<std::uint32_t> used_styles;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> styled_blanks;
    while (next_section(level, section)) {
        if (!seen.first(section.tag)) return form_error("a sheet section appears twice");
        if (handles_sheet_section(section.tag)) {
            const bool read =
                sheet->write([&](SheetContent& c) { return read_sheet_section(section, c, texts, problem); });
            if (!read) return form_error(problem);
        } else if (section.tag == Tag::StyleNumbers) {
            FormReader reader(section.payload);
            std::uint64_t n = 0;
            // After the count, the payload must hold exactly n four-byte numbers and nothing more:
            // n = 3 needs exactly 12 bytes left.
            if (!reader.get(n) || !reader.can_hold(n, 4) || reader.remaining() != n * 4)
                return form_error("a sheet's style numbers are malformed");
            used_styles.resize(static_cast<std::size_t>(n));
            // The length was checked above, so each get's result is ignored. The numbers must rise
            // strictly from above 0: 2, 5, 9 passes, while 0 or 5, 5 fails.
            for (std::size_t i = 0; i < used_styles.size(); ++i) {
                (void)reader.get(used_styles[i]);
                // Ascending without 0, as the reader lists them.
                if (used_styles[i] <= (i == 0 ? 0 : used_styles[i - 1]))
                    return form_error("a sheet's style numbers are malformed");
            }
        } else if (section.tag == Tag::StyledBlanks) {
            FormReader reader(section.payload);
            std::uint64_t n = 0;
            // Each entry is an 8-byte key and a 4-byte number, 12 bytes in all: n = 2 needs
            // exactly 24 bytes left.
            if (!reader.get(n) || !reader.can_hold(n, 12) || reader.remaining() != n * 12)
                return form_error("a sheet's formatted blank cells are malformed");
            styled_blanks.resize(static_cast<std::size_t>(n));
            for (auto& [key, number] : styled_blanks) {
                (void)(reader.get(key) && reader.get(number));
                // A blank cell listed with style number 0 is rejected.
                if (number == 0) return form_error("a sheet's formatted blank cells are malformed");
            }
        } else if (section.tag == Tag::Cells) {
            if (!read_cell_count(section, cells, count, problem)) return form_error(problem);
        } else {
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)) + " in a sheet");
        }
    }
    // A false result from next_section is either the clean end of the payload or broken framing,
    // and failed() tells the two apart.
    if (level.failed()) return form_error("a sheet's sections are cut short");
    if (!seen.has(Tag::Name) || !seen.has(Tag::Cells)) return form_error("a sheet lacks its name or its cells");

    std::vector<CellRef> records;
    std::vector<std::uint64_t> keys;
    JoinedTexts value_texts;
    // `count` was checked against the bytes left in the cells block, so these reserves stay within
    // what the block can describe.
    records.reserve(static_cast<std::size_t>(count));
    keys.reserve(static_cast<std::size_t>(count));
    value_texts.starts.reserve(static_cast<std::size_t>(count) + 1);
    char buffer[kValueTextBufferSize];
    ReadText read;
    // read_cell_record sets this to each record's style number, and freeze then takes it.
    std::uint32_t style_number = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        CellRef cell = read_cell_record(cells, texts, loaded, read, style_number, problem);
        if (!cell) return form_error(problem);
        const std::uint64_t key = cell->key();
        // Keys must rise strictly, so a duplicate key fails as well: 7 followed by 7 is rejected.
        if (!keys.empty() && key <= keys.back()) return form_error("a sheet's cells are out of order");
        cell->freeze(style_number);  // read without its lock from here on
        // An alias to a text already joined in this same snapshot reuses that text's offset in
        // value_texts. Any other text, whether new or an alias into an earlier snapshot, is
        // rendered again from the value. The text's entry is then pointed at this part and at this
        // offset, so later aliases in this snapshot reuse it.
        if (read.entry && read.alias && read.entry->part == part) {
            value_texts.append_alias(read.entry->joined_at);
        } else {
            // The stream's size before the append is the offset where this text will start.
            if (read.entry) *read.entry = {read.entry->cell, part, value_texts.stream.size()};
            cell->read([&](const CellData& data) { value_texts.append(value_text_view(data.value, buffer)); });
        }
        keys.push_back(key);
        records.push_back(std::move(cell));
    }
    SnapshotRef snapshot = make_ref<Snapshot>(std::move(sheet), std::move(records), std::move(keys), std::move(value_texts));
    snapshot->set_styles(std::move(used_styles), std::move(styled_blanks));
    return snapshot;
}

Error leftover_error() { return form_error("the cell blocks hold more than the form describes"); }

}  // namespace

// Formats and defined names come before every Snapshot section, because load_snapshots rejects
// them once a snapshot has been read. One SavedTexts serves all snapshots.
Form save_snapshots(std::span<const SnapshotRef> snapshots, FormKind kind, const xlsx::CellFormats* formats,
                    std::span<const DefinedName> defined_names) {
    Form form;
    FormWriter head = open_head(form.head, kind);
    FormWriter cells(form.cells), texts(form.texts);
    if (formats) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Formats));
        write_cell_formats(*formats, head);
        head.end_section(at);
    }
    if (!defined_names.empty()) {
        const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::DefinedNames));
        write_defined_names({defined_names.begin(), defined_names.end()}, head);
        head.end_section(at);
    }
    SavedTexts saved;
    for (const SnapshotRef& snapshot : snapshots) write_snapshot(*snapshot, head, cells, texts, saved);
    seal_form(form);
    return form;
}

Result<LoadedSnapshots> load_snapshots(const FormView& form) {
    FormKind kind;
    // Only Finder and ReadableSheet forms are accepted. Formats and defined names are allowed only
    // in Finder forms, and each only once.
    Result<FormReader> opened = read_head(form, {FormKind::Finder, FormKind::ReadableSheet}, kind);
    if (!opened) return opened.error();
    FormReader& level = opened.value();
    FormReader cells(form.cells), texts(form.texts);
    std::vector<SnapshotRef> snapshots;
    std::shared_ptr<xlsx::CellFormats> formats;
    std::vector<DefinedName> defined_names;
    bool defined = false;
    LoadedTexts loaded;
    Section section;
    while (next_section(level, section)) {
        if (section.tag == Tag::Formats) {
            if (formats || !snapshots.empty() || kind != FormKind::Finder) return form_error("misplaced cell formats");
            formats = std::make_shared<xlsx::CellFormats>();
            if (!read_cell_formats(section.payload, *formats)) return form_error("the cell formats are malformed");
            continue;
        }
        if (section.tag == Tag::DefinedNames) {
            if (defined || !snapshots.empty() || kind != FormKind::Finder ||
                !read_defined_names(section.payload, defined_names))
                return form_error("misplaced or malformed defined names");
            defined = true;
            continue;
        }
        if (section.tag != Tag::Snapshot)
            return form_error("unknown section " + std::to_string(static_cast<unsigned>(section.tag)));
        // The snapshot's index in the form serves as its `part`, which tells same-snapshot aliases
        // apart from cross-snapshot ones.
        Result<SnapshotRef> snapshot = read_snapshot(section.payload, cells, texts, loaded, snapshots.size());
        if (!snapshot) return snapshot.error();
        snapshots.push_back(std::move(snapshot).value());
    }
    if (level.failed()) return form_error("the form is cut short");
    // A ReadableSheet form must hold exactly one snapshot; a Finder form may hold any number,
    // including none.
    if (kind == FormKind::ReadableSheet && snapshots.size() != 1) return form_error("a sheet form holds no single sheet");
    // Every byte of both blocks must have been used by some record, so trailing data fails the
    // load.
    if (!cells.at_end() || !texts.at_end()) return leftover_error();
    return LoadedSnapshots{std::move(snapshots), std::move(formats), std::move(defined_names)};
}

// The head holds one Cell section with an empty payload; the record itself goes to the cells block
// as in a snapshot.
Form save_readable_cell(const Cell& cell) {
    Form form;
    FormWriter head = open_head(form.head, FormKind::ReadableCell);
    FormWriter cells(form.cells), texts(form.texts);
    const std::size_t at = head.begin_section(static_cast<std::uint8_t>(Tag::Cell));
    head.end_section(at);
    SavedTexts saved;
    const std::uint32_t style_number = cell.style_number();
    cell.read([&](const CellData& data) { write_cell_record(data, style_number, cells, texts, saved); });
    seal_form(form);
    return form;
}

Result<CellRef> load_readable_cell(const FormView& form) {
    FormKind kind;
    Result<FormReader> opened = read_head(form, {FormKind::ReadableCell}, kind);
    if (!opened) return opened.error();
    FormReader& level = opened.value();
    Section section;
    // Exactly one section is allowed: a Cell tag, an empty payload and nothing after it.
    if (!next_section(level, section) || section.tag != Tag::Cell || !section.payload.empty() || !level.at_end())
        return form_error("a cell form holds no single cell");
    FormReader cells(form.cells), texts(form.texts);
    const char* problem = nullptr;
    LoadedTexts loaded;
    ReadText read;
    std::uint32_t style_number = 0;
    CellRef cell = read_cell_record(cells, texts, loaded, read, style_number, problem);
    if (!cell) return form_error(problem);
    if (!cells.at_end() || !texts.at_end()) return leftover_error();
    // The cell is frozen only after every check has passed, just before it is returned.
    cell->freeze(style_number);
    return cell;
}

}  // namespace tabulon::serial
