// Fixed-size slots for Cell records. A sheet holds up to millions of cells of one size;
// the general allocator would round each 40-byte record up to a 48-byte chunk and pay a
// general-purpose path per cell. Slots come from 32 KiB chunks and are recycled through
// per-thread free lists that trade batches via a shared depot, so a cell may be freed on
// any thread. Chunks are kept for reuse and never returned to the system.
#pragma once

#include <cstddef>

namespace tabulon::detail {

// One slot of sizeof(Cell) bytes, aligned for a Cell; throws std::bad_alloc.
void* allocate_cell_slot();
void free_cell_slot(void* slot) noexcept;

}  // namespace tabulon::detail
