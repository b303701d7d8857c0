// Raw deflate of part data in independent blocks, so that the blocks of one part can be
// compressed on several threads and simply concatenated: every block but the last ends
// with a sync flush (byte aligned, not final), the last one finishes the stream. Each
// block starts a fresh dictionary, so no back reference crosses a block boundary.
// CRC-32 of the uncompressed bytes, per block and combined in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabulon::xlsx {

// Measured on sheet XML: level 2 is as fast as level 1 and about 9% smaller; level 3
// and above take about twice the time for a few percent more.
inline constexpr int kDeflateLevel = 2;

// Appends the deflated form of `input` to `out`; `last` finishes the stream. Uses one
// compressor per thread, kept between calls. False only when the compressor could not
// be allocated.
[[nodiscard]] bool deflate_block(std::string_view input, bool last, std::string& out);

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) noexcept;
// CRC of A followed by B, from CRC(A), CRC(B) and the length of B.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) noexcept;

}  // namespace tabulon::xlsx
