/*
 * Rewrites formula text in one left-to-right pass. Quoted runs and bracketed runs are copied
 * unchanged. Each run of word characters is tested as an A1 cell reference or, when next to a
 * colon, as a whole column or row; such runs are parsed into a Part, moved, and printed again, and
 * all other text is copied as it stands. `strip_future_prefixes` reuses `copy_quoted` so string
 * literals keep their contents while the prefixes are dropped.
 */
#include "xlsx/formula_shifter.hpp"

#include <charconv>

namespace tabulon::xlsx {

namespace {

// These are the largest row and column numbers; column 16384 is "XFD".
constexpr std::int64_t kMaxRow = 1048576;
constexpr std::int64_t kMaxColumn = 16384;

bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// '$', '.', '\\', '?' and bytes 0x80 and above count as word characters, so "$A$1" or a dotted
// name scans as one token.
bool is_word(char c) noexcept {
    return is_upper(c) || is_digit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '$' || c == '\\' ||
           c == '?' || static_cast<unsigned char>(c) >= 0x80;
}

struct Part {
    bool anchored = false;
    std::int64_t number = 0;  // column or row number, 0 when absent
};

// "$AB" / "AB": letters only.
bool column_part(std::string_view text, Part& part) noexcept {
    std::size_t i = 0;
    part.anchored = !text.empty() && text[0] == '$';
    if (part.anchored) ++i;
    // At most three letters are allowed. "XFD" gives 24·676 + 6·26 + 4 = 16384, while "XFE"
    // (16385) is refused.
    if (i == text.size() || text.size() - i > 3) return false;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (!is_upper(text[i])) return false;
        n = n * 26 + (text[i] - 'A' + 1);
    }
    part.number = n;
    return n <= kMaxColumn;
}

// "$12" / "12": digits only.
bool row_part(std::string_view text, Part& part) noexcept {
    std::size_t i = 0;
    part.anchored = !text.empty() && text[0] == '$';
    if (part.anchored) ++i;
    // At most seven digits are allowed, and row 0 or any row above 1,048,576 is refused.
    if (i == text.size() || text.size() - i > 7) return false;
    std::int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        n = n * 10 + (text[i] - '0');
    }
    part.number = n;
    return n >= 1 && n <= kMaxRow;
}

// Bijective base 26: 28 gives rem 1 ('B') and then 1 gives rem 0 ('A'), which reads "AB" once
// reversed. Moved columns are at most 16384, which is three letters.
void append_column(std::int64_t column, std::string& out) {
    char letters[4];
    int count = 0;
    while (column > 0) {
        const std::int64_t rem = (column - 1) % 26;
        letters[count++] = static_cast<char>('A' + rem);
        column = (column - 1) / 26;
    }
    while (count > 0) out.push_back(letters[--count]);
}

void append_number(std::int64_t n, std::string& out) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out.append(buffer, end);
}

// Moves one part; false when it leaves the sheet.
bool move(Part& part, std::int64_t by, std::int64_t limit) noexcept {
    if (part.anchored) return true;
    part.number += by;
    return part.number >= 1 && part.number <= limit;
}

// Copies a quoted run starting at `i` (the quote itself) through its closing quote, a
// doubled quote standing for one; returns the index after it.
std::size_t copy_quoted(std::string_view f, std::size_t i, std::string& out) {
    // A quote that never closes is copied through to the end of the formula.
    const char quote = f[i];
    std::size_t j = i + 1;
    while (j < f.size()) {
        if (f[j] == quote) {
            if (j + 1 < f.size() && f[j + 1] == quote) {
                j += 2;
                continue;
            }
            ++j;
            break;
        }
        ++j;
    }
    out.append(f.substr(i, j - i));
    return j;
}

}  // namespace

void shift_formula(std::string_view f, std::int64_t rows, std::int64_t columns, std::string& out) {
    const std::size_t n = f.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            i = copy_quoted(f, i, out);
            continue;
        }
        if (c == '[') {
            // Structured references and external-book indexes, possibly nested.
            std::size_t j = i, depth = 0;
            for (; j < n; ++j) {
                if (f[j] == '[') ++depth;
                else if (f[j] == ']' && --depth == 0) break;
            }
            j = j < n ? j + 1 : n;
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (!is_word(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && is_word(f[j])) ++j;
        const std::string_view token = f.substr(i, j - i);
        const char before = i > 0 ? f[i - 1] : '\0';
        const char after = j < n ? f[j] : '\0';
        i = j;
        // A token followed by '(' is a function name, by '!' a sheet name, and by '[' a table or
        // book name; all are kept. For example, "LOG10(" would otherwise read as the cell LOG10
        // and move.
        if (after == '(' || after == '!' || after == '[') {
            out.append(token);
            continue;
        }
        // A cell: column letters then row digits.
        std::size_t split = token[0] == '$' ? 1 : 0;
        while (split < token.size() && is_upper(token[split])) ++split;
        Part column, row;
        // For example, "B2" moved by 1 row and 2 columns gives "D3", and "$B2" gives "$B3". "A1"
        // moved by -1 row gives "#REF!".
        if (split < token.size() && column_part(token.substr(0, split), column) &&
            row_part(token.substr(split), row)) {
            if (move(column, columns, kMaxColumn) && move(row, rows, kMaxRow)) {
                if (column.anchored) out.push_back('$');
                append_column(column.number, out);
                if (row.anchored) out.push_back('$');
                append_number(row.number, out);
            } else {
                out.append("#REF!");
            }
            continue;
        }
        // Whole columns ("A:C") and whole rows ("2:5") appear only beside a colon.
        if (before == ':' || after == ':') {
            if (column_part(token, column)) {
                if (move(column, columns, kMaxColumn)) {
                    if (column.anchored) out.push_back('$');
                    append_column(column.number, out);
                } else {
                    out.append("#REF!");
                }
                continue;
            }
            if (row_part(token, row)) {
                if (move(row, rows, kMaxRow)) {
                    if (row.anchored) out.push_back('$');
                    append_number(row.number, out);
                } else {
                    out.append("#REF!");
                }
                continue;
            }
        }
        // Names, numbers, TRUE and tokens that fail both tests are copied unchanged.
        out.append(token);
    }
}

void strip_future_prefixes(std::string_view f, std::string& out) {
    std::size_t i = 0;
    while (i < f.size()) {
        // Only '"' starts a literal here, so single-quoted sheet names are scanned like any other
        // text.
        if (f[i] == '"') {
            i = copy_quoted(f, i, out);
            continue;
        }
        // The prefix must begin a word: "_xlfn.CONCAT(A1)" becomes "CONCAT(A1)", but the prefix
        // inside "x_xlfn." stays.
        if (f[i] == '_' && (f.substr(i, 6) == "_xlfn." || f.substr(i, 6) == "_xlws.") &&
            (i == 0 || !is_word(f[i - 1]))) {
            i += 6;
            continue;
        }
        out.push_back(f[i++]);
    }
}

}  // namespace tabulon::xlsx
