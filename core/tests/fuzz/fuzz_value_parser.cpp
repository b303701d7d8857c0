// User text -> cell value: never fails, and the value's text reads back as the same value
// wherever the rendering is meant to be exact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cell_value.hpp"

using namespace tabulon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CellValue value = parse_cell_value(text);
    char buffer[kValueTextBufferSize];
    const std::string_view rendered = value_text_view(value, buffer);
    if (rendered.size() > kValueTextBufferSize && value.kind() != ValueKind::Text) std::abort();
    switch (value.kind()) {
        case ValueKind::Empty:
            if (!text.empty()) std::abort();
            break;
        case ValueKind::Text:
            if (value.as_text() != text || rendered != text) std::abort();
            break;
        case ValueKind::Integer:
        case ValueKind::Bool:
        case ValueKind::DateTime:
            // The rendering of these kinds is exact: it parses back to the same value.
            if (!(parse_cell_value(rendered) == value)) std::abort();
            break;
        case ValueKind::Number:
            break;
    }
    DateTime date_time;
    if (parse_date_time(text, date_time)) {
        if (date_time.month < 1 || date_time.month > 12 || date_time.day < 1 || date_time.day > 31 ||
            date_time.hour > 23 || date_time.minute > 59 || date_time.second > 60)
            std::abort();
    }
    const CellValue copy = value;
    if (!(copy == value)) std::abort();
    return 0;
}
