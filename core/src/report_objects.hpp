// The report objects of a sheet (hyperlinks, images, conditional formats, data
// validations, tables; frozen or split panes and the autofilter) and the book's defined
// names: plain records owned by their sheet or book, behind its lock. An object is a kind,
// the cells it covers and its options as (key, value) pairs; the vocabulary of keys is
// declared once in the bindings, the part writers and readers translate the pairs to and
// from the file. Row and column deletion moves objects with their cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tabulon {

// Cells from (start_row, start_col) to (end_row, end_col), bounds included, start <= end.
struct CellArea {
    std::uint32_t start_row = 0;
    std::uint32_t end_row = 0;
    std::uint16_t start_col = 0;
    std::uint16_t end_col = 0;
    friend bool operator==(const CellArea&, const CellArea&) = default;

    static CellArea cell(std::uint32_t row, std::uint16_t col) noexcept { return {row, row, col, col}; }
    // Reversed bounds swapped.
    static CellArea normalised(std::uint32_t r1, std::uint32_t r2, std::uint16_t c1, std::uint16_t c2) noexcept;
    bool overlaps(const CellArea& other) const noexcept {
        return start_row <= other.end_row && other.start_row <= end_row && start_col <= other.end_col &&
               other.start_col <= end_col;
    }
};

struct ObjectOptions;
using OptionList = std::vector<ObjectOptions>;
// None, bool, int, float, str, bytes (a string flagged as binary), list of str, list of dicts.
struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};
using OptionValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes,
                                 std::vector<std::string>, OptionList>;

// Options in the order they were set; a key is set at most once.
struct ObjectOptions {
    std::vector<std::pair<std::string, OptionValue>> items;

    const OptionValue* find(std::string_view key) const noexcept;
    OptionValue* find(std::string_view key) noexcept;
    void set(std::string_view key, OptionValue value);
    void erase(std::string_view key);
    bool has(std::string_view key) const noexcept { return find(key) != nullptr; }
    // The text under `key`, or `fallback` when it is missing or not a text.
    std::string_view text(std::string_view key, std::string_view fallback = {}) const noexcept;
    bool flag(std::string_view key, bool fallback) const noexcept;
    // An int or float under `key`.
    std::optional<double> number(std::string_view key) const noexcept;
    friend bool operator==(const ObjectOptions&, const ObjectOptions&);
};

enum class ObjectKind : std::uint8_t { Hyperlink, Image, ConditionalFormat, DataValidation, Table };

struct ReportObject {
    ObjectKind kind = ObjectKind::Hyperlink;
    CellArea area;  // a hyperlink's or image's anchor cell has start == end
    ObjectOptions options;
};

struct FreezePanes {
    std::uint32_t row = 1;  // the first row that scrolls
    std::uint16_t col = 1;  // the first column that scrolls
    friend bool operator==(const FreezePanes&, const FreezePanes&) = default;
};

struct SplitPanes {
    double y = 0;  // height of the top pane in points; 0: no horizontal split
    double x = 0;  // width of the left pane in character widths; 0: no vertical split
    friend bool operator==(const SplitPanes&, const SplitPanes&) = default;
};

// Everything of a sheet this header describes.
struct SheetObjects {
    std::optional<FreezePanes> freeze_panes;
    std::optional<SplitPanes> split_panes;
    std::optional<CellArea> autofilter;
    std::vector<ReportObject> objects;  // in the order they were added

    bool empty() const noexcept { return !freeze_panes && !split_panes && !autofilter && objects.empty(); }
    // Rows [idx, idx + amount) deleted: objects follow their cells, those wholly inside
    // the band are dropped, ranges crossing it shrink.
    void delete_rows(std::uint32_t idx, std::uint32_t amount);
    void delete_columns(std::uint16_t idx, std::uint16_t amount);
};

struct DefinedName {
    std::string name;
    std::string refers_to;       // a formula, without the leading "="
    std::optional<std::string> sheet;  // the sheet it is scoped to; none: the whole book
    bool hidden = false;
    friend bool operator==(const DefinedName&, const DefinedName&) = default;
};

}  // namespace tabulon
