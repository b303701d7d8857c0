// The book record: an ordered list of shared sheets, only ever growing. Reached through
// read() (shared lock) or write() (exclusive lock); the book's lock is taken before any
// sheet's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ref.hpp"
#include "report_objects.hpp"
#include "sheet.hpp"

namespace tabulon {

class BookContent {
public:
    // Appends a new sheet with the defaults.
    SheetRef add_sheet(std::string_view name);
    // Appends a copy of `source` (of this or any book) named "Sheet <position + 1>".
    SheetRef copy_sheet(const SheetRef& source);
    // nullptr outside 0 <= idx < count.
    SheetRef get_sheet_index(std::int32_t idx) const;
    // First sheet whose name equals `name` byte for byte, or nullptr.
    SheetRef get_sheet_name(std::string_view name) const;
    const std::vector<SheetRef>& sheets() const noexcept { return sheets_; }
    std::size_t sheet_count() const noexcept { return sheets_.size(); }

    // Defined names in the order they were defined; checked when the book is written.
    const std::vector<DefinedName>& defined_names() const noexcept { return defined_names_; }
    // Replaces a name of the same scope and spelling (ignoring ASCII case), else appends.
    void define_name(DefinedName name);

private:
    void rename_copied_tables(Sheet& copy) const;

    std::vector<SheetRef> sheets_;
    std::vector<DefinedName> defined_names_;
};

class Book final : public RefCounted {
public:
    template <class F>
    decltype(auto) read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(std::as_const(content_));
    }

    template <class F>
    decltype(auto) write(F&& f) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(f)(content_);
    }

private:
    mutable std::shared_mutex mutex_;
    BookContent content_;
};

using BookRef = Ref<Book>;

}  // namespace tabulon
