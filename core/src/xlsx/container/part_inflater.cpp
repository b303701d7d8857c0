#include "xlsx/container/part_inflater.hpp"

#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>

namespace tabulon::xlsx {

namespace {

Error bad(const ZipEntry& entry, const char* problem) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: part '" + entry.name + "' " + problem};
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

}  // namespace

Result<PartBytes> inflate_part(const ZipReader& zip, const ZipEntry& entry, const InflateLimits& limits) {
    if (entry.flags & 0x0001) return bad(entry, "is encrypted");
    if (entry.method != 0 && entry.method != 8) return bad(entry, "uses an unsupported compression method");
    const std::uint64_t size = entry.uncompressed_size;
    if (size > limits.max_part_bytes) return bad(entry, "expands beyond the size limit (1 GiB)");
    if (size > limits.ratio_floor_bytes && size / limits.max_ratio > entry.compressed_size)
        return bad(entry, "expands more than 1000-fold (a zip bomb?)");
    Result<std::string_view> raw = zip.raw_data(entry);
    if (!raw) return raw.error();
    const std::string_view stored = raw.value();

    PartBytes out;
    out.size = static_cast<std::size_t>(size);
    out.data = std::make_unique_for_overwrite<char[]>(out.size + 1);
    if (entry.method == 0) {
        if (stored.size() != size) return bad(entry, "has inconsistent stored sizes");
        if (out.size) std::memcpy(out.data.get(), stored.data(), out.size);
    } else {
        const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
        if (!decompressor) throw std::bad_alloc();
        std::size_t actual = 0;
        const libdeflate_result status = libdeflate_deflate_decompress(decompressor.get(), stored.data(), stored.size(),
                                                                       out.data.get(), out.size, &actual);
        if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return bad(entry, "expands beyond its declared size");
        if (status != LIBDEFLATE_SUCCESS) return bad(entry, "holds damaged compressed data");
        if (actual != size) return bad(entry, "is shorter than its declared size");
    }
    out.data[out.size] = 0;
    if (libdeflate_crc32(0, out.data.get(), out.size) != entry.crc32) return bad(entry, "fails its CRC check");
    return out;
}

}  // namespace tabulon::xlsx
