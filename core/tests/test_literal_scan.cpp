// The literal scanner gives std::string_view::find's answer on every instruction-set path
// the machine runs: needles of 1 to 65 bytes (both sides of the vector widths and of the
// hand-over to the library search), haystacks ending on both sides of 16, 32, 256 and
// 64 KiB, needles planted where a vector block ends, and near misses.
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "text/literal_scan.hpp"

namespace tabulon {
namespace {

constexpr LiteralScanPath kPaths[] = {LiteralScanPath::Library, LiteralScanPath::Sse2, LiteralScanPath::Avx2};

const char* path_name(LiteralScanPath path) {
    switch (path) {
        case LiteralScanPath::Library: return "library";
        case LiteralScanPath::Sse2: return "sse2";
        case LiteralScanPath::Avx2: return "avx2";
    }
    return "?";
}

// Checks every path, and the chosen one, on a copy of `haystack` in a buffer of its exact
// size, so a sanitizer sees any read past its end.
void expect_same_as_find(std::string_view haystack, std::string_view needle) {
    const std::vector<char> buffer(haystack.begin(), haystack.end());
    const char* data = buffer.data();
    const std::size_t want = haystack.find(needle);
    auto check = [&](const char* got, const char* path) {
        const std::ptrdiff_t at = got ? got - data : -1;
        const std::ptrdiff_t expected = want == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(want);
        ASSERT_EQ(at, expected) << path << ": needle " << needle.size() << " bytes, haystack " << haystack.size();
    };
    check(find_literal(data, buffer.size(), needle), "chosen");
    for (const LiteralScanPath path : kPaths)
        if (literal_scan_path_available(path)) check(find_literal_on(path, data, buffer.size(), needle), path_name(path));
}

TEST(LiteralScan, PlantedNeedlesAtBlockEdges) {
    for (std::size_t k = 1; k <= 65; ++k) {
        // First and last bytes repeat in the filler's near misses, so candidates need the
        // full compare.
        std::string needle(k, 'm');
        needle.front() = 'f';
        needle.back() = 'l';
        std::string miss = needle;
        if (k > 2) miss[k / 2] = '-';
        for (const std::size_t edge : {std::size_t{16}, std::size_t{32}, std::size_t{256}, std::size_t{65536}}) {
            for (const std::size_t size : {edge - 1, edge, edge + 1}) {
                if (size < k) continue;
                std::string haystack(size, '.');
                // Near misses throughout (none when a miss cannot differ from the needle).
                if (k > 2)
                    for (std::size_t at = 0; at + k <= size; at += k + 3) haystack.replace(at, k, miss);
                expect_same_as_find(haystack, needle);
                // Planted at the start, the end, and across every 16- and 32-byte boundary
                // near both ends.
                std::vector<std::size_t> places{0, size - k};
                for (std::size_t b = 16; b < size && b < 128; b += 16) places.push_back(b - std::min(b, k / 2));
                for (std::size_t b = 16; b < 128 && b <= size; b += 16) places.push_back(size - k - std::min(size - k, b));
                for (const std::size_t at : places) {
                    if (at + k > size) continue;
                    std::string planted = haystack;
                    planted.replace(at, k, needle);
                    expect_same_as_find(planted, needle);
                }
            }
        }
    }
}

TEST(LiteralScan, RandomTextsOverASmallAlphabet) {
    // Three letters: short needles match often, long ones almost never, and candidates
    // abound on every path.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> letter(0, 2);
    for (const std::size_t size : {std::size_t{15}, std::size_t{33}, std::size_t{257}, std::size_t{65537}}) {
        std::string haystack(size, 'a');
        for (char& c : haystack) c = static_cast<char>('a' + letter(rng));
        for (std::size_t k = 1; k <= 65 && k <= size; ++k) {
            // A needle cut from the text (found) and a random one (usually not).
            const std::size_t from = rng() % (size - k + 1);
            expect_same_as_find(haystack, std::string_view(haystack).substr(from, k));
            std::string random(k, 'a');
            for (char& c : random) c = static_cast<char>('a' + letter(rng));
            expect_same_as_find(haystack, random);
        }
    }
}

TEST(LiteralScan, HaystackShorterThanNeedleOrEmpty) {
    for (const LiteralScanPath path : kPaths) {
        if (!literal_scan_path_available(path)) continue;
        EXPECT_EQ(find_literal_on(path, nullptr, 0, "a"), nullptr);
        EXPECT_EQ(find_literal_on(path, "abc", 3, "abcd"), nullptr);
    }
    EXPECT_EQ(find_literal(nullptr, 0, "a"), nullptr);
}

}  // namespace
}  // namespace tabulon
