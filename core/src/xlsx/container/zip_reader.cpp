/*
 * Reads a zip archive held in memory. open() scans back from the end for the
 * end-of-central-directory record, switches to the zip64 record when a count, size or offset is
 * saturated, and walks each central directory header into a ZipEntry. Entries are then indexed by
 * case-folded name, and an archive whose names collide is refused. find() looks entries up the
 * same way. raw_data() checks an entry's local header and returns a view of its stored bytes,
 * which inflate_part expands. All multi-byte fields are little-endian.
 */
#include "xlsx/container/zip_reader.hpp"

#include <algorithm>
#include <cstring>

#include "text/case_folding.hpp"

namespace tabulon::xlsx {

namespace {

// Record signatures, compared against values read with u32_at.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// The end record's fixed part is 22 bytes and its comment at most 0xffff bytes. So the record
// starts within the last 22 + 65535 bytes.
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxComment = 0xffff;

// These readers do no bounds check: callers must first make sure the bytes at `at` exist.
std::uint16_t u16_at(std::string_view bytes, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t u64_at(std::string_view bytes, std::size_t at) noexcept {
    return std::uint64_t{u32_at(bytes, at)} | (std::uint64_t{u32_at(bytes, at + 4)} << 32);
}

Error bad(std::string message) { return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: " + std::move(message)}; }


// Applies a zip64 extended-information field to the fields that were saturated.
bool apply_zip64_extra(std::string_view extra, ZipEntry& entry, bool size_max, bool compressed_max, bool offset_max) {
    // Extra data is a run of fields, each a 2-byte id and a 2-byte length followed by that many
    // bytes.
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16_at(extra, at);
        const std::uint16_t length = u16_at(extra, at + 2);
        at += 4;
        // A field that runs past the extra block makes the entry damaged.
        if (length > extra.size() - at) return false;
        if (id == 0x0001) {
            std::size_t field = at;
            const std::size_t end = at + length;
            // The zip64 field lists only the saturated values, in the order uncompressed size,
            // compressed size, offset. If only the offset is saturated, it is the field's first 8
            // bytes.
            auto take = [&](std::uint64_t& out) {
                if (end - field < 8) return false;
                out = u64_at(extra, field);
                field += 8;
                return true;
            };
            if (size_max && !take(entry.uncompressed_size)) return false;
            if (compressed_max && !take(entry.compressed_size)) return false;
            if (offset_max && !take(entry.local_header_offset)) return false;
            return true;
        }
        at += length;
    }
    // With no zip64 field, the entry is valid only when none of its values needed one.
    return !(size_max || compressed_max || offset_max);
}

}  // namespace

bool looks_like_ole(std::string_view bytes) noexcept {
    // The first eight bytes are compared with the OLE container signature.
    static constexpr unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kMagic, 8) == 0;
}

Result<ZipReader> ZipReader::open(std::string_view archive) {
    if (looks_like_ole(archive))
        return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: the file is an OLE container (an encrypted workbook or a legacy .xls "
                     "file), not a zip archive"};
    if (archive.size() < kEndRecordSize) return bad("the file is not a zip archive (too short)");

    // The end record is the last one with a comment that reaches exactly to the end.
    std::size_t end_at = std::string_view::npos;
    // Example: a 100-byte file gives lowest 0, so every possible position is tried.
    const std::size_t lowest = archive.size() > kEndRecordSize + kMaxComment ? archive.size() - kEndRecordSize - kMaxComment : 0;
    // The post-decrement makes the first position tried archive.size() - 22; the scan runs
    // downward to lowest.
    for (std::size_t at = archive.size() - kEndRecordSize + 1; at-- > lowest;) {
        // The comment length at offset 20 must reach exactly to the end of the file. Scanning from
        // the end, the first match is the last such record.
        if (u32_at(archive, at) == kEndOfDirectory && at + kEndRecordSize + u16_at(archive, at + 20) == archive.size()) {
            end_at = at;
            break;
        }
    }
    if (end_at == std::string_view::npos) {
        if (archive.size() >= 4 && u32_at(archive, 0) == kLocalHeader)
            return bad("the zip archive has no end of central directory record (truncated?)");
        return bad("the file is not a zip archive");
    }

    // These are the total entry count (offset 10), the directory size (offset 12) and the
    // directory offset (offset 16).
    std::uint64_t count = u16_at(archive, end_at + 10);
    std::uint64_t directory_size = u32_at(archive, end_at + 12);
    std::uint64_t directory_offset = u32_at(archive, end_at + 16);
    // Any of these values at its 16- or 32-bit maximum means the real value is in the zip64
    // record.
    if (count == 0xffff || directory_size == 0xffffffffu || directory_offset == 0xffffffffu) {
        // Zip64: the locator sits just before the end record and points at the zip64 record.
        if (end_at < 20 || u32_at(archive, end_at - 20) != kZip64Locator)
            return bad("the zip64 end of central directory locator is missing");
        // The locator holds the zip64 record's position at byte 8. The record needs 56 bytes,
        // through the directory offset at byte 48.
        const std::uint64_t record = u64_at(archive, end_at - 20 + 8);
        if (record > archive.size() || archive.size() - record < 56 || u32_at(archive, record) != kZip64EndOfDirectory)
            return bad("the zip64 end of central directory record is damaged");
        count = u64_at(archive, record + 32);
        directory_size = u64_at(archive, record + 40);
        directory_offset = u64_at(archive, record + 48);
    }
    // Bounds the reserve below, which happens before any header is checked.
    if (count > kMaxEntries) return bad("the zip archive lists too many entries");
    // Written as a subtraction so that a large offset plus size cannot overflow.
    if (directory_offset > archive.size() || directory_size > archive.size() - directory_offset)
        return bad("the zip central directory lies outside the file");

    ZipReader reader;
    reader.archive_ = archive;
    reader.entries_.reserve(static_cast<std::size_t>(count));
    std::size_t at = static_cast<std::size_t>(directory_offset);
    const std::size_t directory_end = static_cast<std::size_t>(directory_offset + directory_size);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each central header has 46 fixed bytes before its name, extra and comment.
        if (directory_end - at < 46 || u32_at(archive, at) != kCentralHeader)
            return bad("the zip central directory is damaged");
        ZipEntry entry;
        entry.flags = u16_at(archive, at + 8);
        entry.method = u16_at(archive, at + 10);
        entry.crc32 = u32_at(archive, at + 16);
        entry.compressed_size = u32_at(archive, at + 20);
        entry.uncompressed_size = u32_at(archive, at + 24);
        const std::size_t name_length = u16_at(archive, at + 28);
        const std::size_t extra_length = u16_at(archive, at + 30);
        const std::size_t comment_length = u16_at(archive, at + 32);
        entry.local_header_offset = u32_at(archive, at + 42);
        // The sum of three 16-bit lengths cannot overflow, and the subtraction cannot underflow
        // after the check above.
        if (directory_end - at - 46 < name_length + extra_length + comment_length)
            return bad("the zip central directory is damaged");
        entry.name.assign(archive.substr(at + 46, name_length));
        // Some tools write the folder separator as a backslash.
        std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
        const std::string_view extra = archive.substr(at + 46 + name_length, extra_length);
        // Only values stored saturated are replaced from the zip64 field.
        if (!apply_zip64_extra(extra, entry, entry.uncompressed_size == 0xffffffffu,
                               entry.compressed_size == 0xffffffffu, entry.local_header_offset == 0xffffffffu))
            return bad("the zip64 sizes of entry '" + entry.name + "' are damaged");
        reader.entries_.push_back(std::move(entry));
        at += 46 + name_length + extra_length + comment_length;
    }
    // Part names are compared ignoring case; two entries of one name would let readers
    // disagree on the file's content, so such an archive is refused.
    reader.by_name_.reserve(reader.entries_.size());
    for (std::size_t i = 0; i < reader.entries_.size(); ++i) {
        // The second name that folds to the same key fails try_emplace, e.g. "xl/Workbook.xml"
        // after "xl/workbook.xml".
        if (!reader.by_name_.try_emplace(case_folded(reader.entries_[i].name), i).second)
            return bad("the part '" + reader.entries_[i].name + "' is in the archive twice (names equal ignoring case)");
    }
    return reader;
}

const ZipEntry* ZipReader::find(std::string_view name) const {
    // The name is folded as in open(), so a lookup matches regardless of case.
    const auto found = by_name_.find(case_folded(name));
    return found == by_name_.end() ? nullptr : &entries_[found->second];
}

Result<std::string_view> ZipReader::raw_data(const ZipEntry& entry) const {
    const std::uint64_t at = entry.local_header_offset;
    // The local header has 30 fixed bytes.
    if (at > archive_.size() || archive_.size() - at < 30 || u32_at(archive_, static_cast<std::size_t>(at)) != kLocalHeader)
        return bad("the local header of part '" + entry.name + "' is missing or damaged");
    const std::size_t header = static_cast<std::size_t>(at);
    // The local header's own name length (offset 26) and extra length (offset 28) locate the data;
    // they may differ from the central directory's. Example: offset 0, a 19-byte name and no extra
    // give data at byte 49.
    const std::uint64_t data_at = at + 30 + u16_at(archive_, header + 26) + u16_at(archive_, header + 28);
    // The compressed size comes from the central directory, possibly corrected by zip64, and must
    // fit in the file after the data start.
    if (data_at > archive_.size() || entry.compressed_size > archive_.size() - data_at)
        return bad("the data of part '" + entry.name + "' lies outside the file (truncated?)");
    return archive_.substr(static_cast<std::size_t>(data_at), static_cast<std::size_t>(entry.compressed_size));
}

}  // namespace tabulon::xlsx
