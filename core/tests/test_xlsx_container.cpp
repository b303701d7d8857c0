// The zip container and the block deflate under it: blocks deflated separately must
// inflate as one stream, and an archive read back by an independent minimal reader
// (classic and zip64 records) must give every entry's bytes and CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xlsx/container/deflate_writer.hpp"
#include "xlsx/container/zip_writer.hpp"

namespace {

using tabulon::xlsx::CompressedPart;

// Inflates a raw deflate stream (window bits -15 mean no zlib header) into a string, one 64 KiB
// buffer at a time. The loop stops on Z_STREAM_END or on an error; Z_BUF_ERROR means no progress
// was possible, meaning the input ran out before the final block. The stream must end, and
// avail_in of zero means no bytes may follow that block.
std::string inflate_raw(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        code = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (code == Z_BUF_ERROR) break;
    }
    EXPECT_EQ(code, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);  // nothing after the final block
    inflateEnd(&z);
    return out;
}

// Repeats cell-like XML fragments drawn from a seeded generator until size is reached, then cuts
// the result to exactly size bytes, giving compressible, reproducible input.
std::string sample(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += "<c r=\"A" + std::to_string(rng() % 1000) + "\"><v>" + std::to_string(rng()) + "</v></c>";
    s.resize(size);
    return s;
}

// Deflates each block on its own, marking only the last as final, and folds each block's CRC into
// the running one with crc32_combine and that block's length. With blocks {"ab", "c"} the result
// is the CRC of "abc" and a size of 3.
CompressedPart deflated(std::string name, const std::vector<std::string>& blocks) {
    CompressedPart e;
    e.name = std::move(name);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        e.chunks.emplace_back();
        EXPECT_TRUE(tabulon::xlsx::deflate_block(blocks[i], i + 1 == blocks.size(), e.chunks.back()));
        e.crc = tabulon::xlsx::crc32_combine(e.crc, tabulon::xlsx::crc32_update(0, blocks[i]), blocks[i].size());
        e.size += blocks[i].size();
    }
    return e;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += p;
    return s;
}

TEST(XlsxDeflate, SeparateBlocksInflateAsOneStream) {
    // The last case puts an empty block and a 3-byte block between large ones, so blocks that add
    // little or no data must still join into one stream.
    const std::vector<std::vector<std::string>> cases = {
        {""},
        {"x"},
        {sample(100000, 1)},
        {sample(70000, 2), "", sample(3, 3), sample(300000, 4)},
    };
    for (const auto& blocks : cases) {
        const CompressedPart e = deflated("p", blocks);
        std::string stream;
        for (const auto& c : e.chunks) stream += c;
        const std::string whole = joined(blocks);
        EXPECT_EQ(inflate_raw(stream), whole);
        EXPECT_EQ(e.crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(whole.data()),
                                                           static_cast<uInt>(whole.size()))));
    }
}

// A minimal independent reader: end record (zip64 if flagged), central directory, local
// headers, inflate, CRC check.
struct ReadEntry {
    std::string name;
    std::string data;
};

// Reads a little-endian value of the given byte count starting at at, taking the high byte first;
// bytes 0x50 0x4B give 0x4B50. at() throws on a read past the end.
std::uint64_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s.at(at + i));
    return v;
}

std::vector<ReadEntry> read_zip(const std::string& zip) {
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(end, std::string::npos);
    // The end record holds a 2-byte entry count at +10 and a 4-byte directory offset at +16. All
    // ones in either field sends the reader to the zip64 record, which is found through the
    // 20-byte locator just before the end record.
    std::uint64_t count = le(zip, end + 10, 2);
    std::uint64_t dir = le(zip, end + 16, 4);
    if (count == 0xFFFF || dir == 0xFFFFFFFF) {
        EXPECT_EQ(le(zip, end - 20, 4), 0x07064b50u);
        const std::uint64_t record = le(zip, end - 20 + 8, 8);
        EXPECT_EQ(le(zip, record, 4), 0x06064b50u);
        count = le(zip, record + 32, 8);
        dir = le(zip, record + 48, 8);
    }
    std::vector<ReadEntry> entries;
    std::size_t at = dir;
    for (std::uint64_t i = 0; i < count; ++i) {
        EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
        const std::uint32_t crc = static_cast<std::uint32_t>(le(zip, at + 16, 4));
        std::uint64_t csize = le(zip, at + 20, 4), usize = le(zip, at + 24, 4), offset = le(zip, at + 42, 4);
        const std::size_t name_len = le(zip, at + 28, 2), extra_len = le(zip, at + 30, 2);
        std::string name = zip.substr(at + 46, name_len);
        std::size_t x = at + 46 + name_len;
        // A non-empty extra field is expected to be the zip64 one (header id 1). After its 4-byte
        // header it holds 8-byte values only for the fields saturated above, in the order
        // uncompressed size, compressed size, offset.
        if (extra_len) {
            EXPECT_EQ(le(zip, x, 2), 1u);
            x += 4;
            if (usize == 0xFFFFFFFF) { usize = le(zip, x, 8); x += 8; }
            if (csize == 0xFFFFFFFF) { csize = le(zip, x, 8); x += 8; }
            if (offset == 0xFFFFFFFF) { offset = le(zip, x, 8); x += 8; }
        }
        at += 46 + name_len + extra_len;
        EXPECT_EQ(le(zip, offset, 4), 0x04034b50u);
        EXPECT_EQ(le(zip, offset + 8, 2), 8u);
        // Data starts after the 30-byte local header plus that header's own name and extra
        // lengths, which can differ from the central directory's; method 8 is deflate.
        const std::size_t data = offset + 30 + le(zip, offset + 26, 2) + le(zip, offset + 28, 2);
        std::string content = inflate_raw(zip.substr(data, csize));
        EXPECT_EQ(content.size(), usize);
        EXPECT_EQ(crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                        static_cast<uInt>(content.size()))));
        entries.push_back({std::move(name), std::move(content)});
    }
    return entries;
}

TEST(XlsxZip, ClassicAndZip64ArchivesReadBack) {
    const std::vector<std::vector<std::string>> contents = {{"<a/>"}, {sample(50000, 5), sample(20000, 6)}, {""}};
    // The same three entries are written under three values of the writer's second argument, and
    // read_zip must get the same bytes and names back each time.
    for (const std::uint64_t zip64_from : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{10}, std::uint64_t{0}}) {
        tabulon::xlsx::StringSink sink;
        tabulon::xlsx::ZipWriter zip(sink, zip64_from);
        for (std::size_t i = 0; i < contents.size(); ++i)
            ASSERT_TRUE(zip.add(deflated("part" + std::to_string(i) + ".xml", contents[i])));
        ASSERT_TRUE(zip.finish());
        const std::vector<ReadEntry> entries = read_zip(sink.bytes);
        ASSERT_EQ(entries.size(), contents.size()) << zip64_from;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            EXPECT_EQ(entries[i].name, "part" + std::to_string(i) + ".xml");
            EXPECT_EQ(entries[i].data, joined(contents[i]));
        }
    }
}

// 70000 entries exceed the 65535 that the end record's 2-byte count can hold, so read_zip has to
// take its zip64 branch. The last name checks that entries come back in the order they were added.
TEST(XlsxZip, ManyEntriesUseZip64Count) {
    tabulon::xlsx::StringSink sink;
    tabulon::xlsx::ZipWriter zip(sink);
    for (int i = 0; i < 70000; ++i) {
        std::string name = "e";
        name += std::to_string(i);  // (GCC 12 warns falsely about "e" + to_string)
        ASSERT_TRUE(zip.add(deflated(std::move(name), {"x"})));
    }
    ASSERT_TRUE(zip.finish());
    const std::vector<ReadEntry> entries = read_zip(sink.bytes);
    ASSERT_EQ(entries.size(), 70000u);
    EXPECT_EQ(entries.back().name, "e69999");
}

class FailingSink final : public tabulon::xlsx::ByteSink {
public:
    bool write(const char*, std::size_t) override { return false; }
};

// The first write fails, and add must report the failure at once rather than leaving it to finish.
TEST(XlsxZip, SinkFailureStopsTheWriter) {
    FailingSink sink;
    tabulon::xlsx::ZipWriter zip(sink);
    EXPECT_FALSE(zip.add(deflated("a", {"x"})));
}

}  // namespace
