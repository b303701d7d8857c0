/*
 * Encodes a sheet's pane settings, autofilter, report objects and defined names into the head
 * writer. The bytes of a Bytes option value go to the texts block instead. Decoding refuses
 * unknown flags, types and kinds, reversed areas, duplicate option keys, nesting past one level
 * and trailing bytes. put_value and put_options call each other, and so do get_value and
 * get_options. The depth argument counts levels below an object's own options. The reader must
 * take blobs from texts in the same order the writer put them there, because a Bytes value's blob
 * is read as soon as its type byte is seen.
 */
#include "serial/object_records.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include <boost/unordered/unordered_flat_set.hpp>

namespace tabulon::serial {

namespace {

// These are the wire type bytes, so each enumerator's position is part of the format.
enum ValueType : std::uint8_t { kNone, kBool, kInt, kFloat, kText, kBytes, kTexts, kOptionList };
enum PaneFlag : std::uint8_t { kFreeze = 1, kSplit = 2, kAutofilter = 4 };

// Table columns sit one level below their table; nothing deeper is made, so a deeper form
// is refused before its recursion could grow.
constexpr int kMaxNesting = 1;
// These smallest encodings feed can_hold, which refuses a count the remaining bytes cannot hold
// before anything is allocated.
constexpr std::size_t kMinOptionItem = 2;  // empty key, type
constexpr std::size_t kMinOptions = 4;     // the count
// An area is 4 + 4 + 2 + 2 bytes: two u32 rows and two u16 columns.
constexpr std::size_t kArea = 12;
// A kind byte, an area and an option count: 17 bytes, so 100 objects need at least 1700 bytes
// left.
constexpr std::size_t kMinObject = 1 + kArea + kMinOptions;

void put_area(FormWriter& out, const CellArea& area) {
    out.put(area.start_row);
    out.put(area.end_row);
    out.put(area.start_col);
    out.put(area.end_col);
}

// The checks short-circuit, so a short read stops before the order comparison; an area whose start
// exceeds its end is refused.
bool get_area(FormReader& in, CellArea& area) {
    return in.get(area.start_row) && in.get(area.end_row) && in.get(area.start_col) && in.get(area.end_col) &&
           area.start_row <= area.end_row && area.start_col <= area.end_col;
}

void put_options(const ObjectOptions& options, FormWriter& head, FormWriter& texts);

// Writes one type byte and then that type's payload; only a Bytes payload goes to texts, so the
// head keeps just its type.
void put_value(const OptionValue& value, FormWriter& head, FormWriter& texts) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                head.put(static_cast<std::uint8_t>(kNone));
            } else if constexpr (std::is_same_v<T, bool>) {
                head.put(static_cast<std::uint8_t>(kBool));
                head.put(static_cast<std::uint8_t>(v));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                head.put(static_cast<std::uint8_t>(kInt));
                head.put(v);
            } else if constexpr (std::is_same_v<T, double>) {
                head.put(static_cast<std::uint8_t>(kFloat));
                head.put(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                head.put(static_cast<std::uint8_t>(kText));
                head.text(v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                head.put(static_cast<std::uint8_t>(kBytes));
                texts.text(v.data);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                head.put(static_cast<std::uint8_t>(kTexts));
                head.put(static_cast<std::uint64_t>(v.size()));
                for (const std::string& text : v) head.text(text);
            } else {
                // The one alternative left after the others is the nested option list.
                head.put(static_cast<std::uint8_t>(kOptionList));
                head.put(static_cast<std::uint64_t>(v.size()));
                for (const ObjectOptions& item : v) put_options(item, head, texts);
            }
        },
        value);
}

void put_options(const ObjectOptions& options, FormWriter& head, FormWriter& texts) {
    // Items are counted as u32 here, while text and option lists use u64 counts.
    head.put(static_cast<std::uint32_t>(options.items.size()));
    for (const auto& [key, value] : options.items) {
        head.text(key);
        put_value(value, head, texts);
    }
}

bool get_options(FormReader& head, FormReader& texts, ObjectOptions& options, int depth);

// depth is 0 for an object's own options and 1 for the items of a list inside them.
bool get_value(FormReader& head, FormReader& texts, OptionValue& value, int depth) {
    std::uint8_t type;
    if (!head.get(type)) return false;
    switch (type) {
        case kNone: value = std::monostate{}; return true;
        case kBool: {
            std::uint8_t flag;
            if (!head.get(flag) || flag > 1) return false;
            value = flag == 1;
            return true;
        }
        case kInt: {
            std::int64_t number;
            if (!head.get(number)) return false;
            value = number;
            return true;
        }
        case kFloat: {
            double number;
            if (!head.get(number)) return false;
            value = number;
            return true;
        }
        case kText: {
            std::string_view text;
            if (!head.text(text)) return false;
            value = std::string(text);
            return true;
        }
        case kBytes: {
            std::string_view bytes;
            if (!texts.blob(bytes)) return false;
            value = Bytes{std::string(bytes)};
            return true;
        }
        case kTexts: {
            std::uint64_t count;
            // Each text takes at least one byte, so a count larger than the remaining bytes is
            // refused before the vector is sized.
            if (!head.get(count) || !head.can_hold(count, 1)) return false;
            std::vector<std::string> list(static_cast<std::size_t>(count));
            std::string_view text;
            for (std::string& item : list) {
                if (!head.text(text)) return false;
                item.assign(text);
            }
            value = std::move(list);
            return true;
        }
        case kOptionList: {
            std::uint64_t count;
            // At depth 0 a list is allowed and its items are read at depth 1; a list inside those
            // items meets depth 1 and is refused.
            if (depth >= kMaxNesting || !head.get(count) || !head.can_hold(count, kMinOptions)) return false;
            OptionList list(static_cast<std::size_t>(count));
            for (ObjectOptions& item : list)
                if (!get_options(head, texts, item, depth + 1)) return false;
            value = std::move(list);
            return true;
        }
        default: return false;
    }
}

bool get_options(FormReader& head, FormReader& texts, ObjectOptions& options, int depth) {
    std::uint32_t count;
    if (!head.get(count) || !head.can_hold(count, kMinOptionItem)) return false;
    // Reserving is safe at this point because can_hold has already bounded count by the bytes
    // left.
    options.items.reserve(count);
    // The keys are views into the head payload, which outlives this loop; a key seen twice makes
    // insert report false.
    boost::unordered_flat_set<std::string_view> keys;  // a key is set at most once
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view key;
        if (!head.text(key) || !keys.insert(key).second) return false;
        OptionValue value;
        if (!get_value(head, texts, value, depth)) return false;
        options.items.emplace_back(std::string(key), std::move(value));
    }
    return true;
}

}  // namespace

void write_sheet_objects(const SheetObjects& objects, FormWriter& head, FormWriter& texts) {
    // One bit per optional setting; the reader then expects each flagged block in this same order.
    const std::uint8_t flags = (objects.freeze_panes ? kFreeze : 0) | (objects.split_panes ? kSplit : 0) |
                               (objects.autofilter ? kAutofilter : 0);
    head.put(flags);
    if (objects.freeze_panes) {
        head.put(objects.freeze_panes->row);
        head.put(objects.freeze_panes->col);
    }
    if (objects.split_panes) {
        head.put(objects.split_panes->y);
        head.put(objects.split_panes->x);
    }
    if (objects.autofilter) put_area(head, *objects.autofilter);
    head.put(static_cast<std::uint64_t>(objects.objects.size()));
    for (const ReportObject& object : objects.objects) {
        head.put(static_cast<std::uint8_t>(object.kind));
        put_area(head, object.area);
        put_options(object.options, head, texts);
    }
}

bool read_sheet_objects(std::string_view payload, FormReader& texts, SheetObjects& objects) {
    FormReader in(payload);
    std::uint8_t flags;
    if (!in.get(flags) || (flags & ~(kFreeze | kSplit | kAutofilter)) != 0) return false;
    if (flags & kFreeze) {
        FreezePanes panes;
        // The first scrolling cell: row and column from 1.
        if (!in.get(panes.row) || !in.get(panes.col) || panes.row == 0 || panes.col == 0) return false;
        objects.freeze_panes = panes;
    }
    if (flags & kSplit) {
        SplitPanes panes;
        // Written as !(y >= 0) so that a NaN, which fails every comparison, is refused along with
        // negatives.
        if (!in.get(panes.y) || !in.get(panes.x) || !(panes.y >= 0) || !(panes.x >= 0)) return false;
        objects.split_panes = panes;
    }
    if (flags & kAutofilter) {
        CellArea area;
        if (!get_area(in, area)) return false;
        objects.autofilter = area;
    }
    std::uint64_t count;
    if (!in.get(count) || !in.can_hold(count, kMinObject)) return false;
    objects.objects.resize(static_cast<std::size_t>(count));
    for (ReportObject& object : objects.objects) {
        std::uint8_t kind;
        // Only kind values from 0 up to Table's are accepted.
        if (!in.get(kind) || kind > static_cast<std::uint8_t>(ObjectKind::Table)) return false;
        object.kind = static_cast<ObjectKind>(kind);
        if (!get_area(in, object.area) || !get_options(in, texts, object.options, 0)) return false;
    }
    // Trailing bytes after the last object make the payload malformed.
    return in.at_end();
}

void write_defined_names(const std::vector<DefinedName>& names, FormWriter& head) {
    head.put(static_cast<std::uint64_t>(names.size()));
    for (const DefinedName& name : names) {
        head.text(name.name);
        head.text(name.refers_to);
        head.put(static_cast<std::uint8_t>(name.sheet.has_value()));
        if (name.sheet) head.text(*name.sheet);
        head.put(static_cast<std::uint8_t>(name.hidden));
    }
}

bool read_defined_names(std::string_view payload, std::vector<DefinedName>& names) {
    FormReader in(payload);
    std::uint64_t count;
    // The smallest name takes 4 bytes: two empty texts, the scoped byte and the hidden byte.
    constexpr std::size_t kSmallest = 1 + 1 + 1 + 1;
    if (!in.get(count) || !in.can_hold(count, kSmallest)) return false;
    names.resize(static_cast<std::size_t>(count));
    std::string_view text;
    for (DefinedName& name : names) {
        std::uint8_t scoped, hidden;
        if (!in.text(text)) return false;
        name.name.assign(text);
        if (!in.text(text)) return false;
        name.refers_to.assign(text);
        if (!in.get(scoped) || scoped > 1) return false;
        // The sheet text is present only when the scoped byte is 1.
        if (scoped) {
            if (!in.text(text)) return false;
            name.sheet.emplace(text);
        }
        if (!in.get(hidden) || hidden > 1) return false;
        name.hidden = hidden == 1;
    }
    return in.at_end();
}

}  // namespace tabulon::serial
