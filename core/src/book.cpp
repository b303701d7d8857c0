#include "book.hpp"

#include <string>

#include <boost/unordered/unordered_flat_set.hpp>

namespace tabulon {

SheetRef BookContent::add_sheet(std::string_view name) {
    SheetRef sheet = make_ref<Sheet>(std::string(name));
    sheets_.push_back(sheet);
    return sheet;
}

SheetRef BookContent::copy_sheet(const SheetRef& source) {
    if (!source) return nullptr;
    SheetRef copy = make_ref<Sheet>(std::string());
    // The copy is not published yet, so holding the source's read lock while filling it
    // cannot deadlock; the source may belong to this book (its lock is not the book's).
    source->read([&](const SheetContent& from) { copy->write([&](SheetContent& to) { from.copy_into(to); }); });
    copy->write([&](SheetContent& to) { to.rename("Sheet " + std::to_string(sheets_.size() + 1)); });
    rename_copied_tables(*copy);
    sheets_.push_back(copy);
    return copy;
}

namespace {

std::string folded_ascii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return folded;
}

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

// Table names are unique in a workbook (ignoring case): a copied table whose name is taken
// becomes "<name>_<n>", the smallest free n from 2, as a file could not hold both.
void BookContent::rename_copied_tables(Sheet& copy) const {
    boost::unordered_flat_set<std::string> taken;
    const auto collect = [&](const SheetContent& content) {
        for (const ReportObject& o : content.objects().objects)
            if (o.kind == ObjectKind::Table) taken.insert(folded_ascii(o.options.text("name")));
    };
    for (const SheetRef& sheet : sheets_) sheet->read(collect);
    copy.write([&](SheetContent& content) {
        for (ReportObject& o : content.objects().objects) {
            if (o.kind != ObjectKind::Table) continue;
            const std::string name(o.options.text("name"));
            if (name.empty() || !taken.contains(folded_ascii(name))) {
                taken.insert(folded_ascii(name));
                continue;
            }
            for (std::uint64_t n = 2;; ++n) {
                std::string candidate = name + "_" + std::to_string(n);
                if (taken.insert(folded_ascii(candidate)).second) {
                    o.options.set("name", std::move(candidate));
                    break;
                }
            }
        }
    });
}

void BookContent::define_name(DefinedName name) {
    for (DefinedName& existing : defined_names_)
        if (existing.sheet == name.sheet && same_ignoring_ascii_case(existing.name, name.name)) {
            existing = std::move(name);
            return;
        }
    defined_names_.push_back(std::move(name));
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
