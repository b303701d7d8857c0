#include "xlsx/container/deflate_writer.hpp"

#include <libdeflate.h>
#include <zlib.h>

namespace tabulon::xlsx {

namespace {

// One raw-deflate stream per thread, reset for every block: initialising a stream
// allocates a few hundred KiB, which would cost more than compressing a small part.
class ThreadDeflater {
public:
    ThreadDeflater() noexcept {
        ok_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ThreadDeflater() {
        if (ok_) deflateEnd(&stream_);
    }
    ThreadDeflater(const ThreadDeflater&) = delete;
    ThreadDeflater& operator=(const ThreadDeflater&) = delete;

    bool compress(std::string_view input, bool last, std::string& out) {
        if (!ok_ || deflateReset(&stream_) != Z_OK) return false;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        // zlib's bound for a finished stream plus the sync marker and some slack.
        std::size_t room = deflateBound(&stream_, static_cast<uLong>(input.size())) + 64;
        const std::size_t start = out.size();
        std::size_t used = 0;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        std::size_t remaining = input.size();
        for (;;) {
            out.resize(start + used + room);
            // Inputs are fed in pieces below 4 GiB: zlib counts in 32-bit units.
            const std::size_t piece = remaining < (1u << 30) ? remaining : (1u << 30);
            stream_.avail_in = static_cast<uInt>(piece);
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start + used);
            stream_.avail_out = static_cast<uInt>(room < (1u << 30) ? room : (1u << 30));
            const uInt out_before = stream_.avail_out;
            const int code = deflate(&stream_, piece == remaining ? flush : Z_NO_FLUSH);
            used += out_before - stream_.avail_out;
            remaining -= piece - stream_.avail_in;
            if (code == Z_STREAM_ERROR) return false;
            const bool done = remaining == 0 && stream_.avail_out != 0 && (last ? code == Z_STREAM_END : true);
            if (done) break;
            room = room / 2 + 4096;
        }
        out.resize(start + used);
        // The room reserved was the size of the input; compressed blocks are kept until
        // the file is written, so give the rest back.
        if (out.capacity() > out.size() + out.size() / 4 + 4096) out.shrink_to_fit();
        return true;
    }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

bool deflate_block(std::string_view input, bool last, std::string& out) {
    thread_local ThreadDeflater deflater;
    return deflater.compress(input, last, out);
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) noexcept {
    return libdeflate_crc32(crc, data.data(), data.size());
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) noexcept {
    return static_cast<std::uint32_t>(::crc32_combine64(crc_a, crc_b, static_cast<z_off64_t>(length_b)));
}

}  // namespace tabulon::xlsx
