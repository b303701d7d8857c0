/*
 * Builds a KeptPackage from a file's bytes. It opens the zip directory first, then reads the
 * workbook structure, then reads the cell formats unless the caller already supplies them. A
 * failure at any step returns that step's error and no package.
 */
#include "xlsx/package/kept_package.hpp"

#include <optional>
#include <utility>

namespace tabulon::xlsx {

namespace {

// Reads the styles part and, when the workbook names one, the theme part. A file with no styles
// part, or whose named styles part is not in the zip, gets default-constructed formats instead of
// an error.
Result<CellFormats> read_formats(const ZipReader& zip, const WorkbookInfo& info, const InflateLimits& limits) {
    const ZipEntry* styles = info.styles_part.empty() ? nullptr : zip.find(info.styles_part);
    if (!styles) return CellFormats{};
    Result<PartBytes> xml = inflate_part(zip, *styles, limits);
    if (!xml) return xml.error();
    std::optional<PartBytes> theme;
    if (const ZipEntry* entry = info.theme_part.empty() ? nullptr : zip.find(info.theme_part)) {
        Result<PartBytes> read = inflate_part(zip, *entry, limits);
        if (!read) return read.error();
        theme = std::move(read).value();
    }
    return read_styles(xml.value().view(), styles->name, theme ? theme->view() : std::string_view());
}

}  // namespace

Result<std::shared_ptr<const KeptPackage>> KeptPackage::open(std::shared_ptr<const std::string> bytes,
                                                             const InflateLimits& limits) {
    // Passing no formats makes the other overload read the styles part itself.
    return open(std::move(bytes), limits, nullptr, {});
}

Result<std::shared_ptr<const KeptPackage>> KeptPackage::open(std::shared_ptr<const std::string> bytes,
                                                             const InflateLimits& limits,
                                                             std::shared_ptr<const CellFormats> formats,
                                                             std::vector<std::uint32_t> used_style_numbers) {
    if (!bytes) return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: no bytes"};
    // The constructor is private, so std::make_shared cannot call it.
    std::shared_ptr<KeptPackage> package(new KeptPackage());
    package->bytes_ = std::move(bytes);
    // The bytes are stored in the package before the zip is opened, because the reader keeps views
    // into *bytes_ that must stay valid.
    Result<ZipReader> zip = ZipReader::open(*package->bytes_);
    if (!zip) return zip.error();
    package->zip_ = std::move(zip).value();
    Result<WorkbookInfo> info = read_workbook(package->zip_);
    if (!info) return info.error();
    package->info_ = std::move(info).value();
    package->limits_ = limits;
    if (!formats) {
        Result<CellFormats> read = read_formats(package->zip_, package->info_, limits);
        if (!read) return read.error();
        formats = std::make_shared<const CellFormats>(std::move(read).value());
    }
    package->formats_ = std::move(formats);
    package->used_style_numbers_ = std::move(used_style_numbers);
    return std::shared_ptr<const KeptPackage>(std::move(package));
}

}  // namespace tabulon::xlsx
