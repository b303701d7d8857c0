// One cell in the stored form: a record in the cells block and its texts in the texts
// block. The record is
//   u32 row, u16 column, u8 data type code, u8 value kind, u8 flags, then by kind:
//   Number f64, Integer i32, Bool u8 (0 or 1), DateTime i32 year, u32 nanosecond and
//   u8 month, day, hour, minute, second; Empty and Text nothing.
// Flags say which texts follow in the texts block, in this order: the Text value, the
// formula (1), the style (2), the hidden value (4), the data type text (8, exactly when
// the code is Other). A frozen cell with a style number from its file (Cell::style_number)
// has flag 16 and the number as u32 after the payload; flag 32 (a writable cell edited
// through its handle) is read but not written: an opened book's sheet keeps that mark in
// its own marks, as filing the cell clears it. Reading checks every field against
// what a cell can hold.
// A long Text value that several cells share (a file's shared string) is stored once:
// the later cells' texts are aliases of the first record, and loading shares it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "cell.hpp"
#include "serial/form_bytes.hpp"

namespace tabulon::serial {

// The smallest record: coordinate, code, kind and flags.
inline constexpr std::size_t kMinCellRecord = 9;

// Texts from this length on are stored once when cells share them.
inline constexpr std::size_t kSharedTextMin = 64;

// Saving: where each long text was written in the texts block, by the address of its
// bytes (cells that share a text share its bytes).
using SavedTexts = boost::unordered_flat_map<const char*, std::size_t>;

// Loading: the first cell of each long text, by its record's offset in the texts block,
// and where that text starts in the joined texts of the snapshot being loaded (`part`
// tells which one).
struct LoadedText {
    CellRef cell;
    std::size_t part = 0;
    std::size_t joined_at = 0;
};
using LoadedTexts = boost::unordered_flat_map<std::uint64_t, LoadedText>;

// `style_number`: the frozen cell's Cell::style_number (0 for writable cells); `writable`:
// a writable cell's record, which keeps the edited mark.
void write_cell_record(const CellData& data, std::uint32_t style_number, FormWriter& cells, FormWriter& texts,
                       SavedTexts& saved, bool writable = false);

// How the last record's Text value was read: `entry` is its long text's entry (new when
// `alias` is false), valid until the next read; nullptr for any other value.
struct ReadText {
    LoadedText* entry = nullptr;
    bool alias = false;
};

// Reads the next record into a new, unfrozen cell and its style number (0 without one;
// the caller freezes the cell with it, or refuses a number where cells cannot hold one).
// On failure returns an empty handle and sets `problem` (a static text). `writable`: the
// record is a writable cell's (it may carry the edited mark).
CellRef read_cell_record(FormReader& cells, FormReader& texts, LoadedTexts& loaded, ReadText& read,
                         std::uint32_t& style_number, const char*& problem, bool writable = false);

}  // namespace tabulon::serial
