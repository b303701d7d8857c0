/*
 * Writes and reads the records that tie a book opened from a file to that file. Per sheet,
 * write_sheet_marks records the changed flags, the sheet's position in the file's sheet list and
 * the indices of its edited comments; read_sheet_marks only parses them into a SheetMarks. The
 * book-level record holds the workbook-changed byte, the style numbers in use and the file's
 * bytes. read_kept must run after every sheet is loaded and its marks read. It reopens the file,
 * checks the marks against the file and the sheets, clears the book's changed state, then applies
 * the marks.
 */
#include "serial/kept_records.hpp"

#include <memory>
#include <string>
#include <utility>

#include "serial/form_sections.hpp"

namespace tabulon::serial {

namespace {

// The wire values of the marks byte; the reader refuses any other bit.
enum MarkFlag : std::uint8_t { kChanged = 1, kListingChanged = 2, kPosition = 4 };

}  // namespace

void write_sheet_marks(const SheetContent& sheet, FormWriter& head) {
    const std::optional<std::uint32_t> position = sheet.kept_position();
    head.put(static_cast<std::uint8_t>((sheet.changed_since_open() ? kChanged : 0) |
                                       (sheet.listing_changed() ? kListingChanged : 0) | (position ? kPosition : 0)));
    if (position) head.put(*position);
    // Indices rather than comments are stored, so the reader can find them by position in the
    // sheet's comment list; they come out ascending because i only grows.
    std::vector<std::uint32_t> edited;
    const std::vector<CommentRef>& comments = sheet.comments();
    for (std::size_t i = 0; i < comments.size(); ++i)
        if (comments[i]->edited()) edited.push_back(static_cast<std::uint32_t>(i));
    head.put(static_cast<std::uint64_t>(edited.size()));
    for (const std::uint32_t index : edited) head.put(index);
}

bool read_sheet_marks(std::string_view payload, SheetMarks& marks) {
    FormReader in(payload);
    std::uint8_t flags;
    if (!in.get(flags) || (flags & ~(kChanged | kListingChanged | kPosition)) != 0) return false;
    marks.changed = flags & kChanged;
    marks.listing_changed = flags & kListingChanged;
    if (flags & kPosition) {
        std::uint32_t position;
        if (!in.get(position)) return false;
        marks.position = position;
    }
    std::uint64_t count;
    // The rest must be exactly count u32 values, so 3 edited comments need exactly 12 bytes left;
    // can_hold is asked before count * 4 is formed.
    if (!in.get(count) || !in.can_hold(count, sizeof(std::uint32_t)) || in.remaining() != count * sizeof(std::uint32_t))
        return false;
    marks.edited_comments.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < marks.edited_comments.size(); ++i) {
        (void)in.get(marks.edited_comments[i]);
        // Strictly ascending, so a repeated index such as 2, 2 is refused.
        if (i > 0 && marks.edited_comments[i] <= marks.edited_comments[i - 1]) return false;
    }
    return true;
}

void write_kept(const BookContent& book, const xlsx::KeptPackage& package, FormWriter& head, FormWriter& texts) {
    // Written as 0 or 1; read_kept refuses any larger byte.
    head.put(static_cast<std::uint8_t>(book.workbook_changed()));
    const std::vector<std::uint32_t>& used = package.used_style_numbers();
    head.put(static_cast<std::uint64_t>(used.size()));
    for (const std::uint32_t number : used) head.put(number);
    // The file's bytes go to the texts block as their own record, in step with the reader's
    // texts.blob call.
    texts.text(package.bytes());
}

Result<bool> read_kept(std::string_view payload, FormReader& texts, BookContent& book, std::span<const SheetMarks> marks) {
    FormReader in(payload);
    std::uint8_t workbook_changed;
    std::uint64_t count;
    if (!in.get(workbook_changed) || workbook_changed > 1 || !in.get(count) ||
        !in.can_hold(count, sizeof(std::uint32_t)) || in.remaining() != count * sizeof(std::uint32_t))
        return form_error("the kept file's record is malformed");
    std::vector<std::uint32_t> used(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < used.size(); ++i) {
        (void)in.get(used[i]);
        // Strictly ascending from 1: the first number must exceed 0, so 1, 3, 4 passes while 0, 2
        // or 1, 1 is refused.
        if (used[i] <= (i == 0 ? 0 : used[i - 1])) return form_error("the kept file's record is malformed");
    }
    std::string_view bytes;
    if (!texts.blob(bytes)) return form_error("the kept file is cut short");

    Result<std::shared_ptr<const xlsx::KeptPackage>> opened =
        xlsx::KeptPackage::open(std::make_shared<const std::string>(bytes), xlsx::InflateLimits{}, nullptr, used);
    if (!opened) return form_error("the kept file cannot be opened: " + opened.error().message);
    const xlsx::KeptPackage& package = *opened.value();
    // Since the numbers ascend, bounding the last bounds them all: with 5 cell formats, a last
    // number of 5 passes and 6 is refused.
    if (!used.empty() && used.back() > package.cell_format_count())
        return form_error("the kept file's style numbers are not its own");

    const std::vector<SheetRef>& sheets = book.sheets();
    if (marks.size() != sheets.size()) return form_error("a sheet of an opened book lacks its marks");
    const std::vector<xlsx::SheetEntry>& entries = package.workbook().sheets;
    // Records claimed positions so no two sheets can share one; sheets not read from the file have
    // no position and are skipped.
    std::vector<bool> taken(entries.size(), false);
    for (const SheetMarks& m : marks) {
        if (!m.position) continue;
        if (*m.position >= entries.size() || !entries[*m.position].worksheet || taken[*m.position])
            return form_error("a sheet's position is not a worksheet of its kept file");
        taken[*m.position] = true;
    }
    // The book's changed state is cleared first, so the flags set below are the ones it ends with.
    book.mark_unchanged();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetMarks& m = marks[i];
        const bool applied = sheets[i]->write([&](SheetContent& sheet) {
            const std::vector<CommentRef>& comments = sheet.comments();
            // The indices ascend, so checking the last one against the comment count covers them
            // all; returning false here makes applied false.
            if (!m.edited_comments.empty() && m.edited_comments.back() >= comments.size()) return false;
            // Sets each listed comment's text to the text it already has, so its content stays the
            // same while it goes through set_text as an edit would.
            for (const std::uint32_t index : m.edited_comments) comments[index]->set_text(comments[index]->text());
            sheet.set_kept_position(m.position);
            sheet.mark_changed(m.changed, m.listing_changed);
            return true;
        });
        if (!applied) return form_error("a sheet's edited comments are not among its comments");
    }
    if (workbook_changed) book.mark_workbook_changed();
    // The reopened package is handed to the book only after every sheet's marks were applied.
    book.set_kept(std::move(opened).value());
    return true;
}

}  // namespace tabulon::serial
