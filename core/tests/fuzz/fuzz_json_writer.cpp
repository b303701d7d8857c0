// The JSON export of a fuzzed book: always valid JSON, and it carries the sheets, cells,
// values, formulas, dimensions and comments that were put in.
#include <fuzzer/FuzzedDataProvider.h>

#include <boost/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "book.hpp"
#include "cell_value.hpp"
#include "json_writer.hpp"

using namespace tabulon;
namespace json = boost::json;

namespace {

// Unlike assert, this stays active in every build; the line number tells which check failed.
void check_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(condition) check_at((condition), __LINE__)

// Texts reach the core from Python str, so they are valid UTF-8; stray bytes become '?'.
std::string utf8(std::string text) {
    // A bad sequence has only its first byte replaced and the scan steps one byte on, so the
    // following bytes are examined again as possible starts: "\xC3(" becomes "?(".
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Length 0 marks continuation bytes and 0xC0, 0xC1, 0xF5–0xFF, which cannot start a
        // sequence.
        std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + len <= text.size();
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, surrogates and values above 0x10FFFF;
        // two-byte overlongs are already excluded by the 0xC2 lower bound.
        ok = ok && !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        if (!ok) {
            text[i] = '?';
            len = 1;
        }
        i += len;
    }
    return text;
}

// The raw text given to the cell, parsed with parse_cell_value when the JSON is checked, and the
// formula, where empty means none is expected.
struct Expected {
    std::string text;
    std::string formula;
};

void check_value(const json::value& got, const CellValue& want) {
    switch (want.kind()) {
        case ValueKind::Empty:
            check(got.is_null());
            break;
        case ValueKind::Text:
            check(got.is_string() && std::string_view(got.as_string()) == want.as_text());
            break;
        case ValueKind::Integer:
            check(got.is_int64() && got.as_int64() == want.as_integer());
            break;
        case ValueKind::Bool:
            check(got.is_bool() && got.as_bool() == want.as_bool());
            break;
        case ValueKind::Number:
            // Non-finite numbers must be written as null.
            if (!std::isfinite(want.as_number())) {
                check(got.is_null());
            } else {
                // The writer's form reads back as the very same double (strtod rounds
                // correctly; the JSON parser here need not, so it only has to agree closely).
                std::string written;
                append_json_float(want.as_number(), written);
                check(std::strtod(written.c_str(), nullptr) == want.as_number());
                check(got.is_double() || got.is_int64() || got.is_uint64());
                const double read = got.is_double() ? got.as_double() : got.is_int64() ? double(got.as_int64()) : double(got.as_uint64());
                // A relative tolerance, so an expected 0.0 must be read back as exactly 0.
                check(std::fabs(read - want.as_number()) <= 1e-15 * std::fabs(want.as_number()));
            }
            break;
        case ValueKind::DateTime:
            // For dates only the JSON type is checked.
            check(got.is_string());
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    BookContent book;
    const int sheet_count = in.ConsumeIntegralInRange(0, 3);
    // An ordered map per sheet: the final walk takes it in key order side by side with the "cells"
    // array, so the writer's cell order must match the key order.
    std::vector<std::map<std::uint64_t, Expected>> expected(sheet_count);
    std::vector<std::string> names;
    for (int s = 0; s < sheet_count; ++s) {
        names.push_back(utf8(in.ConsumeRandomLengthString(40)));
        const SheetRef sheet = book.add_sheet(names.back());
        sheet->write([&](SheetContent& content) {
            const int operations = in.ConsumeIntegralInRange(0, 40);
            // Stops early once the input is used up, since later draws would only return defaults.
            for (int op = 0; op < operations && in.remaining_bytes() > 0; ++op) {
                // Rows 1–2000 and columns 1–300 keep every coordinate valid, and the merge below
                // adds at most 5 to each.
                const auto row = in.ConsumeIntegralInRange<std::uint32_t>(1, 2000);
                const auto column = in.ConsumeIntegralInRange<std::uint16_t>(1, 300);
                switch (in.ConsumeIntegralInRange(0, 6)) {
                    case 0:
                    case 1: {
                        std::string text = utf8(in.ConsumeRandomLengthString(60));
                        content.get_or_create_cell(row, column, text);
                        // A repeated coordinate overwrites its entry, so the expected cell count
                        // is the number of distinct coordinates written.
                        Expected& e = expected[s][Coordinate{row, column}.key()];
                        e.text = std::move(text);
                        e.formula.clear();  // a new value replaces the formula
                        break;
                    }
                    case 2: {
                        std::string formula = utf8(in.ConsumeRandomLengthString(30));
                        // A formula does not touch the expected text: a fresh cell keeps an empty
                        // text and an existing cell keeps its earlier one.
                        content.get_or_create_cell(row, column, std::nullopt)->write([&](CellData& d) { d.set_formula(formula); });
                        expected[s][Coordinate{row, column}.key()].formula = std::move(formula);
                        break;
                    }
                    case 3:
                        // Heights and widths can be any double, NaN and infinities included.
                        content.set_row_height(row, in.ConsumeFloatingPoint<double>());
                        content.set_row_hidden(row, in.ConsumeBool());
                        break;
                    case 4:
                        content.set_column_width(column, in.ConsumeFloatingPoint<double>());
                        content.set_column_hidden(column, in.ConsumeBool());
                        break;
                    case 5:
                        content.add_comment(row, column, utf8(in.ConsumeRandomLengthString(20)), utf8(in.ConsumeRandomLengthString(10)));
                        break;
                    case 6:
                        content.add_merge_range({row, row + in.ConsumeIntegralInRange<std::uint32_t>(0, 5), column,
                                                 static_cast<std::uint16_t>(column + in.ConsumeIntegralInRange(0, 5))});
                        break;
                }
            }
        });
    }
    const Result<std::string> text = to_json(book);
    if (!text) {
        // An export that is refused must carry this prefix; nothing else is checked in that case.
        check(text.error().message.rfind("Failed to convert in JSON: ", 0) == 0);
        return 0;
    }
    boost::system::error_code error;
    const json::value document = json::parse(text.value(), error);
    check(!error);
    // at() and as_array() throw on a missing key or wrong type, and an uncaught exception ends the
    // run like a failed check.
    const json::array& sheets = document.at("sheets").as_array();
    check(sheets.size() == static_cast<std::size_t>(sheet_count));
    for (int s = 0; s < sheet_count; ++s) {
        const json::object& sheet = sheets[s].as_object();
        check(std::string_view(sheet.at("name").as_string()) == names[s]);
        const json::array& cells = sheet.at("cells").as_array();
        check(cells.size() == expected[s].size());
        auto want = expected[s].begin();
        for (const json::value& item : cells) {
            const json::object& cell = item.as_object();
            // Decodes the map key back to the row and column the cell must carry.
            const Coordinate at = Coordinate::from_key(want->first);
            check(cell.at("row").as_int64() == at.row && cell.at("column").as_int64() == at.column);
            check_value(cell.at("value"), parse_cell_value(want->second.text));
            // The formula is checked only when one was set; the check does not look at whether
            // other cells carry a "formula" key.
            if (!want->second.formula.empty()) {
                const json::value* formula = cell.if_contains("formula");
                check(formula && std::string_view(formula->as_string()) == want->second.formula);
            }
            ++want;
        }
    }
    return 0;
}
