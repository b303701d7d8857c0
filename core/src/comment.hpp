// A cell comment: a shared record with its own compact lock. Its position is fixed when
// it is added; author and text can be replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ref.hpp"
#include "rw_lock.hpp"

namespace tabulon {

struct CommentData {
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    std::string author;
    std::string text;
};

class Comment final : public RefCounted {
public:
    Comment(std::uint32_t row, std::uint16_t column, std::string text, std::string author);

    std::uint32_t row() const noexcept { return row_; }
    std::uint16_t column() const noexcept { return column_; }
    std::string author() const;
    std::string text() const;
    CommentData snapshot() const;
    void set_author(std::string_view author);
    void set_text(std::string_view text);
    // True once author or text was replaced (a sheet read from a file asks).
    bool edited() const;
    void mark_unedited();

private:
    const std::uint32_t row_;
    const std::uint16_t column_;
    bool edited_ = false;  // under lock_
    mutable CompactRwLock lock_;
    std::string author_;
    std::string text_;
};

using CommentRef = Ref<Comment>;

}  // namespace tabulon
