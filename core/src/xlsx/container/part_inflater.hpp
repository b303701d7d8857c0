// Expanding one zip entry into memory, with the limits that keep a hostile archive from
// taking gigabytes: a cap on any part's expanded size and on its expansion ratio, both
// checked against the declared size before anything is allocated, and the declared size
// enforced while inflating (the output buffer is exactly that large). CRC-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "result.hpp"
#include "xlsx/container/zip_reader.hpp"

namespace tabulon::xlsx {

struct InflateLimits {
    // No part may expand beyond this many bytes.
    std::uint64_t max_part_bytes = std::uint64_t{1} << 30;
    // Above `ratio_floor_bytes`, a part may expand at most this many times its stored size.
    std::uint64_t max_ratio = 1000;
    std::uint64_t ratio_floor_bytes = std::uint64_t{1} << 20;
    // The parts one read inflates may expand to at most this much together.
    std::uint64_t max_total_bytes = std::uint64_t{4} << 30;
};

// Expanded part bytes; the buffer is not zero-filled first, the inflater writes all of it.
struct PartBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const noexcept { return {data.get(), size}; }
};

// The expanded bytes of `entry`.
[[nodiscard]] Result<PartBytes> inflate_part(const ZipReader& zip, const ZipEntry& entry,
                                               const InflateLimits& limits = {});

}  // namespace tabulon::xlsx
