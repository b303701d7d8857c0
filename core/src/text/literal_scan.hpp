// Finding a literal byte string in a large buffer: the scan behind the containment
// searches of snapshots. Candidate positions are those where the needle's first and last
// bytes both match, tested 16 or 32 positions at a time (SSE2, or AVX2 where the processor
// has it), and each candidate is confirmed with memcmp; long needles go to the library's
// linear-time memmem, so no input makes the scan quadratic. Pure C++, no state.
#pragma once

#include <cstddef>
#include <string_view>

namespace tabulon {

// The first position of `needle` (non-empty) in [data, data + size), or nullptr.
const char* find_literal(const char* data, std::size_t size, std::string_view needle) noexcept;

// The instruction-set paths find_literal chooses between (the processor's best one, once
// per process); tests pin each path the machine can run against the same answers.
enum class LiteralScanPath { Library, Sse2, Avx2 };
bool literal_scan_path_available(LiteralScanPath path) noexcept;
// find_literal on the given path, which must be available.
const char* find_literal_on(LiteralScanPath path, const char* data, std::size_t size, std::string_view needle) noexcept;

}  // namespace tabulon
