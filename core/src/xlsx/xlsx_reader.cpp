/*
 * Opens an .xlsx file held in memory and turns the chosen worksheets into snapshots. open() checks
 * the container and reads the workbook's structure; the reader then keeps the zip, that structure
 * and the inflate limits. read() finds every needed part and checks their combined expanded size
 * before inflating anything. It then reads the shared strings and styles, on the worker pool when
 * both exist. Last, it reads the worksheets in parallel against those shared tables. Each
 * worksheet's linked objects are added to its snapshot before it is kept, and the first failure in
 * the order given is returned.
 */
#include "xlsx/xlsx_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "parallel/pool.hpp"
#include "xlsx/parts/linked_objects_reader.hpp"
#include "xlsx/parts/shared_strings_reader.hpp"
#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/styles_reader.hpp"

namespace tabulon::xlsx {

namespace {

// The error used when a part the workbook names is not in the container.
Error missing(std::string_view part) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: the part '" + std::string(part) + "' is missing"};
}

}  // namespace

// The workbook structure is read here, so a container without a readable workbook fails at open
// and not at the first read.
Result<XlsxReader> XlsxReader::open(std::string_view bytes, const InflateLimits& limits) {
    Result<ZipReader> zip = ZipReader::open(bytes);
    if (!zip) return zip.error();
    Result<WorkbookInfo> info = read_workbook(zip.value());
    if (!info) return info.error();
    XlsxReader reader;
    reader.zip_ = std::move(zip).value();
    reader.info_ = std::move(info).value();
    reader.limits_ = limits;
    return reader;
}

// Copies the workbook's names in file order; a sheet-scoped name gets that sheet's name in place
// of its index.
std::vector<DefinedName> XlsxReader::defined_names() const {
    std::vector<DefinedName> names;
    for (const DefinedNameEntry& entry : info_.defined_names) {
        // The autofilter's hidden name is dropped here; the header says it comes back as the
        // sheet's autofilter.
        if (entry.name == "_xlnm._FilterDatabase") continue;
        DefinedName name{entry.name, entry.refers_to, std::nullopt, entry.hidden};
        if (entry.sheet) {
            if (*entry.sheet >= info_.sheets.size()) continue;  // scoped to a sheet that is not there
            name.sheet = info_.sheets[*entry.sheet].name;
        }
        names.push_back(std::move(name));
    }
    return names;
}

// Collects the positions of sheets that have a worksheet part and passes them to read(). Other
// sheets are skipped rather than refused.
Result<std::vector<SnapshotRef>> XlsxReader::read_all(std::shared_ptr<const CellFormats>* formats) const {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < info_.sheets.size(); ++i)
        if (info_.sheets[i].worksheet) positions.push_back(i);
    return read(positions, formats);
}

Result<std::vector<SnapshotRef>> XlsxReader::read(const std::vector<std::size_t>& positions,
                                                  std::shared_ptr<const CellFormats>* formats_out) const {
    // Every part is found before any work starts, so a missing one fails fast.
    std::vector<const ZipEntry*> entries;
    entries.reserve(positions.size());
    for (const std::size_t position : positions) {
        if (position >= info_.sheets.size() || !info_.sheets[position].worksheet)
            return Error{ErrorCode::ContentInvalid, "no worksheet at position " + std::to_string(position)};
        const SheetEntry& sheet = info_.sheets[position];
        const ZipEntry* entry = zip_.find(sheet.part);
        if (!entry) return missing(sheet.part);
        entries.push_back(entry);
    }
    // A relationship to a table the package lacks is read as no table: cells still read,
    // those that refer to a missing shared string are skipped.
    const ZipEntry* strings_entry = nullptr;
    bool strings_missing = false;
    // The tables are looked up only when at least one sheet is read. A missing shared strings part
    // is remembered so the sheet reader can skip cells that use it. A missing styles part just
    // leaves default formats.
    if (!info_.shared_strings_part.empty() && !positions.empty()) {
        strings_entry = zip_.find(info_.shared_strings_part);
        strings_missing = strings_entry == nullptr;
    }
    const ZipEntry* styles_entry = nullptr;
    if (!info_.styles_part.empty() && !positions.empty()) styles_entry = zip_.find(info_.styles_part);
    // The theme only resolves colours: a missing one leaves the default theme.
    const ZipEntry* theme_entry =
        styles_entry && !info_.theme_part.empty() ? zip_.find(info_.theme_part) : nullptr;

    // Each size counts at most the limit plus one, so the sum cannot wrap around.
    const std::uint64_t cap = limits_.max_total_bytes + 1;
    std::uint64_t total = 0;
    // The sizes come from the container's directory, so an oversized package is refused before any
    // byte is inflated.
    for (const ZipEntry* entry : entries) total += std::min(entry->uncompressed_size, cap);
    for (const ZipEntry* entry : {strings_entry, styles_entry, theme_entry})
        if (entry) total += std::min(entry->uncompressed_size, cap);
    if (total > limits_.max_total_bytes)
        return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: the parts to read expand beyond the limit of 4 GiB together"};

    // The tables first, side by side.
    SharedStrings strings;
    // Held by a shared pointer so the resolved formats can be handed to the caller once every
    // sheet has been read.
    auto formats_owner = std::make_shared<CellFormats>();
    CellFormats& formats = *formats_owner;
    // Slot 0 holds the shared strings' error and slot 1 the styles' error. Each task writes only
    // its own slot, so the two can run side by side.
    std::optional<Error> table_errors[2];
    auto table_task = [&](std::size_t task) {
        const ZipEntry* entry = task == 0 ? strings_entry : styles_entry;
        if (!entry) return;
        Result<PartBytes> bytes = inflate_part(zip_, *entry, limits_);
        if (!bytes) {
            table_errors[task] = bytes.error();
            return;
        }
        if (task == 0) {
            Result<SharedStrings> read = read_shared_strings(bytes.value().view(), entry->name);
            if (read) strings = std::move(read).value();
            else table_errors[0] = read.error();
        } else {
            // The theme is inflated within the styles task because only the styles reader uses it;
            // a theme that fails to inflate fails the styles.
            std::optional<PartBytes> theme;
            if (theme_entry) {
                Result<PartBytes> theme_bytes = inflate_part(zip_, *theme_entry, limits_);
                if (!theme_bytes) {
                    table_errors[1] = theme_bytes.error();
                    return;
                }
                theme = std::move(theme_bytes).value();
            }
            Result<CellFormats> read =
                read_styles(bytes.value().view(), entry->name, theme ? theme->view() : std::string_view());
            if (read) formats = std::move(read).value();
            else table_errors[1] = read.error();
        }
    };
    // The pool is used only when there are two tables to read. Otherwise both calls run inline,
    // and a call whose table is absent returns at once.
    if (strings_entry && styles_entry) {
        auto body = [&](WorkerPool::Job&, std::size_t task) { table_task(task); };
        WorkerPool::global().run(2, body);
    } else {
        table_task(0);
        table_task(1);
    }
    // When both tables fail, the shared strings' error is the one reported.
    for (const auto& error : table_errors)
        if (error) return *error;

    // Then the worksheets, in parallel; the first failure in workbook order is reported.
    SheetTables context{&strings, &formats, info_.date1904};
    context.strings_missing = strings_missing;
    std::vector<SnapshotRef> snapshots(positions.size());
    std::vector<std::optional<Error>> errors(positions.size());
    auto sheet_task = [&](std::size_t task) {
        const SheetEntry& sheet = info_.sheets[positions[task]];
        Result<PartBytes> bytes = inflate_part(zip_, *entries[task], limits_);
        if (!bytes) {
            errors[task] = bytes.error();
        } else {
            SheetPartLinks links;
            Result<SnapshotRef> snapshot =
                read_sheet_part(bytes.value().view(), sheet.part, sheet.name, sheet.state, context, &links);
            bytes = PartBytes{};  // the part's memory goes back before the linked parts are read
            if (snapshot) {
                // Linked objects are read into the sheet's content through its write access, after
                // the sheet's own part has been parsed.
                Result<std::monostate> linked = snapshot.value()->sheet()->write([&](SheetContent& content) {
                    return read_linked_objects(zip_, limits_, sheet.part, links, content);
                });
                if (linked) snapshots[task] = std::move(snapshot).value();
                else errors[task] = linked.error();
            } else {
                errors[task] = snapshot.error();
            }
        }
        // True when this sheet failed, so the parallel body can stop later sheets.
        return errors[task].has_value();
    };
    if (positions.size() > 1) {
        auto body = [&](WorkerPool::Job& job, std::size_t task) {
            // stop_at starts at or beyond the task count. A failure at task k lowers it to k+1, so
            // later tasks skip their work while earlier ones still run. If task 3 fails, tasks 4
            // and up skip, and tasks 0 to 2 finish and may report an earlier failure.
            if (job.stop_at() <= task) return;  // an earlier sheet failed
            if (sheet_task(task)) job.lower_stop_at(task + 1);
        };
        WorkerPool::global().run(positions.size(), body);
    } else if (positions.size() == 1) {
        sheet_task(0);
    }
    // Scanned in the order given, so the error returned is the earliest one and not the first to
    // happen in time.
    for (auto& error : errors)
        if (error) return *std::move(error);
    // The formats reach the caller only when every sheet succeeded.
    if (formats_out) *formats_out = std::move(formats_owner);
    return snapshots;
}

}  // namespace tabulon::xlsx
