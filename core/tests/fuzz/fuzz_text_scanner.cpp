// The literal scan agrees with std::string_view::find on every haystack and needle,
// at every alignment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "text/literal_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: needle length; second: offset of the haystack in its own buffer.
    const std::size_t needle_size = 1 + data[0] % 40;
    const std::size_t shift = data[1] % 32;
    data += 2;
    size -= 2;
    if (size < needle_size) return 0;
    const std::string_view needle(reinterpret_cast<const char*>(data), needle_size);
    // A copy at an exact size and offset, so the sanitizer sees any read past either end.
    std::vector<char> buffer(shift + size - needle_size);
    char* haystack = buffer.data() + shift;
    const std::size_t haystack_size = size - needle_size;
    for (std::size_t i = 0; i < haystack_size; ++i) haystack[i] = static_cast<char>(data[needle_size + i]);
    const std::string_view text(haystack, haystack_size);
    const std::size_t want = text.find(needle);
    const char* got = tabulon::find_literal(haystack, haystack_size, needle);
    if (want == std::string_view::npos ? got != nullptr : got != haystack + want) std::abort();
    return 0;
}
