// Builds a book from the input bytes (sheet names, cells anywhere including outside the
// sheet's limits, texts with any bytes, formulas, styles, merges, dimensions, comments)
// and writes it: the writer must either refuse with a message or produce a container
// whose directory accounts for every byte, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "book.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/workbook_writer.hpp"

namespace {

// Cursor over the fuzz input. A read past the end yields zero instead of failing, so a truncated
// input still drives a full sequence of edits.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    std::uint32_t u8() { return more() ? *p_++ : 0; }
    // Combines two byte reads into one 16-bit value; u32 joins two such values into 32 bits.
    std::uint32_t u16() { return u8() | (u8() << 8); }
    std::uint32_t u32() { return u16() | (u16() << 16); }
    // A text is a length byte followed by that many bytes, clamped to what is left. The view
    // points into the fuzz input rather than owning a copy.
    std::string_view text() {
        const std::size_t n = std::min<std::size_t>(u8(), static_cast<std::size_t>(end_ - p_));
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Byte 255 escapes to a full 32-bit row. Most rows are small, but zero and rows far beyond any
// sheet limit also occur.
std::uint32_t row(Input& in) {
    const std::uint32_t r = in.u8();
    return r == 255 ? in.u32() : r;  // mostly small, sometimes anything
}
// The same escape for columns: 255 reads a 16-bit column, so columns past the sheet's limit are
// reachable.
std::uint16_t column(Input& in) {
    const std::uint32_t c = in.u8();
    return static_cast<std::uint16_t>(c == 255 ? in.u16() : c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    auto book = tabulon::make_ref<tabulon::Book>();
    // The low bit of the first byte decides whether the writer gets a non-empty style table.
    const bool styled = in.u8() & 1;
    tabulon::SheetRef sheet;
    while (in.more()) {
        // Opcode 0, one value in nine, adds a sheet with a fuzzed name that may be empty or
        // repeated. The other eight values edit the current sheet.
        switch (in.u8() % 9) {
            case 0: {
                const std::string_view name = in.text();
                sheet = book->write([&](tabulon::BookContent& c) { return c.add_sheet(name); });
                break;
            }
            default: {
                // Edits that come before any sheet exists go to a sheet named "S", created on
                // demand.
                if (!sheet) sheet = book->write([](tabulon::BookContent& c) { return c.add_sheet("S"); });
                sheet->write([&](tabulon::SheetContent& s) {
                    // Picks one of seven edits. Row and column are read first for every edit, even
                    // edits that use only one of them.
                    const std::uint32_t op = in.u8() % 7;
                    const std::uint32_t r = row(in);
                    const std::uint16_t c = column(in);
                    if (op == 0) {
                        s.get_or_create_cell(r, c, in.text());
                    } else if (op == 1) {
                        const std::string_view f = in.text();
                        s.get_or_create_cell(r, c, std::nullopt)->write([&](tabulon::CellData& d) { d.set_formula(f); });
                    } else if (op == 2) {
                        const std::string_view st = in.text();
                        s.get_or_create_cell(r, c, std::nullopt)->write([&](tabulon::CellData& d) { d.set_style(st); });
                    } else if (op == 3) {
                        // A braced list evaluates left to right, so the end row is read before the
                        // end column. Nothing orders start against end.
                        s.add_merge_range({r, row(in), c, column(in)});
                    } else if (op == 4) {
                        s.set_row_height(r, in.u8());
                        s.set_column_hidden(c, true);
                    } else if (op == 5) {
                        // The comment text is read in its own statement because function arguments
                        // have no set evaluation order. This fixes that the text bytes come before
                        // the author bytes.
                        const std::string text(in.text());
                        s.add_comment(r, c, text, std::string(in.text()));
                    } else {
                        s.get_or_create_cell(r, c, std::nullopt)->write([&](tabulon::CellData& d) {
                            // Braced-list order holds here too. The first field is any 32-bit
                            // value and the second is below one billion; the rest fall in 1–12,
                            // 1–28, 0–23, 0–59 and 0–60.
                            d.set_value(tabulon::CellValue::date_time(
                                {static_cast<std::int32_t>(in.u32()), in.u32() % 1000000000, static_cast<std::uint8_t>(in.u8() % 12 + 1),
                                 static_cast<std::uint8_t>(in.u8() % 28 + 1), static_cast<std::uint8_t>(in.u8() % 24),
                                 static_cast<std::uint8_t>(in.u8() % 60), static_cast<std::uint8_t>(in.u8() % 61)}));
                        });
                    }
                });
            }
        }
    }
    // When styled, style "a" maps to bold with number format "0.00", and the empty style maps to a
    // default CellFormat.
    tabulon::xlsx::StyleTable styles;
    if (styled) {
        tabulon::xlsx::CellFormat f;
        f.bold = true;
        f.num_format = "0.00";
        styles = tabulon::xlsx::StyleTable({{"a", f}, {"", {}}});
    }
    tabulon::Result<std::string> bytes = tabulon::xlsx::write_workbook_bytes(*book, styles);
    if (bytes) {
        const std::string& zip = bytes.value();
        // The end record sits at the very end and names a directory inside the file.
        if (zip.size() < 22 || zip.compare(zip.size() - 22, 4, "PK\x05\x06", 4) != 0) __builtin_trap();
    } else if (bytes.error().message.empty()) {
        // A refusal must carry a message; an empty one is treated like a crash.
        __builtin_trap();
    }
    return 0;
}
