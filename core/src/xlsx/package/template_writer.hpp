// Saving a book opened from a file into that file's package, losing nothing the book does
// not model. Entries no change reaches are copied as stored (no inflating, no deflating).
// A sheet no call changed is copied with everything it links to. A changed sheet is
// regenerated from the model with the elements of its original part the model does not
// hold spliced back in schema order; elements whose objects the model holds unchanged
// (views, column layout, merges, filters, conditional formats, validations, links, the
// drawing, tables, comments) are kept as they were, the others are regenerated. New
// sheets become new parts. The file's cell and differential formats keep their indices;
// new formats are appended to its styles part. Shared strings are kept as they are (the
// regenerated cells hold their text inline). Any regenerated or new sheet drops the
// calculation chain and asks for a full calculation on load. The workbook part is edited
// (sheet list, defined names, calculation properties) only when needed, keeping the rest.
//
// What cannot be kept consistently (the `on_loss` cases):
//  - a drawing holding charts, shapes or other objects beside pictures, on a sheet whose
//    pictures changed (the pictures cannot be rewritten without the rest);
//  - a drawing holding such objects, or a pivot table, on a sheet whose rows or columns
//    were deleted at or before where they are anchored;
//  - the legacy drawing of a sheet whose comments changed, when it also holds form
//    controls or other shapes, or when the sheet has threaded comments.
// OnLoss::Keep writes the original part unchanged (the book's edits to those objects are
// not written); OnLoss::Raise refuses, naming the part.
#pragma once

#include <memory>
#include <vector>

#include "book.hpp"
#include "kept_source.hpp"
#include "result.hpp"
#include "xlsx/container/zip_writer.hpp"
#include "xlsx/parts/styles_part_writer.hpp"
#include "xlsx/workbook_writer.hpp"

namespace tabulon::xlsx {

class KeptPackage;

// Every entry of the file, in container order. `owner` keeps the package's bytes alive
// for the copied entries. Fails as build_workbook_parts does, and on a loss under
// OnLoss::Raise.
[[nodiscard]] Result<std::vector<CompressedPart>> build_kept_parts(const BookContent& book, const KeptPackage& package,
                                                                  std::shared_ptr<const KeptSource> owner,
                                                                  const StyleTable& styles, OnLoss on_loss);

}  // namespace tabulon::xlsx
