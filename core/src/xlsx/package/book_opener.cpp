#include "xlsx/package/book_opener.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "parallel/pool.hpp"
#include "xlsx/package/kept_package.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace tabulon::xlsx {

namespace {

void give_style(CellData& data, std::uint32_t style_number) {
    if (!style_number) return;
    if (!data.extras) data.extras = std::make_unique<CellExtras>();
    data.extras->style.emplace(style_id_of(style_number));
}

// The snapshot's records in coordinate order, with a blank styled record, made ready
// here, for each cell that holds only a format.
std::vector<CellRef> cells_in_order(const Snapshot& snapshot) {
    const std::span<const CellRef> read = snapshot.cells();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> blanks = snapshot.styled_blanks();
    std::sort(blanks.begin(), blanks.end());
    std::vector<CellRef> cells;
    cells.reserve(read.size() + blanks.size());
    std::size_t b = 0;
    auto add_blanks_before = [&](std::uint64_t key) {
        for (; b < blanks.size() && blanks[b].first <= key; ++b) {
            if (blanks[b].first == key) continue;  // the cell holds more than its format
            if (!cells.empty() && cells.back()->key() == blanks[b].first) continue;  // listed twice
            CellRef blank = make_ref<Cell>(Coordinate::from_key(blanks[b].first), CellValue());
            give_style(blank->unpublished_data(), blanks[b].second);
            blank->watch_unpublished();
            cells.push_back(std::move(blank));
        }
    };
    for (const CellRef& cell : read) {
        add_blanks_before(cell->key());
        cells.push_back(cell);
    }
    add_blanks_before(~std::uint64_t{0});
    return cells;
}

// The reader's records become ordinary ones in place (no one else holds them), each with
// the style id of its format.
void prepare_cells(std::span<const CellRef> cells) {
    for (const CellRef& cell : cells) {
        if (cell->frozen()) give_style(cell->unpublished_data(), cell->thaw());  // not a blank made above
        cell->watch_unpublished();
    }
}

// The records prepared in chunks on the pool, then handed to the sheet in order.
void fill_sheet(SheetContent& sheet, std::vector<CellRef> cells) {
    constexpr std::size_t kChunk = 1 << 15;
    if (cells.size() <= kChunk) {
        prepare_cells(cells);
    } else {
        auto body = [&](WorkerPool::Job&, std::size_t task) {
            const std::size_t begin = task * kChunk;
            prepare_cells(std::span(cells).subspan(begin, std::min(kChunk, cells.size() - begin)));
        };
        WorkerPool::global().run((cells.size() + kChunk - 1) / kChunk, body);
    }
    sheet.adopt_cells_in_order(std::move(cells));
}

}  // namespace

std::string style_id_of(std::uint32_t style_number) { return "xf" + std::to_string(style_number - 1); }

Result<BookRef> open_book(std::shared_ptr<const std::string> bytes, const InflateLimits& limits) {
    if (!bytes) return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: no bytes"};
    Result<XlsxReader> reader = XlsxReader::open(*bytes, limits);
    if (!reader) return reader.error();
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < reader.value().sheets().size(); ++i)
        if (reader.value().sheets()[i].worksheet) positions.push_back(i);
    std::shared_ptr<const CellFormats> formats;
    Result<std::vector<SnapshotRef>> snapshots = reader.value().read(positions, &formats);
    if (!snapshots) return snapshots.error();

    std::vector<std::uint32_t> used;
    for (const SnapshotRef& snapshot : snapshots.value())
        used.insert(used.end(), snapshot->used_style_numbers().begin(), snapshot->used_style_numbers().end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // Without worksheets the reader reads no formats; the package then reads them itself.
    if (positions.empty()) formats = nullptr;
    Result<std::shared_ptr<const KeptPackage>> package =
        KeptPackage::open(std::move(bytes), limits, std::move(formats), std::move(used));
    if (!package) return package.error();

    BookRef book = make_ref<Book>();
    book->write([&](BookContent& content) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            SnapshotRef snapshot = std::move(snapshots.value()[i]);
            std::vector<CellRef> cells = cells_in_order(*snapshot);
            SheetRef sheet = snapshot->sheet();
            snapshot = nullptr;  // the records are the sheet's alone from here
            sheet->write([&](SheetContent& s) {
                fill_sheet(s, std::move(cells));
                s.set_kept_position(static_cast<std::uint32_t>(positions[i]));
            });
            content.append_sheet(std::move(sheet));
        }
        for (DefinedName& name : reader.value().defined_names()) content.define_name(std::move(name));
        content.set_kept(std::move(package).value());
        content.mark_unchanged();
    });
    return book;
}

}  // namespace tabulon::xlsx
