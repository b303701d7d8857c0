/*
 * Turns compressed parts into a zip stream. `add` writes each entry's local header and its bytes
 * straight to the sink, and keeps a Record of the name, CRC, sizes, method, flags and start
 * offset. `finish` then builds the central directory and end records from those Records. `offset_`
 * counts every byte handed to the sink, so each recorded offset and the directory's position match
 * what was written. Entries must all be added before the single call to `finish`, and every field
 * is written little-endian by the u16/u32/u64 helpers.
 */
#include "xlsx/container/zip_writer.hpp"

#include <algorithm>

#include "xlsx/container/deflate_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::uint16_t kDosTime = 0;          // 00:00:00
// DOS dates pack (year-1980)<<9 | month<<5 | day, so year 0, month 1 and day 1 give 33, which is
// 1980-01-01.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
// "Version needed" values: 20 means 2.0 for classic entries and 45 means 4.5, the level that
// introduces zip64 fields.
constexpr std::uint16_t kVersionClassic = 20;
constexpr std::uint16_t kVersionZip64 = 45;

// Only the low 16 bits are written, low byte first. For example, 0x12345 becomes the bytes 0x45
// 0x23.
void u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void u32(std::string& out, std::uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
}
void u64(std::string& out, std::uint64_t v) {
    u32(out, static_cast<std::uint32_t>(v));
    u32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

// Both raw and chunks are counted, because `add` writes both (raw first) and the header's size
// must equal the bytes that follow it.
std::uint64_t CompressedPart::compressed_size() const noexcept {
    std::uint64_t total = raw.size();
    for (const std::string& chunk : chunks) total += chunk.size();
    return total;
}

// `offset_` advances by exactly the bytes passed to the sink, which keeps Record offsets and the
// directory offset aligned with the stream.
bool ZipWriter::put(const std::string& bytes) {
    offset_ += bytes.size();
    return sink_.write(bytes.data(), bytes.size());
}

bool ZipWriter::add(const CompressedPart& entry) {
    // Bit 11 (0x800) is set when any name byte is 0x80 or above, which marks the name as UTF-8. A
    // pure ASCII name leaves the flags at 0. The current `offset_` is captured before the header
    // is written, since the central directory points at the header's start.
    const bool utf8 = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    Record record{entry.name, entry.crc, entry.size, entry.compressed_size(), offset_, entry.method,
                  static_cast<std::uint16_t>(utf8 ? 0x800 : 0)};
    // A local header either carries both sizes or (zip64) neither, with both in the extra.
    const bool zip64 = record.size >= zip64_from_ || record.compressed_size >= zip64_from_;
    std::string header;
    header.reserve(64 + record.name.size());
    u32(header, 0x04034b50);
    u16(header, zip64 ? kVersionZip64 : kVersionClassic);
    u16(header, record.flags);  // sizes known up front; bit 11: a UTF-8 name
    u16(header, record.method);
    u16(header, kDosTime);
    u16(header, kDosDate);
    u32(header, record.crc);
    // The fixed header puts the compressed size before the uncompressed one, which is the reverse
    // of the zip64 extra below. In zip64 both fields hold 0xFFFFFFFF so readers look in the extra.
    u32(header, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(record.compressed_size));
    u32(header, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(record.size));
    u16(header, static_cast<std::uint32_t>(record.name.size()));
    // The extra is 20 bytes: a 2-byte id, a 2-byte length, then two 8-byte sizes.
    u16(header, zip64 ? 20 : 0);
    header += record.name;
    if (zip64) {
        u16(header, 0x0001);
        u16(header, 16);
        u64(header, record.size);
        u64(header, record.compressed_size);
    }
    if (!put(header)) return false;
    // The raw bytes are a string_view, which `put` does not take, so `offset_` is advanced by hand
    // here. Raw is written before chunks, in the same order `compressed_size` counts them.
    if (!entry.raw.empty()) {
        offset_ += entry.raw.size();
        if (!sink_.write(entry.raw.data(), entry.raw.size())) return false;
    }
    for (const std::string& chunk : entry.chunks)
        if (!put(chunk)) return false;
    // A Record is kept only once all of the entry's bytes have been written.
    records_.push_back(std::move(record));
    return true;
}

bool ZipWriter::finish() {
    const std::uint64_t directory_offset = offset_;
    std::string directory;
    for (const Record& r : records_) {
        // In the directory, the sizes and the offset switch to zip64 independently, and the extra
        // holds only the overflowing values, sizes first. For example, small sizes at an offset of
        // 5 GiB give an 8-byte extra holding just the offset, while the sizes stay in their 32-bit
        // fields.
        const bool big_size = r.size >= zip64_from_ || r.compressed_size >= zip64_from_;
        const bool big_offset = r.offset >= zip64_from_;
        std::string extra;
        if (big_size) {
            u64(extra, r.size);
            u64(extra, r.compressed_size);
        }
        if (big_offset) u64(extra, r.offset);
        const bool zip64 = !extra.empty();
        u32(directory, 0x02014b50);
        u16(directory, (3 << 8) | (zip64 ? kVersionZip64 : kVersionClassic));  // made by: Unix
        u16(directory, zip64 ? kVersionZip64 : kVersionClassic);
        u16(directory, r.flags);
        u16(directory, r.method);
        u16(directory, kDosTime);
        u16(directory, kDosDate);
        u32(directory, r.crc);
        u32(directory, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.compressed_size));
        u32(directory, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.size));
        u16(directory, static_cast<std::uint32_t>(r.name.size()));
        // The extra's total length is its payload plus 4 bytes for the id and length fields.
        u16(directory, zip64 ? static_cast<std::uint32_t>(extra.size() + 4) : 0);
        u16(directory, 0);  // comment
        u16(directory, 0);  // disk
        u16(directory, 0);  // internal attributes
        u32(directory, 0644u << 16);  // external attributes: a regular file, rw-r--r--
        u32(directory, big_offset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.offset));
        directory += r.name;
        if (zip64) {
            u16(directory, 0x0001);
            u16(directory, static_cast<std::uint32_t>(extra.size()));
            directory += extra;
        }
    }
    const std::uint64_t directory_size = directory.size();
    const std::uint64_t count = records_.size();
    // The count escapes at the fixed 0xFFFF, the classic 16-bit field's marker, and not at
    // `zip64_from_`. The directory size and offset use the threshold.
    const bool zip64_end = count >= 0xFFFF || directory_size >= zip64_from_ || directory_offset >= zip64_from_;
    std::string end;
    if (zip64_end) {
        const std::uint64_t record_offset = directory_offset + directory_size;
        u32(end, 0x06064b50);
        // 44 is the length of the rest of this record after the signature and this field:
        // 2+2+4+4+8+8+8+8.
        u64(end, 44);
        u16(end, (3 << 8) | kVersionZip64);
        u16(end, kVersionZip64);
        u32(end, 0);
        u32(end, 0);
        u64(end, count);
        u64(end, count);
        u64(end, directory_size);
        u64(end, directory_offset);
        // The zip64 locator holds its signature, disk 0, the zip64 record's offset (right after
        // the directory) and a total of 1 disk.
        u32(end, 0x07064b50);
        u32(end, 0);
        u64(end, record_offset);
        u32(end, 1);
    }
    u32(end, 0x06054b50);
    u16(end, 0);
    u16(end, 0);
    // When zip64 end records were written, the classic fields carry their all-ones markers so
    // readers take the values from the zip64 record.
    u16(end, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count));
    u16(end, zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count));
    u32(end, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
    u32(end, zip64_end ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
    u16(end, 0);
    return put(directory) && put(end);
}

Result<CompressedPart> deflated_part(std::string name, std::string_view content) {
    CompressedPart entry;
    entry.name = std::move(name);
    // The CRC is taken over the uncompressed content starting from 0. The result is a single
    // chunk, and `method` keeps its default of 8.
    entry.crc = crc32_update(0, content);
    entry.size = content.size();
    entry.chunks.emplace_back();
    if (!deflate_block(content, true, entry.chunks.back()))
        return Error{ErrorCode::WriteFailed, "Out of memory while compressing"};
    return entry;
}

}  // namespace tabulon::xlsx
