// The stored form of books, sheets, readable snapshots and cells: compact, versioned,
// and checked on load like any untrusted input. A form is three byte strings:
//   head   version byte, kind byte, then tagged sections (tag byte, u64 payload length,
//          payload; a sheet's payload is itself a run of sections), then the end tag 0
//          and a CRC-32 of the whole form (head before it, cells, texts);
//   cells  the cell records of every sheet, in order (cell_records.hpp);
//   texts  the texts those records refer to, in the same order.
// The two large blocks stay apart from the head so that a pickle can hand them over out of
// band. The checksum turns damage into a clear error; the checks behind it still hold a
// crafted form (with a right checksum) to what the objects can hold. A new kind of content is a new section tag; a form a release cannot read (another
// version, an unknown tag) is refused with a message, never read half-way. Loading makes
// new records only; nothing is shared with the saved objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "cell.hpp"
#include "result.hpp"
#include "snapshot.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::serial {

inline constexpr std::uint8_t kFormVersion = 2;

enum class FormKind : std::uint8_t { Book = 1, Sheet = 2, Finder = 3, ReadableSheet = 4, ReadableCell = 5 };

struct Form {
    std::string head;
    std::string cells;
    std::string texts;
};

struct FormView {
    std::string_view head;
    std::string_view cells;
    std::string_view texts;
};

// The kind a form's head announces, after checking its version byte.
Result<FormKind> form_kind(std::string_view head);

// The checksum the head ends with: CRC-32 over `head` (up to the checksum), cells, texts.
std::uint32_t form_checksum(std::string_view head, std::string_view cells, std::string_view texts) noexcept;

// A book (kind Book), or a book with one of its sheets chosen by position (kind Sheet).
// Takes the book's shared lock, then each sheet's, then one cell or comment at a time.
Form save_book(const Book& book, std::optional<std::size_t> chosen_sheet = std::nullopt);
struct LoadedBook {
    BookRef book;
    std::optional<std::size_t> chosen_sheet;  // set for kind Sheet
};
Result<LoadedBook> load_book(const FormView& form);

// Snapshots as a Finder (any number, with the formats and defined names of the file it
// read, if any) or a ReadableSheet (exactly one, no formats or names).
Form save_snapshots(std::span<const SnapshotRef> snapshots, FormKind kind, const xlsx::CellFormats* formats = nullptr,
                    std::span<const DefinedName> defined_names = {});
struct LoadedSnapshots {
    std::vector<SnapshotRef> snapshots;
    std::shared_ptr<const xlsx::CellFormats> formats;
    std::vector<DefinedName> defined_names;
};
Result<LoadedSnapshots> load_snapshots(const FormView& form);

// One frozen cell record, as a ReadableCell holds it; loaded frozen again.
Form save_readable_cell(const Cell& cell);
Result<CellRef> load_readable_cell(const FormView& form);

}  // namespace tabulon::serial
