// The section level of the stored form's head: opening a head (version, kind, sections up
// to the end tag), walking the sections of one level, and the one error every malformed
// form becomes. Tags are unique across levels, so a section in the wrong place is unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "result.hpp"
#include "serial/form_bytes.hpp"
#include "serial/serial_form.hpp"

namespace tabulon::serial {

enum class Tag : std::uint8_t {
    End = 0,
    // Top level
    Sheet = 1,         // a writable sheet: a run of sheet sections
    Snapshot = 2,      // a readable sheet: the sheet sections, Cells, StyleNumbers, StyledBlanks
    Cell = 3,          // one readable cell (empty: its record is the blocks' only one)
    ChosenSheet = 4,   // u32 position of the pickled sheet in its book
    Formats = 5,       // a Finder's cell formats read from its file (format_records.hpp)
    DefinedNames = 6,  // a book's or a Finder's defined names (object_records.hpp)
    Kept = 7,          // the file an opened book keeps (kept_records.hpp)
    // Sheet level
    Name = 16,         // text
    State = 17,        // text
    Merges = 18,       // u64 count, then u32 start_row, u32 end_row, u16 start_col, u16 end_col each
    Rows = 19,         // u64 count, then u32 row, f64 height, u8 hidden each
    Columns = 20,      // u64 count, then u16 column, f64 width, u8 flags (1 hidden, 2 fitted) each
    Comments = 21,     // u64 count, then u32 row, u16 column, text author, text text each
    Cells = 22,        // u64 count of records in the cells block (cell_records.hpp)
    StyleNumbers = 23, // u64 count, then u32 each: the style numbers a snapshot uses
    StyledBlanks = 24, // u64 count, then u64 coordinate key, u32 style number each
    Defaults = 25,     // f64 row height, f64 column width, f64 fit_min, f64 fit_max, u32 appended row
    Objects = 26,      // panes, autofilter and report objects (object_records.hpp)
    Marks = 27,        // what changed in a sheet of an opened book (kept_records.hpp)
};

// "not a valid tabulon form: <problem>" (ValueError in Python).
Error form_error(std::string_view problem);

// Starts a head: version byte and kind. Sections follow; seal_form ends the head with the
// end tag and the checksum of the whole form.
FormWriter open_head(std::string& head, FormKind kind);
void seal_form(Form& form);

// Checks version, kind (one of `kinds`), the end tag and the checksum; the reader then
// covers the top-level sections only.
Result<FormReader> read_head(const FormView& form, std::initializer_list<FormKind> kinds, FormKind& kind);

struct Section {
    Tag tag;
    std::string_view payload;
};

// The next section of a level; false at the level's end or when the level is malformed
// (then `level.failed()`).
bool next_section(FormReader& level, Section& section);

// Set of sections seen in one level, for "each at most once".
class SeenTags {
public:
    bool first(Tag tag) noexcept {
        const auto bit = std::uint64_t{1} << (static_cast<unsigned>(tag) & 63u);
        if (seen_ & bit) return false;
        seen_ |= bit;
        return true;
    }
    bool has(Tag tag) const noexcept { return seen_ & (std::uint64_t{1} << (static_cast<unsigned>(tag) & 63u)); }

private:
    std::uint64_t seen_ = 0;
};

}  // namespace tabulon::serial
