// libFuzzer target: any bytes as an .xlsx file, through the whole reader (container,
// workbook structure, shared strings, styles, every worksheet) and over every cell of the
// snapshots. Limits are lowered so one input cannot allocate much.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cell_value.hpp"
#include "xlsx/package/book_opener.hpp"
#include "xlsx/xlsx_reader.hpp"
#include "xlsx/formula_shifter.hpp"
#include "xlsx/parts/shared_strings_reader.hpp"
#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/styles_reader.hpp"
#include "xlsx/parts/comments_part_reader.hpp"
#include "xlsx/parts/drawing_part_reader.hpp"
#include "xlsx/parts/table_part_reader.hpp"
#include "image_info.hpp"
#include "xlsx/xml/xml_scanner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tabulon::xlsx::InflateLimits limits;
    limits.max_part_bytes = 8u << 20;
    const auto reader = tabulon::xlsx::XlsxReader::open(bytes, limits);
    if (reader) {
        const auto sheets = reader.value().read_all();
        if (sheets) {
            std::size_t total = 0;
            total += reader.value().defined_names().size();
            for (const auto& snapshot : sheets.value()) {
                total += snapshot->sheet()->read([](const tabulon::SheetContent& c) {
                    return c.objects().objects.size() + c.comments().size();
                });
                for (std::size_t i = 0; i < snapshot->size(); ++i) total += snapshot->text(i).size();
                for (const auto& cell : snapshot->cells()) total += cell->value_text().size();
                total += snapshot->cells_containing("a").size();  // shared texts are scanned through aliases
            }
            if (total == static_cast<std::size_t>(-1)) return 1;
        }
        // The same file opened as a writable book: the reader's records thawed and filed,
        // then every sheet asked whether it changed (it must not have).
        const auto book = tabulon::xlsx::open_book(std::make_shared<const std::string>(bytes), limits);
        if (book)
            book.value()->read([](const tabulon::BookContent& b) {
                if (b.workbook_changed()) __builtin_trap();
                for (const auto& s : b.sheets())
                    s->read([](const tabulon::SheetContent& c) {
                        if (c.changed_since_open() || c.ordered_cells().size() != c.cell_count()) __builtin_trap();
                    });
            });
    }
    // The part readers on their own, so plain XML inputs reach them without a zip (and
    // its checksums) around them.
    using namespace tabulon::xlsx;
    const auto strings = read_shared_strings(bytes, "strings");
    // The same bytes as the theme too: the theme reader is reached from plain XML.
    const auto formats = read_styles(bytes, "styles", bytes);
    SharedStrings some_strings;
    some_strings.values = {tabulon::CellValue::text("a"), tabulon::CellValue::text("b")};
    CellFormats some_formats;
    some_formats.is_date = {false, true, true};
    some_formats.style_numbers = {0, 2, 2};
    // Small inputs are cut into row chunks too, so that path is fuzzed as well.
    const SheetTables tables{strings ? &strings.value() : &some_strings, formats ? &formats.value() : &some_formats,
                             size % 2 == 0, size % 8 == 0 ? 64 : std::size_t{2} << 20};
    const auto sheet = read_sheet_part(bytes, "sheet", "S", "visible", tables);
    if (sheet)
        for (const auto& cell : sheet.value()->cells()) (void)cell->value_text();
    // The report-object part readers, and the image headers.
    (void)read_table_part(bytes, "table");
    (void)read_drawing_part(bytes, "drawing");
    (void)read_comments_part(bytes, "comments");
    (void)tabulon::image_info(bytes);
    std::string out;
    tabulon::xlsx::shift_formula(bytes.substr(0, 256), 3, -2, out);
    return 0;
}
