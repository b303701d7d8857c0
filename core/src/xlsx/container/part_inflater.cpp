/*
 * Expands one zip entry into a buffer that always holds a zero byte just past its size.
 * Encryption, method and declared size are checked against the limits before anything is
 * allocated. The stored bytes come from ZipReader::raw_data and are copied or inflated into a
 * buffer of exactly the declared size, then checked against the entry's CRC-32. Finally, UTF-16
 * XML is recoded to UTF-8.
 */
#include "xlsx/container/part_inflater.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <new>

#include <libdeflate.h>

#include "text/utf8_encode.hpp"

namespace tabulon::xlsx {

namespace {

// Every failure of a part becomes FileInvalid naming the part, e.g. "not a valid .xlsx file: part
// 'xl/styles.xml' is encrypted".
Error bad(const ZipEntry& entry, const char* problem) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: part '" + entry.name + "' " + problem};
}

// Lets unique_ptr free the libdeflate decompressor on every return path out of inflate_part,
// including the error returns after inflating.
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// XML parts may be stored as UTF-16 (with a byte-order mark, or starting "<" and a zero
// byte): recoded to UTF-8, the form every reader scans, with the declaration's encoding
// blanked out to match. False for text that is not UTF-16 (an unpaired surrogate).
bool recode_utf16(PartBytes& part) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data.get());
    const std::size_t n = part.size;
    // Fewer than two bytes cannot hold a byte-order mark or one UTF-16 unit, so the part is kept
    // as it is.
    if (n < 2) return true;
    bool little;
    std::size_t at = 0;
    // A byte-order mark is checked first and skipped by setting at to 2. Without one, "<" then a
    // zero byte means little-endian and a zero byte then "<" means big-endian. Anything else is
    // left untouched as UTF-8.
    if (p[0] == 0xFF && p[1] == 0xFE) little = true, at = 2;
    else if (p[0] == 0xFE && p[1] == 0xFF) little = false, at = 2;
    else if (p[0] == '<' && p[1] == 0) little = true;
    else if (p[0] == 0 && p[1] == '<') little = false;
    else return true;
    // An odd number of bytes after the mark cannot be made of whole 16-bit units.
    if ((n - at) % 2 != 0) return false;
    std::string out;
    // A single unit becomes at most three UTF-8 bytes, and a surrogate pair (two units) becomes
    // four, so this reservation is never exceeded.
    out.reserve((n - at) / 2 * 3);
    auto unit_at = [&](std::size_t i) {
        return little ? static_cast<std::uint32_t>(p[i] | (p[i + 1] << 8)) : static_cast<std::uint32_t>((p[i] << 8) | p[i + 1]);
    };
    while (at < n) {
        std::uint32_t cp = unit_at(at);
        at += 2;
        // A low surrogate with no high surrogate before it is unpaired.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at >= n) return false;
            const std::uint32_t low = unit_at(at);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            at += 2;
            // Example: the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(cp, out);
    }
    // Blanks the declaration from the word "encoding" through its closing quote with spaces. This
    // keeps the rest of the text in place while removing the named encoding, e.g.
    // encoding="UTF-16" becomes spaces.
    if (out.starts_with("<?xml")) {
        const std::size_t end = out.find("?>");
        const std::size_t encoding = out.find("encoding", 0);
        if (end != std::string::npos && encoding != std::string::npos && encoding < end) {
            const std::size_t open = out.find_first_of("\"'", encoding);
            // The closing quote must be the same character as the opening one.
            const std::size_t close = open == std::string::npos ? open : out.find(out[open], open + 1);
            if (close != std::string::npos && close < end) std::fill(out.begin() + encoding, out.begin() + close + 1, ' ');
        }
    }
    // The recoded text replaces the buffer, again with one extra zero byte after it.
    part.data = std::make_unique_for_overwrite<char[]>(out.size() + 1);
    std::memcpy(part.data.get(), out.data(), out.size());
    part.data[out.size()] = 0;
    part.size = out.size();
    return true;
}

}  // namespace

Result<PartBytes> inflate_part(const ZipReader& zip, const ZipEntry& entry, const InflateLimits& limits) {
    // Bit 0 of the general-purpose flags marks an encrypted entry; only method 0 (stored) and
    // method 8 (deflate) are accepted.
    if (entry.flags & 0x0001) return bad(entry, "is encrypted");
    if (entry.method != 0 && entry.method != 8) return bad(entry, "uses an unsupported compression method");
    const std::uint64_t size = entry.uncompressed_size;
    if (size > limits.max_part_bytes) return bad(entry, "expands beyond the size limit (1 GiB)");
    // Dividing avoids overflow. Example with the defaults: 2 MiB declared from 2000 stored bytes
    // gives 2097 > 2000, so the part is refused. Parts up to 1 MiB skip this check.
    if (size > limits.ratio_floor_bytes && size / limits.max_ratio > entry.compressed_size)
        return bad(entry, "expands more than 1000-fold (a zip bomb?)");
    Result<std::string_view> raw = zip.raw_data(entry);
    if (!raw) return raw.error();
    const std::string_view stored = raw.value();

    PartBytes out;
    out.size = static_cast<std::size_t>(size);
    out.data = std::make_unique_for_overwrite<char[]>(out.size + 1);
    if (entry.method == 0) {
        // A stored entry's data must be exactly its declared size.
        if (stored.size() != size) return bad(entry, "has inconsistent stored sizes");
        if (out.size) std::memcpy(out.data.get(), stored.data(), out.size);
    } else {
        const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
        // A failed allocation is thrown rather than returned as a Result.
        if (!decompressor) throw std::bad_alloc();
        std::size_t actual = 0;
        const libdeflate_result status = libdeflate_deflate_decompress(decompressor.get(), stored.data(), stored.size(),
                                                                       out.data.get(), out.size, &actual);
        // The buffer is exactly the declared size, so data that would expand further stops here
        // instead of growing memory.
        if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return bad(entry, "expands beyond its declared size");
        if (status != LIBDEFLATE_SUCCESS) return bad(entry, "holds damaged compressed data");
        if (actual != size) return bad(entry, "is shorter than its declared size");
    }
    out.data[out.size] = 0;
    // The CRC covers the expanded bytes before any recoding, as the archive records them.
    if (libdeflate_crc32(0, out.data.get(), out.size) != entry.crc32) return bad(entry, "fails its CRC check");
    if (!recode_utf16(out)) return bad(entry, "is UTF-16 text with an unpaired surrogate");
    return out;
}

}  // namespace tabulon::xlsx
