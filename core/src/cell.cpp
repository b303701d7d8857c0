/*
 * Implements the cell record's fields and setters, the lazily allocated side record and the pooled
 * allocation of Cell. Each CellData setter marks the cell edited, and the first edit of a watched
 * cell also raises a process-wide counter that sheets can poll instead of scanning. A formula,
 * style, hidden value or unusual data-type text lives in a CellExtras block that is made on first
 * use and freed by set_value once only empty fields would remain. The data type follows the value
 * through code_of unless a setter gives it explicitly.
 */
#include "cell.hpp"

#include <atomic>

#include "cell_pool.hpp"

namespace tabulon {

namespace {

// Raised with release order in mark_edited and read with acquire order in watched_cell_edits, so a
// reader that sees a higher count also sees the edited flag written before it.
std::atomic<std::uint64_t> first_edits_of_watched_cells{0};

// Number and Integer both give N. F and Other never come from a value alone, because only
// set_formula and set_data_type_text produce them.
DataTypeCode code_of(const CellValue& value) noexcept {
    switch (value.kind()) {
        case ValueKind::Empty: return DataTypeCode::Empty;
        case ValueKind::Text: return DataTypeCode::S;
        case ValueKind::Number:
        case ValueKind::Integer: return DataTypeCode::N;
        case ValueKind::Bool: return DataTypeCode::B;
        case ValueKind::DateTime: return DataTypeCode::D;
    }
    return DataTypeCode::Empty;
}

// The member pointer lets the three optional getters share one check. The view points into the
// side record and lasts only while that field is unchanged.
std::optional<std::string_view> view_of(const std::unique_ptr<CellExtras>& extras,
                                        std::optional<std::string> CellExtras::*field) noexcept {
    if (!extras || !((*extras).*field)) return std::nullopt;
    return std::string_view(*((*extras).*field));
}

CellExtras& ensure(std::unique_ptr<CellExtras>& extras) {
    if (!extras) extras = std::make_unique<CellExtras>();
    return *extras;
}

}  // namespace

std::uint64_t watched_cell_edits() noexcept { return first_edits_of_watched_cells.load(std::memory_order_acquire); }

// Later edits return at once, so the counter counts cells that were edited once each, not the
// edits themselves.
void CellData::mark_edited() noexcept {
    if (edited) return;
    edited = true;
    if (watched) first_edits_of_watched_cells.fetch_add(1, std::memory_order_release);
}

std::string_view CellData::data_type_text() const noexcept {
    switch (data_type) {
        case DataTypeCode::Empty: return "";
        case DataTypeCode::S: return "s";
        case DataTypeCode::N: return "n";
        case DataTypeCode::B: return "b";
        case DataTypeCode::D: return "d";
        case DataTypeCode::F: return "f";
        case DataTypeCode::Other: return extras ? std::string_view(extras->data_type_text) : std::string_view();
    }
    return "";
}

std::optional<std::string_view> CellData::formula() const noexcept { return view_of(extras, &CellExtras::formula); }
std::optional<std::string_view> CellData::style() const noexcept { return view_of(extras, &CellExtras::style); }
std::optional<std::string_view> CellData::hidden_value() const noexcept {
    return view_of(extras, &CellExtras::hidden_value);
}

// A formula whose data type was later set to anything but "f" through set_data_type_text does not
// count as a formula here.
bool CellData::is_formula() const noexcept { return data_type == DataTypeCode::F && extras && extras->formula; }

// The data type is recomputed from the new value, so any formula or stored type text is dropped
// with it. Style and hidden value survive.
void CellData::set_value(CellValue new_value) {
    mark_edited();
    value = std::move(new_value);
    data_type = code_of(value);
    if (extras) {
        extras->formula.reset();
        extras->data_type_text.clear();
        // Give the side block back once nothing is left in it.
        if (!extras->style && !extras->hidden_value) extras.reset();
    }
}

void CellData::set_formula(std::string_view text) {
    // The side record is ensured first, so a failed allocation throws before the cell is marked
    // edited or its data type changes.
    CellExtras& e = ensure(extras);
    mark_edited();
    e.formula.emplace(text);
    e.data_type_text.clear();
    data_type = DataTypeCode::F;
}

void CellData::set_style(std::string_view text) {
    ensure(extras).style.emplace(text);
    mark_edited();
}

void CellData::set_hidden_value(std::string_view text) {
    ensure(extras).hidden_value.emplace(text);
    mark_edited();
}

// The six known codes are kept as a code alone, with any old side text cleared. For example, "f"
// gives F and leaves the formula as it was, while "str" gives Other with "str" kept in the side
// record.
void CellData::set_data_type_text(std::string_view text) {
    mark_edited();
    static constexpr std::pair<std::string_view, DataTypeCode> kCodes[] = {
        {"", DataTypeCode::Empty}, {"s", DataTypeCode::S}, {"n", DataTypeCode::N},
        {"b", DataTypeCode::B},    {"d", DataTypeCode::D}, {"f", DataTypeCode::F},
    };
    for (const auto& [name, code] : kCodes) {
        if (text == name) {
            data_type = code;
            if (extras) extras->data_type_text.clear();
            return;
        }
    }
    ensure(extras).data_type_text.assign(text);
    data_type = DataTypeCode::Other;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer checks each record on its own when cells use the general allocator.
void* Cell::operator new(std::size_t size) { return ::operator new(size); }
void Cell::operator delete(void* slot) noexcept { ::operator delete(slot); }
#else
// Cell is final, so every request is for exactly one slot.
void* Cell::operator new(std::size_t) { return detail::allocate_cell_slot(); }
void Cell::operator delete(void* slot) noexcept { detail::free_cell_slot(slot); }
#endif

// The data type is computed before the value is moved, because the moved-from value would no
// longer carry its kind.
Cell::Cell(Coordinate coordinate, CellValue value) {
    data_.row = coordinate.row;
    data_.column = coordinate.column;
    data_.data_type = code_of(value);
    data_.value = std::move(value);
}

Coordinate Cell::coordinate() const {
    return read([](const CellData& d) { return d.coordinate(); });
}

std::string Cell::value_text() const {
    return read([](const CellData& d) { return tabulon::value_text(d.value); });
}

CellSnapshot Cell::snapshot() const {
    return read([](const CellData& d) {
        CellSnapshot s;
        s.coordinate = d.coordinate();
        s.value = d.value;
        if (auto f = d.formula()) s.formula.emplace(*f);
        s.data_type.assign(d.data_type_text());
        if (auto st = d.style()) s.style.emplace(*st);
        if (auto h = d.hidden_value()) s.hidden_value.emplace(*h);
        return s;
    });
}

}  // namespace tabulon
