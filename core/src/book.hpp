// The book record: an ordered list of shared sheets, only ever growing. Reached through
// read() (shared lock) or write() (exclusive lock); the book's lock is taken before any
// sheet's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kept_source.hpp"
#include "ref.hpp"
#include "report_objects.hpp"
#include "sheet.hpp"

namespace tabulon {

class BookContent {
public:
    // Appends a new sheet with the defaults.
    SheetRef add_sheet(std::string_view name);
    // Appends a sheet record that no book holds yet (one read from a file).
    void append_sheet(SheetRef sheet);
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

    // What the book keeps of the file it was opened from; null for a book made in memory.
    const std::shared_ptr<const KeptSource>& kept() const noexcept { return kept_; }
    void set_kept(std::shared_ptr<const KeptSource> kept) noexcept { kept_ = std::move(kept); }
    // True once the book's listing changed since the last mark_unchanged(): a sheet added
    // or copied, a sheet renamed or its state changed, the defined names changed.
    bool workbook_changed() const;
    // The book and every sheet now count as unchanged (SheetContent::mark_unchanged).
    void mark_unchanged();
    // Sets the book's own mark again (a stored copy of an opened book).
    void mark_workbook_changed() noexcept { workbook_changed_ = true; }

private:
    void rename_copied_tables(Sheet& copy) const;

    std::vector<SheetRef> sheets_;
    std::vector<DefinedName> defined_names_;
    std::shared_ptr<const KeptSource> kept_;
    bool workbook_changed_ = false;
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
