// The JSON export: the book's text, either whole or as pieces to be joined by the caller.
#pragma once

#include <string>
#include <vector>

#include "book.hpp"
#include "result.hpp"
#include "sheet.hpp"

namespace tabulon {

// Text of the whole book; the caller holds the book's read lock. On failure the error
// message starts with "Failed to convert in JSON: ".
Result<std::string> to_json(const BookContent& book);

// A run of the export's text; `ascii` when it holds no byte above 0x7F.
struct JsonPiece {
    std::string text;
    bool ascii = false;
};

// The same text as consecutive pieces, so a caller can build its own string from them
// without joining them first. The cells of a large sheet are formatted in parallel on
// the worker pool, one piece per block of cells; the caller holds the book's read lock.
Result<std::vector<JsonPiece>> to_json_pieces(const BookContent& book);

// Appends one sheet object; takes the sheet's read lock, then each cell's in turn.
void append_sheet_json(const Sheet& sheet, std::string& out);

// The float format of the export ("20.0", "1e16", "0.00001", "1.5e-7", "-0.0").
void append_json_float(double value, std::string& out);
// A JSON string with the export's escaping.
void append_json_string(std::string_view text, std::string& out);

}  // namespace tabulon
