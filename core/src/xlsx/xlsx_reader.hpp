// Reading an .xlsx file held in memory into readable snapshots, one per worksheet, in
// workbook order. open() checks the container and reads the workbook's structure;
// read() inflates and parses the shared strings and styles (side by side on the worker
// pool), then the chosen worksheets (in parallel, each straight into its snapshot).
// Everything here is plain C++ and runs without the interpreter; the bytes are borrowed
// and must outlive the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "snapshot.hpp"
#include "xlsx/container/part_inflater.hpp"
#include "xlsx/parts/styles_reader.hpp"
#include "xlsx/parts/workbook_reader.hpp"
#include "xlsx/container/zip_reader.hpp"

namespace tabulon::xlsx {

class XlsxReader {
public:
    [[nodiscard]] static Result<XlsxReader> open(std::string_view bytes, const InflateLimits& limits = {});

    // Every sheet of the workbook, worksheets and others, in workbook order.
    const std::vector<SheetEntry>& sheets() const noexcept { return info_.sheets; }
    bool date1904() const noexcept { return info_.date1904; }
    // The workbook's defined names, as the file lists them; the hidden name of a sheet's
    // autofilter is left out (it comes back as the sheet's autofilter).
    std::vector<DefinedName> defined_names() const;

    // Snapshots of the sheets at these positions of sheets(), which must be worksheets,
    // in the order given. Each cell record carries its style number (CellFormats), and
    // `formats`, when given, receives the workbook's resolved formats.
    [[nodiscard]] Result<std::vector<SnapshotRef>> read(const std::vector<std::size_t>& positions,
                                                        std::shared_ptr<const CellFormats>* formats = nullptr) const;
    // Every worksheet, in workbook order.
    [[nodiscard]] Result<std::vector<SnapshotRef>> read_all(std::shared_ptr<const CellFormats>* formats = nullptr) const;

private:
    ZipReader zip_;
    WorkbookInfo info_;
    InflateLimits limits_;
};

}  // namespace tabulon::xlsx
