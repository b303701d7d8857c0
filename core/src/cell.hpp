// The shared cell record used by writable sheets and readable snapshots. Guarded by a
// compact reader-writer lock; snapshot cells are frozen before they are published and
// then read without locking. Lock order: sheet before cell, one cell at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cell_value.hpp"
#include "coordinates.hpp"
#include "ref.hpp"
#include "rw_lock.hpp"

namespace tabulon {

// The six codes the writable model produces, plus Other for any text a snapshot source
// gave (kept in the side record).
enum class DataTypeCode : std::uint8_t { Empty, S, N, B, D, F, Other };

// Rarely used fields, allocated on first use so a plain cell stays small.
struct CellExtras {
    std::optional<std::string> formula;
    std::optional<std::string> style;
    std::optional<std::string> hidden_value;
    std::string data_type_text;  // used when the code is Other
};

// Fields of a cell; read or written only under the owning Cell's lock.
struct CellData {
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    DataTypeCode data_type : 3 = DataTypeCode::Empty;
    // Set by every setter below: a cell changed through its handle, which does not know
    // its sheet, so its sheet learns of it by looking (SheetContent::cells_edited).
    bool edited : 1 = false;
    // Set while the record is filed in a sheet: its first edit is then also counted
    // process-wide (watched_cell_edits), so that a sheet need not look while that count
    // stands still. Records being built (a file's cells as they are read) are not counted.
    bool watched : 1 = false;
    // Set once by Cell::freeze, before the cell is published; kept here, in what would be
    // padding, so a cell record takes 40 bytes.
    bool frozen = false;
    CellValue value;
    std::unique_ptr<CellExtras> extras;

    Coordinate coordinate() const noexcept { return {row, column}; }
    std::string_view data_type_text() const noexcept;
    std::optional<std::string_view> formula() const noexcept;
    std::optional<std::string_view> style() const noexcept;
    std::optional<std::string_view> hidden_value() const noexcept;
    // Formula present and data_type exactly "f".
    bool is_formula() const noexcept;

    // Replaces the value, removes the formula, data_type follows the value.
    void set_value(CellValue new_value);
    // Stores the formula unchanged and sets data_type "f"; the value stays.
    void set_formula(std::string_view formula);
    void set_style(std::string_view style);
    void set_hidden_value(std::string_view hidden_value);
    // Any text, kept as given (snapshots keep the source's data_type).
    void set_data_type_text(std::string_view text);

private:
    void mark_edited() noexcept;
};

// How many times a watched cell was first edited, in this process. Never goes back.
std::uint64_t watched_cell_edits() noexcept;

// A full copy of a cell's fields, taken under its lock (export, getters).
struct CellSnapshot {
    Coordinate coordinate;
    CellValue value;
    std::optional<std::string> formula;
    std::string data_type;
    std::optional<std::string> style;
    std::optional<std::string> hidden_value;
};

class Cell final : public RefCounted {
public:
    // New cell: the value's data_type, no formula, style or hidden value.
    Cell(Coordinate coordinate, CellValue value);

    template <class F>
    decltype(auto) read(F&& f) const {
        if (data_.frozen) return std::forward<F>(f)(std::as_const(data_));
        SharedGuard guard(lock_);
        return std::forward<F>(f)(std::as_const(data_));
    }

    template <class F>
    decltype(auto) write(F&& f) {
        ExclusiveGuard guard(lock_);
        return std::forward<F>(f)(data_);
    }

    // Records live in fixed-size pooled slots (cell_pool.hpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* slot) noexcept;

    // Called once before a snapshot cell is published; frozen cells are never written.
    // A frozen record is never locked either, so its lock word carries the style number
    // of the format its file gave it (0: the default), at no cost in size.
    void freeze(std::uint32_t style_number = 0) noexcept {
        lock_.store_word(style_number);
        data_.frozen = true;
    }
    bool frozen() const noexcept { return data_.frozen; }
    std::uint32_t style_number() const noexcept { return data_.frozen ? lock_.word() : 0; }
    // Makes a frozen record an ordinary, unedited one again and returns the style number
    // it carried. Only for a record no other thread can reach (a snapshot no one holds).
    std::uint32_t thaw() noexcept {
        const std::uint32_t number = style_number();
        lock_.store_word(0);
        data_.frozen = false;
        data_.edited = false;
        return number;
    }
    // Called by a sheet filing a record no other thread can reach yet: counted from now,
    // and unedited (the filing itself marks the sheet).
    void watch_unpublished() noexcept {
        data_.watched = true;
        data_.edited = false;
    }
    // For a record no other thread can reach yet: its fields, without locking.
    CellData& unpublished_data() noexcept { return data_; }

    Coordinate coordinate() const;
    // The coordinate as a key, read without the cell's lock: a cell map hashes its records
    // by it. A record's coordinate changes only before it is filed, or while it is out of
    // every map under its sheet's exclusive lock, so whoever holds the sheet's lock (or
    // owns the unfiled record) may read it.
    std::uint64_t key() const noexcept { return data_.coordinate().key(); }
    std::string value_text() const;
    CellSnapshot snapshot() const;

private:
    struct SharedGuard {
        explicit SharedGuard(CompactRwLock& l) noexcept : lock(l) { lock.lock_shared(); }
        ~SharedGuard() { lock.unlock_shared(); }
        CompactRwLock& lock;
    };
    struct ExclusiveGuard {
        explicit ExclusiveGuard(CompactRwLock& l) noexcept : lock(l) { lock.lock(); }
        ~ExclusiveGuard() { lock.unlock(); }
        CompactRwLock& lock;
    };

    mutable CompactRwLock lock_;
    CellData data_;
};

using CellRef = Ref<Cell>;

// A cell record without long text: reference count, lock, coordinate, type code, value
// and the side-record pointer.
static_assert(sizeof(Cell) <= 40, "a cell record must fit in 40 bytes");

}  // namespace tabulon
