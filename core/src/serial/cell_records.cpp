/*
 * Turns one cell into its stored record and back. write_cell_record builds a flag byte from the
 * cell's optional texts, its style number and its edited mark. It puts the fixed fields and the
 * kind's payload in the cells block, then appends the texts in flag order to the texts block.
 * read_cell_record reads the same fields in the same order, checks each against what a cell can
 * hold, and builds a new cell. For long Text values, SavedTexts maps bytes to the offset where
 * they were first written, so later cells write an alias, and LoadedTexts maps that offset back to
 * the first loaded cell, so aliases share its value.
 */
#include "serial/cell_records.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cell_value.hpp"

namespace tabulon::serial {

namespace {

// Bit values of the flag byte; read rejects any bit outside kAllFlags, and kTextFlags are the bits
// that put a text in the texts block after the value.
enum Flag : std::uint8_t {
    kFormula = 1,
    kStyle = 2,
    kHiddenValue = 4,
    kDataTypeText = 8,
    kStyleNumber = 16,
    kEdited = 32,
};
constexpr std::uint8_t kAllFlags = kFormula | kStyle | kHiddenValue | kDataTypeText | kStyleNumber | kEdited;
constexpr std::uint8_t kTextFlags = kFormula | kStyle | kHiddenValue | kDataTypeText;

// Gregorian rule: 2000 and 2024 are leap, 1900 is not. C++ remainder keeps the sign, so -4 % 4 is
// 0 and negative years follow the same rule.
bool is_leap(std::int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Any year a DateTime holds (the value text writes a signed year), a real calendar day,
// and a time of day whose second may be 60.
bool valid_date_time(const DateTime& d) noexcept {
    static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.month < 1 || d.month > 12 || d.day < 1) return false;
    // February gains a day only in a leap year: month 2 of 2024 allows day 29, month 2 of 2023
    // only 28.
    const unsigned days = kDays[d.month - 1] + (d.month == 2 && is_leap(d.year) ? 1u : 0u);
    return d.day <= days && d.hour <= 23 && d.minute <= 59 && d.second <= 60 && d.nanosecond <= 999'999'999u;
}

// Data type texts that read rejects under the Other code: the empty text and these one-letter
// codes.
bool is_code_text(std::string_view text) noexcept {
    return text.empty() || text == "s" || text == "n" || text == "b" || text == "d" || text == "f";
}

// Short texts are always written in full. A long text is keyed by the address of its bytes: the
// first time, it is written in full and its offset is saved; later, it becomes an alias to that
// offset.
void write_value_text(std::string_view text, FormWriter& texts, SavedTexts& saved) {
    if (text.size() < kSharedTextMin) return texts.text(text);
    // try_emplace leaves the saved offset untouched when the address was already seen, so found
    // points at the earlier record's offset.
    const auto [found, fresh] = saved.try_emplace(text.data(), texts.size());
    if (!fresh) {
        // The same bytes unless a cell changed meanwhile and its block went to another text.
        FormReader earlier(std::string_view(texts.bytes()).substr(found->second));
        std::string_view written;
        if (earlier.text(written) && written == text) return texts.alias(found->second);
        // The earlier record no longer holds these bytes, or does not parse as a text, so this
        // write becomes the new target for the address.
        found->second = texts.size();
    }
    texts.text(text);
}

}  // namespace

void write_cell_record(const CellData& data, std::uint32_t style_number, FormWriter& cells, FormWriter& texts,
                       SavedTexts& saved, bool writable) {
    const CellExtras* extras = data.extras.get();
    // A zero style number means none, so it sets no flag; read rejects a stored zero.
    std::uint8_t flags = style_number != 0 ? kStyleNumber : 0;
    if (extras) {
        if (extras->formula) flags |= kFormula;
        if (extras->style) flags |= kStyle;
        if (extras->hidden_value) flags |= kHiddenValue;
    }
    if (data.data_type == DataTypeCode::Other) flags |= kDataTypeText;
    // The edited mark is kept only for writable cells, matching the check in read_cell_record.
    if (writable && data.edited) flags |= kEdited;

    cells.put(data.row);
    cells.put(data.column);
    cells.put(static_cast<std::uint8_t>(data.data_type));
    const ValueKind kind = data.value.kind();
    cells.put(static_cast<std::uint8_t>(kind));
    cells.put(flags);
    // The Text value goes to the texts block here, before the formula and other texts, which is
    // the order read relies on.
    switch (kind) {
        case ValueKind::Empty: break;
        case ValueKind::Text: write_value_text(data.value.as_text(), texts, saved); break;
        case ValueKind::Number: cells.put(data.value.as_number()); break;
        case ValueKind::Integer: cells.put(data.value.as_integer()); break;
        case ValueKind::Bool: cells.put(static_cast<std::uint8_t>(data.value.as_bool())); break;
        case ValueKind::DateTime: {
            const DateTime d = data.value.as_date_time();
            cells.put(d.year);
            cells.put(d.nanosecond);
            // Year and nanosecond go first, then the five byte fields; read takes them in the same
            // order.
            for (const std::uint8_t field : {d.month, d.day, d.hour, d.minute, d.second}) cells.put(field);
            break;
        }
    }
    // These follow in the order read_cell_record takes them: the style number in cells, then
    // formula, style, hidden value and data type text in texts.
    if (flags & kStyleNumber) cells.put(style_number);
    if (flags & kFormula) texts.text(*extras->formula);
    if (flags & kStyle) texts.text(*extras->style);
    if (flags & kHiddenValue) texts.text(*extras->hidden_value);
    if (flags & kDataTypeText) texts.text(data.data_type_text());
}

CellRef read_cell_record(FormReader& cells, FormReader& texts, LoadedTexts& loaded, ReadText& read,
                         std::uint32_t& style_number, const char*& problem, bool writable) {
    // Outputs are reset first so a failure leaves no entry or style number from an earlier record.
    read = ReadText{};
    style_number = 0;
    std::uint32_t row;
    std::uint16_t column;
    std::uint8_t code, kind, flags;
    if (!cells.get(row) || !cells.get(column) || !cells.get(code) || !cells.get(kind) || !cells.get(flags)) {
        problem = "a cell record is cut short";
        return {};
    }
    // The data type text flag must be set exactly when the code is Other: code Other without flag
    // 8, or flag 8 with another code, fails.
    if (code > static_cast<std::uint8_t>(DataTypeCode::Other) || kind > static_cast<std::uint8_t>(ValueKind::DateTime) ||
        (flags & ~kAllFlags) != 0 || ((flags & kDataTypeText) != 0) != (code == static_cast<std::uint8_t>(DataTypeCode::Other))) {
        problem = "a cell record has an unknown data type, value kind or flag";
        return {};
    }
    // Only a writable cell is edited, and only one with no style number from a file.
    if ((flags & kEdited) && (!writable || (flags & kStyleNumber))) {
        problem = "a readable cell is marked as edited";
        return {};
    }

    CellValue value;
    std::optional<std::size_t> fresh_text_at;
    switch (static_cast<ValueKind>(kind)) {
        case ValueKind::Empty: break;
        case ValueKind::Text: {
            // Offset of this text record before it is read; a later alias names this offset.
            const std::size_t at = texts.offset();
            std::string_view text;
            std::uint64_t alias;
            if (!texts.text_or_alias(text, alias)) {
                problem = "a cell's text is cut short or not UTF-8";
                return {};
            }
            // An alias resolves only to a long text loaded earlier through the same map; its value
            // is taken from that first cell, and read marks the result as an alias.
            if (alias != FormReader::kNoAlias) {
                const auto found = loaded.find(alias);
                if (found == loaded.end()) {
                    problem = "a cell's text refers to no earlier long text";
                    return {};
                }
                value = found->second.cell->read([](const CellData& d) { return d.value; });  // shares the text
                read = {&found->second, true};
            } else {
                value = CellValue::text(text);
                // Only texts long enough to be saved as shared can be alias targets, so only these
                // are registered, once the cell exists.
                if (text.size() >= kSharedTextMin) fresh_text_at = at;
            }
            break;
        }
        case ValueKind::Number: {
            double number;
            // A short read just breaks: the reader is then failed, and the check after the switch
            // reports it.
            if (!cells.get(number)) break;
            value = CellValue::number(number);
            break;
        }
        case ValueKind::Integer: {
            std::int32_t integer;
            if (!cells.get(integer)) break;
            value = CellValue::integer(integer);
            break;
        }
        case ValueKind::Bool: {
            std::uint8_t flag;
            if (!cells.get(flag)) break;
            if (flag > 1) {
                problem = "a cell's boolean is neither 0 nor 1";
                return {};
            }
            value = CellValue::boolean(flag != 0);
            break;
        }
        case ValueKind::DateTime: {
            DateTime d;
            if (!cells.get(d.year) || !cells.get(d.nanosecond) || !cells.get(d.month) || !cells.get(d.day) ||
                !cells.get(d.hour) || !cells.get(d.minute) || !cells.get(d.second))
                break;
            if (!valid_date_time(d)) {
                problem = "a cell's date-time is not a real date and time";
                return {};
            }
            value = CellValue::date_time(d);
            break;
        }
    }
    // A present style number must be nonzero, matching write, which sets the flag only for nonzero
    // numbers.
    if ((flags & kStyleNumber) && (!cells.get(style_number) || style_number == 0)) {
        problem = "a cell's style number is cut short or zero";
        return {};
    }
    if (cells.failed()) {
        problem = "a cell record is cut short";
        return {};
    }

    std::unique_ptr<CellExtras> extras;
    // Texts are read in the writer's order: formula, style, hidden value, then the data type text;
    // take skips a field whose flag is clear.
    if (flags & kTextFlags) {
        extras = std::make_unique<CellExtras>();
        std::string_view text;
        auto take = [&](Flag flag, std::optional<std::string>& field) {
            if (!(flags & flag)) return true;
            if (!texts.text(text)) return false;
            field.emplace(text);
            return true;
        };
        if (!take(kFormula, extras->formula) || !take(kStyle, extras->style) ||
            !take(kHiddenValue, extras->hidden_value)) {
            problem = "a cell's text is cut short or not UTF-8";
            return {};
        }
        if (flags & kDataTypeText) {
            if (!texts.text(text)) {
                problem = "a cell's text is cut short or not UTF-8";
                return {};
            }
            if (is_code_text(text)) {
                problem = "a cell's data type text stands for a data type code";
                return {};
            }
            extras->data_type_text.assign(text);
        }
        // A side record only for what needs one, as the setters keep it.
        if (!extras->formula && !extras->style && !extras->hidden_value && extras->data_type_text.empty()) extras.reset();
    }

    // The cell is built before its text is registered, since the entry holds the cell handle that
    // later aliases read the value from.
    CellRef cell = make_ref<Cell>(Coordinate{row, column}, std::move(value));
    cell->write([&](CellData& data) {
        data.data_type = static_cast<DataTypeCode>(code);
        data.edited = (flags & kEdited) != 0;
        data.extras = std::move(extras);
    });
    // The new entry, keyed by the offset taken before the text was read, starts with part and
    // joined_at at zero.
    if (fresh_text_at) read = {&(loaded[*fresh_text_at] = LoadedText{cell, 0, 0}), false};
    return cell;
}

}  // namespace tabulon::serial
