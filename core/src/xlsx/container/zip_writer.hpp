// The zip container of a workbook: entries already deflated (see deflate_writer) are
// written one after another, then the central directory. Zip64 records are used only
// where a size, an offset or the entry count does not fit the classic fields. Every
// entry carries the same fixed time stamp (1980-01-01 00:00), so equal content gives
// equal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tabulon::xlsx {

// Where the container's bytes go. A false return stops the writer.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    [[nodiscard]] virtual bool write(const char* data, std::size_t size) = 0;
};

class StringSink final : public ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// A deflated entry: its compressed bytes in order, the CRC-32 and size of the original.
struct CompressedPart {
    std::string name;  // part name, UTF-8
    std::vector<std::string> chunks;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;

    // An entry copied from another archive: its stored bytes as they are, written with
    // `method` (0 stored, 8 deflated); `raw_owner` (or the caller) keeps them alive.
    std::string_view raw;
    std::uint16_t method = 8;
    std::shared_ptr<const void> raw_owner;  // keeps `raw` alive

    std::uint64_t compressed_size() const noexcept;
};

// A part deflated whole, in one block (parts small enough not to be split across threads).
[[nodiscard]] Result<CompressedPart> deflated_part(std::string name, std::string_view content);

class ZipWriter {
public:
    // Values at or above `zip64_from` get zip64 fields (lowered only by tests).
    explicit ZipWriter(ByteSink& sink, std::uint64_t zip64_from = 0xFFFFFFFFu) noexcept
        : sink_(sink), zip64_from_(zip64_from) {}

    [[nodiscard]] bool add(const CompressedPart& entry);
    // Writes the central directory; no entry may be added afterwards.
    [[nodiscard]] bool finish();

private:
    struct Record {
        std::string name;
        std::uint32_t crc;
        std::uint64_t size;
        std::uint64_t compressed_size;
        std::uint64_t offset;
        std::uint16_t method;
        std::uint16_t flags;
    };
    bool put(const std::string& bytes);

    ByteSink& sink_;
    std::uint64_t zip64_from_;
    std::uint64_t offset_ = 0;
    std::vector<Record> records_;
};

}  // namespace tabulon::xlsx
