/*
 * Comment's getters take the lock shared and return copies, while setters take it exclusively and
 * set the edited flag. row_ and column_ are const, so they are read without locking.
 */
#include "comment.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace tabulon {

Comment::Comment(std::uint32_t row, std::uint16_t column, std::string text, std::string author)
    : row_(row), column_(column), author_(std::move(author)), text_(std::move(text)) {}

std::string Comment::author() const {
    std::shared_lock guard(lock_);
    return author_;
}

std::string Comment::text() const {
    std::shared_lock guard(lock_);
    return text_;
}

CommentData Comment::snapshot() const {
    std::shared_lock guard(lock_);
    // All fields are copied under one lock, so author and text match each other, unlike separate
    // author() and text() calls.
    return CommentData{row_, column_, author_, text_};
}

void Comment::set_author(std::string_view author) {
    std::string replacement(author);  // allocate outside the lock
    std::unique_lock guard(lock_);
    // After the swap, replacement holds the old string. Because guard is destroyed first, that
    // string is freed after the lock is released.
    author_.swap(replacement);
    edited_ = true;
}

void Comment::set_text(std::string_view text) {
    std::string replacement(text);
    std::unique_lock guard(lock_);
    text_.swap(replacement);
    edited_ = true;
}

void Comment::mark_unedited() {
    std::unique_lock guard(lock_);
    edited_ = false;
}

bool Comment::edited() const {
    std::shared_lock guard(lock_);
    return edited_;
}

}  // namespace tabulon
