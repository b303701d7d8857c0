#include "text/joined_texts.hpp"

#include <algorithm>

namespace tabulon {

void JoinedTexts::append(std::string_view text) {
    if (text.size() < 255) {
        stream.push_back(static_cast<char>(text.size()));
    } else {
        const std::uint64_t length = text.size();
        char header[1 + sizeof length] = {static_cast<char>(255)};
        std::memcpy(header + 1, &length, sizeof length);
        stream.append(header, sizeof header);
    }
    stream.append(text);
    starts.push_back(stream.size());
}

std::string_view JoinedTexts::text(std::size_t i) const noexcept {
    const auto [header, length] = header_at(starts[i]);
    return std::string_view(stream).substr(starts[i] + header, length);
}

IndexedTexts::IndexedTexts(JoinedTexts texts) : stream_(std::move(texts.stream)) {
    const std::size_t count = texts.count();
    marks_.reserve(count / kMarkStride + 1);
    for (std::size_t i = 0; i <= count; i += kMarkStride) marks_.push_back(texts.starts[i]);
    blocks_.resize(stream_.size() / kBlockBytes + 1);
    for (std::size_t b = 0, record = 0; b < blocks_.size(); ++b) {
        while (record + 1 < count && texts.starts[record + 1] <= b * kBlockBytes) ++record;
        blocks_[b] = {record, texts.starts[record]};
    }
}

std::size_t IndexedTexts::record_start(std::size_t i) const noexcept {
    std::size_t pos = marks_[i / kMarkStride];
    for (std::size_t k = i % kMarkStride; k > 0; --k) {
        const auto [header, length] = JoinedTexts::header_of(stream_.data() + pos);
        pos += header + length;
    }
    return pos;
}

std::string_view IndexedTexts::text(std::size_t i) const noexcept {
    const std::size_t start = record_start(i);
    const auto [header, length] = JoinedTexts::header_of(stream_.data() + start);
    return std::string_view(stream_).substr(start + header, length);
}

std::vector<std::size_t> IndexedTexts::task_bounds(std::size_t begin, std::size_t end) const {
    const std::size_t first = record_start(begin);
    const std::size_t bytes = record_start(end) - first;
    const std::size_t tasks = std::max<std::size_t>(1, bytes / kChunkBytes);
    std::vector<std::size_t> bounds{begin};
    for (std::size_t t = 1; t < tasks; ++t) {
        const std::size_t target = first + static_cast<std::size_t>((static_cast<unsigned __int128>(bytes) * t) / tasks);
        const auto at = std::lower_bound(marks_.begin(), marks_.end(), target);
        const std::size_t index = static_cast<std::size_t>(at - marks_.begin()) * kMarkStride;
        if (index > bounds.back() && index < end) bounds.push_back(index);
    }
    bounds.push_back(end);
    return bounds;
}

}  // namespace tabulon
