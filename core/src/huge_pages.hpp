// Huge-page advice for large buffers about to be filled for the first time. Tens of
// megabytes of fresh 4 KiB pages cost one fault each, often more than writing them; on
// Linux with transparent huge pages in "madvise" mode, advised ranges fault 2 MiB at a
// time. Only the 2 MiB-aligned interior of the buffer is advised, so nothing outside it
// is affected; elsewhere, and for buffers below a few huge pages, this does nothing.
#pragma once

#include <cstddef>

namespace tabulon {

void advise_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace tabulon
