// The formats a book is written with and the styles part that declares them. Cell
// format 0 is the default and 1 the default date-time format; every style id of the
// caller's mapping gets one format, plus a second for date-time cells when the style
// sets no number format of its own. Style ids are sorted, so the part does not depend
// on the order the mapping was given in. Built-in number format codes are written as
// their built-in ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "xlsx/parts/cell_format.hpp"

namespace tabulon::xlsx {

inline constexpr std::string_view kDefaultDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

struct FormatIds {
    std::uint32_t plain = 0;      // for every value but a date-time
    std::uint32_t date_time = 1;  // for date-time values
};

// The cell formats of an opened file that a table written into it keeps under their
// indices: `formats` by cellXfs index, `differential` by dxfs index.
struct FileFormats {
    const std::vector<CellFormat>* formats = nullptr;
    const std::vector<bool>* is_date = nullptr;
    const std::vector<CellFormat>* differential = nullptr;
};

class StyleTable {
public:
    // No mapping: style ids of cells are ignored.
    StyleTable() = default;
    explicit StyleTable(std::vector<std::pair<std::string, CellFormat>> styles);
    // A table for writing into an opened file: "xf<N>" and "dxf<N>" ids the caller does not
    // override keep index N; the caller's ids and the date-time variants needed (of
    // `date_styles`, the ids of date-time cells, and for date-times without a style when
    // `unstyled_dates`) are appended after the file's formats.
    StyleTable(const StyleTable& given, const FileFormats& file, const std::vector<std::string>& date_styles,
               bool unstyled_dates);

    bool enabled() const noexcept { return enabled_; }
    // The formats of a style id, or nullptr when the mapping lacks it.
    const FormatIds* find(std::string_view style_id) const;
    // The properties of a style id, or nullptr when the mapping lacks it.
    const CellFormat* format_of(std::string_view style_id) const;
    // Registers a differential format (conditional formats) for the part's <dxfs>;
    // returns its index there. Equal formats share one index.
    std::uint32_t add_differential(const CellFormat& format);
    // The complete styles part.
    std::string styles_xml() const;
    // The format of a cell without a style id.
    const FormatIds& unstyled() const noexcept { return unstyled_; }
    // The caller's mapping, sorted by id.
    const std::vector<std::pair<std::string, CellFormat>>& entries() const noexcept { return styles_; }

    // What a table over an opened file adds to its styles part: the elements to append to
    // each list, numbered after the counts the part already has.
    struct Appendix {
        std::vector<std::pair<std::uint32_t, std::string>> number_formats;  // id, code
        std::vector<std::string> fonts, fills, borders, cell_formats, differential;
        bool empty() const noexcept { return cell_formats.empty() && differential.empty(); }
    };
    struct ListCounts {
        std::uint32_t fonts = 0, fills = 0, borders = 0;
        std::uint32_t next_number_format = 164;  // above every id the part uses
    };
    Appendix appendix(const ListCounts& counts) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };

    bool enabled_ = false;
    std::vector<std::pair<std::string, CellFormat>> styles_;  // sorted by id
    boost::unordered_flat_map<std::string, FormatIds, Hash, Equal> ids_;
    std::vector<CellFormat> differential_;
    FormatIds unstyled_;
    // Over an opened file: formats appended after its `xf_base_` cell formats (a date-time
    // variant sets the default date-time code), and the file's differential formats.
    bool over_file_ = false;
    std::uint32_t xf_base_ = 0;
    std::uint32_t dxf_base_ = 0;
    struct Appended {
        std::size_t entry;  // into styles_; kNoEntry: the default format
        bool date_time;
    };
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    std::vector<Appended> appended_;
    const std::vector<CellFormat>* file_differential_ = nullptr;
};

// A differential format as a <dxf> element: only what the format sets (font, number
// format, fill, alignment, protection, border), appended to `out`. A custom number
// format gets `custom_number_format_id` (164 or above; a built-in code its built-in id).
void append_dxf_xml(const CellFormat& format, std::string& out, std::uint32_t custom_number_format_id = 164);
std::string dxf_xml(const CellFormat& format, std::uint32_t custom_number_format_id = 164);

}  // namespace tabulon::xlsx
