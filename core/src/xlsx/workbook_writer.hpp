// Writing a book as a spreadsheet file. The whole book is checked and every part
// generated and compressed in memory first (under the book's read lock and each sheet's
// in turn); only a complete container is handed to the output, so a refused book writes
// nothing. The same book and styles give the same bytes: no clock time is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "book.hpp"
#include "result.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/container/zip_writer.hpp"

namespace tabulon::xlsx {

// What saving an opened book does with a part of the file it can no longer keep
// consistent with the book (see template_writer.hpp): write it unchanged, or refuse.
enum class OnLoss : std::uint8_t { Keep, Raise };

// Every part of the file, deflated, in container order. Fails with a message naming the
// sheet (and cell) on a sheet name the format refuses, a cell, merge, dimension or
// comment outside the sheet's limits, overlapping merges, a text that is too long or a
// style id the table lacks.
// A book opened from a file is written into that file's package (template_writer.hpp).
[[nodiscard]] Result<std::vector<CompressedPart>> build_workbook_parts(const Book& book, const StyleTable& styles,
                                                                      OnLoss on_loss = OnLoss::Keep);

// The finished file's bytes.
[[nodiscard]] Result<std::string> write_workbook_bytes(const Book& book, const StyleTable& styles,
                                                      OnLoss on_loss = OnLoss::Keep);

// Writes the file at `path` through a temporary file in the same folder, renamed into
// place on success; on any failure no file is left behind and an existing file at `path`
// is unchanged. I/O failures carry the system error number.
[[nodiscard]] Result<std::monostate> write_workbook_file(const Book& book, const StyleTable& styles,
                                                         const std::string& path, OnLoss on_loss = OnLoss::Keep);

// Why a sheet name cannot be written, or an empty string when it can.
std::string sheet_name_problem(std::string_view name);

// A sheet's merged ranges with reversed bounds normalised; refuses a zero or too large
// bound and overlapping ranges (naming the sheet).
[[nodiscard]] Result<std::vector<MergeRange>> check_merge_ranges(const std::string& sheet_name,
                                                                 const std::vector<MergeRange>& given);

}  // namespace tabulon::xlsx
