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

BlockIndex block_index(const JoinedTexts& texts) {
    const std::size_t cells = texts.count();
    BlockIndex blocks(texts.stream.size() / kBlockBytes + 1);
    for (std::size_t b = 0, cell = 0; b < blocks.size(); ++b) {
        while (cell + 1 < cells && texts.starts[cell + 1] <= b * kBlockBytes) ++cell;
        blocks[b] = {cell, texts.starts[cell]};
    }
    return blocks;
}

// Cell index bounds of tasks holding about kChunkBytes of text each: task t covers
// [bounds[t], bounds[t + 1]).
std::vector<std::size_t> task_bounds(const std::vector<std::size_t>& starts, std::size_t begin, std::size_t end) {
    const std::size_t bytes = starts[end] - starts[begin];
    const std::size_t tasks = std::max<std::size_t>(1, bytes / kChunkBytes);
    std::vector<std::size_t> bounds{begin};
    for (std::size_t t = 1; t < tasks; ++t) {
        const std::size_t target = starts[begin] + static_cast<std::size_t>((static_cast<unsigned __int128>(bytes) * t) / tasks);
        const auto at = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(begin),
                                         starts.begin() + static_cast<std::ptrdiff_t>(end), target);
        const std::size_t index = static_cast<std::size_t>(at - starts.begin());
        if (index > bounds.back() && index < end) bounds.push_back(index);
    }
    bounds.push_back(end);
    return bounds;
}


}  // namespace tabulon
