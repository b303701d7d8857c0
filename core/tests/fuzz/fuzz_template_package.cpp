// libFuzzer target: any bytes opened as a writable book that keeps its file (reader,
// kept package, thawed cells with their style ids), then every sheet's cells and change
// marks read back. A book just opened must count as unchanged. Limits are lowered so one
// input cannot allocate much.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "book.hpp"
#include "xlsx/package/book_opener.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tabulon;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    xlsx::InflateLimits limits;
    limits.max_part_bytes = 8u << 20;
    Result<BookRef> opened = xlsx::open_book(bytes, limits);
    if (!opened) return 0;
    const BookRef& book = opened.value();
    std::size_t total = book->read([](const BookContent& content) {
        if (content.workbook_changed() || !content.kept()) __builtin_trap();
        std::size_t sum = content.defined_names().size();
        for (const SheetRef& sheet : content.sheets()) {
            sum += sheet->read([](const SheetContent& s) {
                if (s.changed_since_open() || !s.kept_position()) __builtin_trap();
                std::size_t n = 0;
                for (const CellRef& cell : s.ordered_cells()) n += cell->value_text().size();
                return n;
            });
        }
        return sum;
    });
    return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
