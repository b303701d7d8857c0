// Value texts joined into one stream, and the parallel literal scan over it: the
// containment searches of snapshots read this one buffer instead of every cell record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/literal_scan.hpp"

namespace tabulon {

// Value texts as one stream of records, each a length header followed by the text: one
// byte for a length below 254, else 255 and eight bytes of length. An alias record (254
// and the eight-byte stream offset of an earlier plain record) stands for that record's
// text without repeating it: cells that share one long text (a shared string used
// thousands of times) keep it once. Record i starts at starts[i]; starts[count()] is the
// stream's end. A scan meeting a match finds its cell by walking the headers it has just
// read, instead of looking the offset up elsewhere.
struct JoinedTexts {
    static constexpr unsigned char kAlias = 254;
    static constexpr unsigned char kLong = 255;

    std::string stream;
    std::vector<std::size_t> starts{0};
    std::vector<std::size_t> aliases;  // where the alias records start, ascending

    void append(std::string_view text);
    // A record repeating the text of the plain record that starts at `target`.
    void append_alias(std::size_t target);
    // Every record of `other`, after this one's.
    void append_all(const JoinedTexts& other);
    std::size_t count() const noexcept { return starts.size() - 1; }
    std::string_view text(std::size_t i) const noexcept;

    // Header length and text length of the record starting at `record`; an alias record
    // holds no text of its own (length 0).
    static std::pair<std::size_t, std::size_t> header_of(const char* record) noexcept {
        const auto first = static_cast<unsigned char>(record[0]);
        if (first < kAlias) return {1, first};
        std::uint64_t length;
        std::memcpy(&length, record + 1, sizeof length);
        return {1 + sizeof length, first == kAlias ? 0 : static_cast<std::size_t>(length)};
    }
    std::pair<std::size_t, std::size_t> header_at(std::size_t offset) const noexcept {
        return header_of(stream.data() + offset);
    }
    // The text of the record starting at `record` in `stream`, following an alias.
    static std::string_view text_of(std::string_view stream, std::size_t record) noexcept {
        if (static_cast<unsigned char>(stream[record]) == kAlias) {
            std::uint64_t target;
            std::memcpy(&target, stream.data() + record + 1, sizeof target);
            record = static_cast<std::size_t>(target);
        }
        const auto [header, length] = header_of(stream.data() + record);
        return stream.substr(record + header, length);
    }
};

// The frozen form of JoinedTexts, as readers keep it: the stream, and where every
// kMarkStride-th record starts. A text is found from the mark before it by a short walk
// over the headers, at a fraction of a word per text instead of a word each.
class IndexedTexts {
public:
    IndexedTexts() = default;
    explicit IndexedTexts(JoinedTexts texts);

    // Text per task when a scan is shared out: large enough that claiming a task costs
    // nothing next to scanning it, small enough for a first match to stop the rest early.
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    std::string_view text(std::size_t i) const noexcept;

    // Record index bounds of tasks holding about kChunkBytes of text each: task t covers
    // [bounds[t], bounds[t + 1]).
    std::vector<std::size_t> task_bounds(std::size_t begin, std::size_t end) const;

    // Calls hit(index) for the records in [begin, end) whose text contains the non-empty
    // `needle` and passes confirm(text), ascending; hit returns false to stop. One pass
    // over the stream; a match that does not lie inside one text (it touches a header or
    // runs into the next record) is not a match and the search goes on. A text is
    // confirmed at most once: its first match decides for the whole text.
    template <class Confirm, class Hit>
    void scan_range(std::string_view needle, std::size_t begin, std::size_t end, Confirm&& confirm, Hit&& hit) const;

private:
    // The plain scan of `scan_range` over the stream bytes [pos, limit), which start and
    // end at record starts. False when `hit` asked to stop.
    template <class Confirm, class Hit>
    bool scan_plain(std::string_view needle, std::size_t pos, std::size_t limit, Confirm& confirm, Hit& hit) const;

    static constexpr std::size_t kMarkStride = 16;
    // Bytes of the stream per entry of the block index.
    static constexpr std::size_t kBlockBytes = 256;

    // Where record i starts; i == count gives the stream's end.
    std::size_t record_start(std::size_t i) const noexcept;

    std::string stream_;
    std::vector<std::size_t> marks_;   // start of records 0, kMarkStride, 2 * kMarkStride, ...
    // For every kBlockBytes-th byte: the record holding it, and where that record starts.
    std::vector<std::pair<std::size_t, std::size_t>> blocks_;
    // The alias records: where each starts and its record index, ascending.
    std::vector<std::pair<std::size_t, std::size_t>> aliases_;
};

template <class Confirm, class Hit>
bool IndexedTexts::scan_plain(std::string_view needle, std::size_t pos, std::size_t limit, Confirm& confirm,
                              Hit& hit) const {
    const char* const base = stream_.data();
    const std::size_t length = needle.size();
    while (limit - pos >= length) {
        const char* found = find_literal(base + pos, limit - pos, needle);
        if (!found) return true;
        const std::size_t at = static_cast<std::size_t>(found - base);
        // Walk from the block's first record to the one holding `at`; these headers were
        // just scanned, so they are in cache.
        auto [index, record] = blocks_[at / kBlockBytes];
        std::size_t text_start = 0, record_end = 0;
        for (;;) {
            const auto [header, text_length] = JoinedTexts::header_of(base + record);
            text_start = record + header;
            record_end = text_start + text_length;
            if (at < record_end) break;
            record = record_end;
            ++index;
        }
        if (at >= text_start && at + length <= record_end) {
            if (confirm(std::string_view(base + text_start, record_end - text_start)) && !hit(index)) return false;
            pos = record_end;
        } else {
            pos = at + 1;
        }
    }
    return true;
}

template <class Confirm, class Hit>
void IndexedTexts::scan_range(std::string_view needle, std::size_t begin, std::size_t end, Confirm&& confirm,
                              Hit&& hit) const {
    std::size_t pos = record_start(begin);
    const std::size_t limit = record_start(end);
    if (aliases_.empty()) {
        scan_plain(needle, pos, limit, confirm, hit);
        return;
    }
    // Alias records hold no text in the stream: each is decided by the text it repeats,
    // looked at once per scan however many records repeat it.
    auto alias = std::lower_bound(aliases_.begin(), aliases_.end(), std::pair<std::size_t, std::size_t>{pos, 0});
    std::vector<std::pair<std::size_t, bool>> decided;  // target record -> matches
    for (;;) {
        const std::size_t stop = alias != aliases_.end() && alias->first < limit ? alias->first : limit;
        if (!scan_plain(needle, pos, stop, confirm, hit) || stop == limit) return;
        std::uint64_t target;
        std::memcpy(&target, stream_.data() + stop + 1, sizeof target);
        auto known = std::find_if(decided.begin(), decided.end(), [&](const auto& d) { return d.first == target; });
        if (known == decided.end()) {
            const std::string_view text = JoinedTexts::text_of(stream_, static_cast<std::size_t>(target));
            decided.emplace_back(static_cast<std::size_t>(target),
                                 text.find(needle) != std::string_view::npos && confirm(text));
            known = decided.end() - 1;
        }
        if (known->second && !hit(alias->second)) return;
        pos = stop + 1 + sizeof target;
        ++alias;
    }
}

}  // namespace tabulon
