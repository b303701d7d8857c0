// A book opened from a file in the stored form: the file it keeps and what changed since
// it was opened, so that a loaded copy saves exactly as the original would.
//   Marks (per sheet of such a book): u8 flags (1 content changed, 2 name or state
//   changed, 4 read from the file), then u32 its position in the file's sheet list when
//   read from it; u64 count, then u32 each: the comments edited through their handles,
//   ascending. The cells' own edited marks are in their records.
//   Kept (top level, after the sheets): u8 workbook changed; u64 count, then u32 each:
//   the style numbers the file's cells use, ascending from 1; the file's bytes are the
//   next record of the texts block, so that they travel with the other large block.
// Loading opens the file again as any file is opened (same limits, same checks) and holds
// the marks to it: each position a worksheet of the file, no two sheets at one position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "result.hpp"
#include "serial/form_bytes.hpp"
#include "xlsx/package/kept_package.hpp"

namespace tabulon::serial {

struct SheetMarks {
    bool changed = false;
    bool listing_changed = false;
    std::optional<std::uint32_t> position;
    std::vector<std::uint32_t> edited_comments;
};

void write_sheet_marks(const SheetContent& sheet, FormWriter& head);
bool read_sheet_marks(std::string_view payload, SheetMarks& marks);

void write_kept(const BookContent& book, const xlsx::KeptPackage& package, FormWriter& head, FormWriter& texts);
// Opens the kept file and gives `book` (just loaded; `marks` one per sheet) the file and
// the marks; a form error when the file or the marks do not hold.
Result<bool> read_kept(std::string_view payload, FormReader& texts, BookContent& book, std::span<const SheetMarks> marks);

}  // namespace tabulon::serial
