// A ColumnTable handed out through the Arrow C data interface: a schema (a struct of the
// columns) and a stream of one record batch. Every exported structure keeps the table
// alive through its own shared reference, so the structures may be released in any order
// and outlive whatever exported them; each release callback frees only what it owns and
// marks its structure released.
#pragma once

#include <memory>

#include "arrow/arrow_abi.hpp"
#include "arrow/sheet_columns.hpp"

namespace tabulon {

using SharedColumnTable = std::shared_ptr<const ColumnTable>;

// Fill `out` (not yet initialised); throw std::bad_alloc on failure, leaving it released.
void export_schema(const SharedColumnTable& table, ArrowSchema* out);
void export_batch(const SharedColumnTable& table, ArrowArray* out);
// A stream giving the schema, then the one batch, then the end.
void export_stream(const SharedColumnTable& table, ArrowArrayStream* out);

}  // namespace tabulon
