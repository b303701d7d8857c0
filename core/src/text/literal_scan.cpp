/*
 * Implements find_literal and its per-path twin. On x86-64, needles of two to kFilterLimit bytes
 * go to an SSE2 or AVX2 filter chosen once per process. The filter's candidates are confirmed with
 * memcmp, and the positions it cannot load go to the scalar find_tail. Single bytes use memchr;
 * longer needles, and every needle on other processors, use memmem.
 */
#include "text/literal_scan.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tabulon {

namespace {

constexpr std::size_t kFilterLimit = 64;

// Positions [from, size - k] one at a time: memchr for the first byte, then memcmp.
const char* find_tail(const char* data, std::size_t size, std::size_t from, std::string_view needle) noexcept {
    const std::size_t k = needle.size();
    if (size < k) return nullptr;
    const char* p = data + from;
    const char* const last = data + (size - k);
    while (p <= last) {
        // memchr jumps to the next copy of the first byte no later than the last possible start;
        // only the other k - 1 bytes are then compared.
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(last - p) + 1));
        if (!p) return nullptr;
        if (std::memcmp(p + 1, needle.data() + 1, k - 1) == 0) return p;
        ++p;
    }
    return nullptr;
}

#if defined(__x86_64__)

const char* find_sse2(const char* data, std::size_t size, std::string_view needle) noexcept {
    const std::size_t k = needle.size();
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    std::size_t i = 0;
    // Runs only while the second load, at i + k - 1, stays inside the buffer. With size 40 and k
    // 5, it stops before i = 32, which would read up to byte 52; find_tail takes positions 32 to
    // 35.
    for (; i + k - 1 + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
        // Bit j is set when position i + j holds the needle's first byte and i + j + k - 1 its
        // last byte; only these candidates are compared in full.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            // Lowest set bit first, and blocks go left to right, so the leftmost match is
            // returned.
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(data + i + bit, needle.data(), k) == 0) return data + i + bit;
            mask &= mask - 1;
        }
    }
    return find_tail(data, size, i, needle);
}

// The target attribute lets the AVX2 intrinsics compile here; the function is reached only after a
// check that the processor has AVX2.
__attribute__((target("avx2"))) const char* find_avx2(const char* data, std::size_t size,
                                                      std::string_view needle) noexcept {
    const std::size_t k = needle.size();
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[k - 1]);
    std::size_t i = 0;
    for (; i + k - 1 + 32 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(data + i + bit, needle.data(), k) == 0) return data + i + bit;
            mask &= mask - 1;
        }
    }
    return find_tail(data, size, i, needle);
}

using Finder = const char* (*)(const char*, std::size_t, std::string_view) noexcept;

// Decided by the processor's feature check at run time, so one build serves processors with and
// without AVX2.
Finder choose() noexcept { return __builtin_cpu_supports("avx2") ? &find_avx2 : &find_sse2; }

#endif

}  // namespace

const char* find_literal(const char* data, std::size_t size, std::string_view needle) noexcept {
    if (size < needle.size()) return nullptr;  // also spares memchr/memmem an empty, maybe null, buffer
    if (needle.size() == 1) return static_cast<const char*>(std::memchr(data, needle[0], size));
#if defined(__x86_64__)
    // Confirming a candidate costs up to the needle's length; past this length the
    // library's linear-time search is the safer choice.
    if (needle.size() > kFilterLimit) return static_cast<const char*>(memmem(data, size, needle.data(), needle.size()));
    // A function-local static is initialized once and thread-safely, so the check runs only on the
    // first call.
    static const Finder best = choose();
    return best(data, size, needle);
#else
    return static_cast<const char*>(memmem(data, size, needle.data(), needle.size()));
#endif
}

bool literal_scan_path_available(LiteralScanPath path) noexcept {
    switch (path) {
        case LiteralScanPath::Library: return true;
#if defined(__x86_64__)
        case LiteralScanPath::Sse2: return true;
        case LiteralScanPath::Avx2: return __builtin_cpu_supports("avx2");
#else
        default: return false;
#endif
    }
    return false;
}

const char* find_literal_on(LiteralScanPath path, const char* data, std::size_t size,
                            std::string_view needle) noexcept {
    if (size < needle.size()) return nullptr;
    // Here single-byte needles go to memmem rather than memchr, as long needles and the Library
    // path do.
    if (needle.size() == 1 || needle.size() > kFilterLimit || path == LiteralScanPath::Library)
        return static_cast<const char*>(memmem(data, size, needle.data(), needle.size()));
#if defined(__x86_64__)
    return path == LiteralScanPath::Avx2 ? find_avx2(data, size, needle) : find_sse2(data, size, needle);
#else
    // Reached only for Sse2 or Avx2 off x86-64, where literal_scan_path_available reports them
    // unavailable.
    return nullptr;
#endif
}

}  // namespace tabulon
