// The central directory of a zip archive held in memory: entry names, methods, sizes and
// where each entry's data lies. Entries are located through the central directory (so
// data descriptors need no special handling), zip64 records are understood, and every
// offset and size is checked against the buffer before use. The archive bytes are
// borrowed: they must outlive the reader and its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "result.hpp"

namespace tabulon::xlsx {

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;      // 0 stored, 8 deflated
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
};

class ZipReader {
public:
    // Refuses more entries than this: a workbook has a few dozen parts.
    static constexpr std::size_t kMaxEntries = 1u << 16;

    // Reads the central directory of `archive`.
    [[nodiscard]] static Result<ZipReader> open(std::string_view archive);

    const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
    // The entry of this name, compared ignoring case (names are unique that way; "\\" in
    // stored names reads as "/"); nullptr when there is none.
    const ZipEntry* find(std::string_view name) const;
    // The entry's stored (compressed) bytes, after its local header.
    [[nodiscard]] Result<std::string_view> raw_data(const ZipEntry& entry) const;

private:
    std::string_view archive_;
    std::vector<ZipEntry> entries_;
    boost::unordered_flat_map<std::string, std::size_t> by_name_;  // case-folded name -> entry
};

// True when the bytes start like a compound-document (OLE) container.
bool looks_like_ole(std::string_view bytes) noexcept;

}  // namespace tabulon::xlsx
