#include "book.hpp"

#include <string>

namespace tabulon {

SheetRef BookContent::add_sheet(std::string_view name) {
    SheetRef sheet = make_ref<Sheet>(std::string(name));
    sheets_.push_back(sheet);
    workbook_changed_ = true;
    return sheet;
}

void BookContent::append_sheet(SheetRef sheet) {
    sheets_.push_back(std::move(sheet));
    workbook_changed_ = true;
}

SheetRef BookContent::copy_sheet(const SheetRef& source) {
    if (!source) return nullptr;
    SheetRef copy = make_ref<Sheet>(std::string());
    // The copy is not published yet, so holding the source's read lock while filling it
    // cannot deadlock; the source may belong to this book (its lock is not the book's).
    source->read([&](const SheetContent& from) { copy->write([&](SheetContent& to) { from.copy_into(to); }); });
    copy->write([&](SheetContent& to) { to.rename("Sheet " + std::to_string(sheets_.size() + 1)); });
    sheets_.push_back(copy);
    workbook_changed_ = true;
    return copy;
}

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void BookContent::define_name(DefinedName name) {
    for (DefinedName& existing : defined_names_)
        if (existing.sheet == name.sheet && same_ignoring_ascii_case(existing.name, name.name)) {
            if (existing == name) return;
            existing = std::move(name);
            workbook_changed_ = true;
            return;
        }
    defined_names_.push_back(std::move(name));
    workbook_changed_ = true;
}

bool BookContent::workbook_changed() const {
    if (workbook_changed_) return true;
    for (const SheetRef& sheet : sheets_)
        if (sheet->read([](const SheetContent& content) { return content.listing_changed(); })) return true;
    return false;
}

void BookContent::mark_unchanged() {
    workbook_changed_ = false;
    for (const SheetRef& sheet : sheets_) sheet->write([](SheetContent& content) { content.mark_unchanged(); });
}

SheetRef BookContent::get_sheet_index(std::int32_t idx) const {
    if (idx < 0 || static_cast<std::size_t>(idx) >= sheets_.size()) return nullptr;
    return sheets_[static_cast<std::size_t>(idx)];
}

SheetRef BookContent::get_sheet_name(std::string_view name) const {
    for (const SheetRef& sheet : sheets_) {
        if (sheet->read([&](const SheetContent& content) { return content.name() == name; })) return sheet;
    }
    return nullptr;
}

}  // namespace tabulon
