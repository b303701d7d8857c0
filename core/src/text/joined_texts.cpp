/*
 * Builds the record stream of value texts and freezes it into IndexedTexts. Each append writes a
 * header and then the text or an alias offset, and pushes the new end onto starts, so starts holds
 * one more entry than there are records. The IndexedTexts constructor derives its mark, block and
 * alias indexes from those starts; record_start and task_bounds then read the stream through the
 * marks alone.
 */
#include "text/joined_texts.hpp"

#include <algorithm>

namespace tabulon {

void JoinedTexts::append(std::string_view text) {
    // Lengths 254 and 255 would read as the alias and long markers, so from 254 on the length goes
    // in eight bytes after kLong: a 3-byte text takes a 1-byte header, a 300-byte text a 9-byte
    // one.
    if (text.size() < kAlias) {
        stream.push_back(static_cast<char>(text.size()));
    } else {
        const std::uint64_t length = text.size();
        char header[1 + sizeof length] = {static_cast<char>(kLong)};
        std::memcpy(header + 1, &length, sizeof length);
        stream.append(header, sizeof header);
    }
    stream.append(text);
    starts.push_back(stream.size());
}

void JoinedTexts::append_alias(std::size_t target) {
    const std::uint64_t at = target;
    char record[1 + sizeof at] = {static_cast<char>(kAlias)};
    std::memcpy(record + 1, &at, sizeof at);
    aliases.push_back(stream.size());
    stream.append(record, sizeof record);
    starts.push_back(stream.size());
}

void JoinedTexts::append_all(const JoinedTexts& other) {
    const std::size_t base = stream.size();
    stream.append(other.stream);
    // Index 0 is skipped: other.starts[0] is 0, and its shifted value, base, is already this
    // stream's last start.
    for (std::size_t i = 1; i < other.starts.size(); ++i) starts.push_back(base + other.starts[i]);
    for (const std::size_t alias : other.aliases) {
        // Offsets are the other stream's: moved by where it now starts.
        std::uint64_t target;
        std::memcpy(&target, stream.data() + base + alias + 1, sizeof target);
        target += base;
        std::memcpy(stream.data() + base + alias + 1, &target, sizeof target);
        aliases.push_back(base + alias);
    }
}

std::string_view JoinedTexts::text(std::size_t i) const noexcept { return text_of(stream, starts[i]); }

IndexedTexts::IndexedTexts(JoinedTexts texts) : stream_(std::move(texts.stream)) {
    const std::size_t count = texts.count();
    marks_.reserve(count / kMarkStride + 1);
    // Uses i <= count, so when count is a multiple of kMarkStride the stream's end is also a mark,
    // which record_start(count) needs.
    for (std::size_t i = 0; i <= count; i += kMarkStride) marks_.push_back(texts.starts[i]);
    blocks_.resize(stream_.size() / kBlockBytes + 1);
    for (std::size_t b = 0, record = 0; b < blocks_.size(); ++b) {
        while (record + 1 < count && texts.starts[record + 1] <= b * kBlockBytes) ++record;
        blocks_[b] = {record, texts.starts[record]};
    }
    aliases_.reserve(texts.aliases.size());
    for (const std::size_t alias : texts.aliases) {
        // Each alias offset is some record's start, so lower_bound lands on it exactly and its
        // position is the record index.
        const auto at = std::lower_bound(texts.starts.begin(), texts.starts.end(), alias);
        aliases_.emplace_back(alias, static_cast<std::size_t>(at - texts.starts.begin()));
    }
}

std::size_t IndexedTexts::record_start(std::size_t i) const noexcept {
    std::size_t pos = marks_[i / kMarkStride];
    // At most kMarkStride - 1 headers are walked; an alias header reports text length 0, so its
    // step is just its nine header bytes.
    for (std::size_t k = i % kMarkStride; k > 0; --k) {
        const auto [header, length] = JoinedTexts::header_of(stream_.data() + pos);
        pos += header + length;
    }
    return pos;
}

std::string_view IndexedTexts::text(std::size_t i) const noexcept { return JoinedTexts::text_of(stream_, record_start(i)); }

std::vector<std::size_t> IndexedTexts::task_bounds(std::size_t begin, std::size_t end) const {
    const std::size_t first = record_start(begin);
    const std::size_t bytes = record_start(end) - first;
    const std::size_t tasks = std::max<std::size_t>(1, bytes / kChunkBytes);
    std::vector<std::size_t> bounds{begin};
    for (std::size_t t = 1; t < tasks; ++t) {
        // The 128-bit product keeps bytes * t from overflowing. Each split moves to the next mark,
        // so bounds fall on multiples of kMarkStride, and splits that repeat or reach end are
        // dropped. For 200 KiB there are 3 tasks, split near 66 and 133 KiB.
        const std::size_t target = first + static_cast<std::size_t>((static_cast<unsigned __int128>(bytes) * t) / tasks);
        const auto at = std::lower_bound(marks_.begin(), marks_.end(), target);
        const std::size_t index = static_cast<std::size_t>(at - marks_.begin()) * kMarkStride;
        if (index > bounds.back() && index < end) bounds.push_back(index);
    }
    bounds.push_back(end);
    return bounds;
}

}  // namespace tabulon
