// The byte level of the stored form: little-endian integers, IEEE doubles and texts
// appended to a string, and a reader that checks every read against what is left. A text
// is a length header (one byte below 254, else 255 and eight bytes of length, as in
// JoinedTexts) followed by its UTF-8 bytes.
// A text may also be an alias (254 and the eight-byte offset of an earlier text in the
// same block) where several cells share one long text. The reader never reads past its bytes and
// never trusts a length: a failed read leaves it failed, and the caller reports that once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/utf8_check.hpp"

namespace tabulon::serial {

static_assert(std::endian::native == std::endian::little, "the form is written in host order, which must be little-endian");

inline constexpr unsigned char kTextAlias = 254;
inline constexpr unsigned char kTextLong = 255;

class FormWriter {
public:
    explicit FormWriter(std::string& out) noexcept : out_(out) {}

    template <class T>
    void put(T value) {
        static_assert(std::is_arithmetic_v<T>);
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out_.append(bytes, sizeof(T));
    }
    void text(std::string_view text) {
        if (text.size() < kTextAlias) {
            put(static_cast<std::uint8_t>(text.size()));
        } else {
            put(kTextLong);
            put(static_cast<std::uint64_t>(text.size()));
        }
        out_.append(text);
    }
    // A text record repeating the text record that starts at `target`.
    void alias(std::uint64_t target) {
        put(kTextAlias);
        put(target);
    }
    std::size_t size() const noexcept { return out_.size(); }
    // A section: tag, then the payload's length, filled in by end_section.
    std::size_t begin_section(std::uint8_t tag) {
        put(tag);
        const std::size_t at = out_.size();
        put(std::uint64_t{0});
        return at;
    }
    void end_section(std::size_t at) noexcept {
        const std::uint64_t length = out_.size() - at - sizeof(std::uint64_t);
        std::memcpy(out_.data() + at, &length, sizeof length);
    }
    std::string& bytes() noexcept { return out_; }

private:
    std::string& out_;
};

class FormReader {
public:
    FormReader() noexcept = default;
    explicit FormReader(std::string_view bytes) noexcept
        : begin_(bytes.data()), at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    template <class T>
    bool get(T& value) noexcept {
        static_assert(std::is_arithmetic_v<T>);
        if (remaining() < sizeof(T)) return fail();
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool bytes(std::size_t count, std::string_view& out) noexcept {
        if (remaining() < count) return fail();
        out = std::string_view(at_, count);
        at_ += count;
        return true;
    }
    // Bytes written as a text (FormWriter::text), taken as they are: no alias, no UTF-8.
    bool blob(std::string_view& out) noexcept {
        std::uint8_t first;
        if (!get(first)) return false;
        if (first == kTextAlias) return fail();
        std::uint64_t length = first;
        if (first == kTextLong && !get(length)) return false;
        if (length > remaining()) return fail();
        return bytes(static_cast<std::size_t>(length), out);
    }
    // A text; false also when it is not well-formed UTF-8, or an alias.
    bool text(std::string_view& out) noexcept {
        std::uint64_t alias;
        return text_or_alias(out, alias) && (alias == kNoAlias || fail());
    }
    static constexpr std::uint64_t kNoAlias = ~std::uint64_t{0};
    // A text, or an alias: then `alias` is the offset it names (unchecked), else kNoAlias.
    bool text_or_alias(std::string_view& out, std::uint64_t& alias) noexcept {
        alias = kNoAlias;
        std::uint8_t first;
        if (!get(first)) return false;
        if (first == kTextAlias) return get(alias) && (alias != kNoAlias || fail());
        std::uint64_t length = first;
        if (first == kTextLong && !get(length)) return false;
        if (length > remaining()) return fail();
        if (!bytes(static_cast<std::size_t>(length), out)) return false;
        return is_valid_utf8(out) || fail();
    }
    // True when `count` records of at least `size` bytes each can still follow: a count
    // read from the form is checked so before anything is reserved for it.
    bool can_hold(std::uint64_t count, std::size_t size) noexcept {
        return count <= remaining() / size || fail();
    }
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - at_); }
    std::size_t offset() const noexcept { return static_cast<std::size_t>(at_ - begin_); }
    bool at_end() const noexcept { return at_ == end_; }
    bool failed() const noexcept { return failed_; }

private:
    bool fail() noexcept {
        failed_ = true;
        at_ = end_;
        return false;
    }

    const char* begin_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    bool failed_ = false;
};

}  // namespace tabulon::serial
