// The file a book was opened from, kept for saving the book again: the file's bytes
// (shared, never copied per part), its central directory, its workbook structure, and
// the counts of its cell formats and differential formats (the indices a save keeps).
// Immutable once opened, so any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kept_source.hpp"
#include "result.hpp"
#include "xlsx/container/part_inflater.hpp"
#include "xlsx/container/zip_reader.hpp"
#include "xlsx/parts/styles_reader.hpp"
#include "xlsx/parts/workbook_reader.hpp"

namespace tabulon::xlsx {

class KeptPackage final : public KeptSource {
public:
    // Reads the container, the workbook structure and the styles part of `bytes`.
    [[nodiscard]] static Result<std::shared_ptr<const KeptPackage>> open(std::shared_ptr<const std::string> bytes,
                                                                         const InflateLimits& limits);
    // The same with the styles part already read (by the reader that opened the file) and
    // the style numbers its cells use (ascending, without 0).
    [[nodiscard]] static Result<std::shared_ptr<const KeptPackage>> open(
        std::shared_ptr<const std::string> bytes, const InflateLimits& limits, std::shared_ptr<const CellFormats> formats,
        std::vector<std::uint32_t> used_style_numbers = {});

    KeptPackage(const KeptPackage&) = delete;
    KeptPackage& operator=(const KeptPackage&) = delete;

    std::string_view bytes() const noexcept { return *bytes_; }
    const std::shared_ptr<const std::string>& shared_bytes() const noexcept { return bytes_; }
    const ZipReader& zip() const noexcept { return zip_; }
    // Sheets in workbook order (SheetContent::kept_position indexes this list), each with
    // its part, relationship id and sheetId.
    const WorkbookInfo& workbook() const noexcept { return info_; }
    const InflateLimits& limits() const noexcept { return limits_; }
    // The file's resolved formats (what a reader of the same file shows).
    const CellFormats& formats() const noexcept { return *formats_; }
    const std::shared_ptr<const CellFormats>& shared_formats() const noexcept { return formats_; }
    // Entries of the styles part's cellXfs and dxfs.
    std::size_t cell_format_count() const noexcept { return formats_->formats.size(); }
    std::size_t differential_format_count() const noexcept { return formats_->differential.size(); }
    // The style numbers (Cell::style_number) the file's cells use, as given to open().
    const std::vector<std::uint32_t>& used_style_numbers() const noexcept { return used_style_numbers_; }

private:
    KeptPackage() = default;

    std::shared_ptr<const std::string> bytes_;
    ZipReader zip_;  // views into *bytes_
    WorkbookInfo info_;
    InflateLimits limits_;
    std::shared_ptr<const CellFormats> formats_;
    std::vector<std::uint32_t> used_style_numbers_;
};

}  // namespace tabulon::xlsx
