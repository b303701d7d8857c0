// The report objects' vocabularies, each declared once as a table of keys (type, allowed
// values, default): the writing methods convert their dicts and keywords by it, and the
// reading properties of both sheet classes build their dicts by it, so what is read comes
// back in the shape the writer takes. A new key is one row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "py/owned.hpp"
#include "comment.hpp"
#include "report_objects.hpp"

namespace tabulon::bindings {

enum class OptionKind {
    Bool,
    Int,      // any int
    Scalar,   // int, float or str (a number or a formula)
    Text,     // str
    Choice,   // one of the row's choices
    Color,    // "#RRGGBB"
    Source,   // a list of str, or a str (a range or formula)
    Bytes,
    Columns,  // a list of table-column dicts
};

struct OptionRule {
    std::string_view key;
    OptionKind kind;
    std::span<const std::string_view> choices = {};
    // Reported even when unset (with `fallback`); otherwise only set keys are reported.
    bool always = false;
    enum class Fallback { None, True, False, Text } fallback = Fallback::None;
    std::string_view fallback_text = {};
    bool nullable = false;  // None is a value (kept), not "unset"
};

struct Vocabulary {
    const char* object;  // "conditional format", ... (for messages)
    std::span<const OptionRule> rules;
    std::string_view required;  // a key that must be given, or empty
};

extern const Vocabulary kConditionalFormatVocabulary;
extern const Vocabulary kDataValidationVocabulary;
extern const Vocabulary kTableVocabulary;
extern const Vocabulary kTableColumnVocabulary;
extern const Vocabulary kHyperlinkVocabulary;
extern const Vocabulary kImageVocabulary;

const OptionRule* find_spec(const Vocabulary& vocabulary, std::string_view key) noexcept;
// The vocabulary of a kind of report object.
const Vocabulary& vocabulary_of(ObjectKind kind) noexcept;
// Whether `options` could have been made by the table: every key a row's, every value of
// its row's type (or none). Objects from a stored form are held to it before use.
bool options_conform(const Vocabulary& vocabulary, const ObjectOptions& options) noexcept;

// One value by its row; ValueError "<where>: '<key>' must be ..., got ..." on a bad one.
// None gives the unset value (std::monostate).
OptionValue to_option_value(const OptionRule& rule, PyObject* value, std::string_view where);
// A dict by the whole table: unknown keys and bad values raise ValueError naming `where`;
// a non-dict `dict` raises TypeError naming `parameter`.
ObjectOptions options_from_dict(const Vocabulary& vocabulary, PyObject* dict, std::string_view where,
                                const char* parameter);
// The reporting dict of `options` (keys in table order), after `positional` items.
py::Owned options_to_dict(const Vocabulary& vocabulary, const ObjectOptions& options);

// The list of dicts a sheet reports for objects of `kind` (with "row"/"col" or "range").
py::Owned objects_of_kind(const std::vector<ReportObject>& objects, ObjectKind kind);
// freeze_panes / split_panes / autofilter as the properties give them.
py::Owned freeze_panes_value(const SheetObjects& objects);
py::Owned split_panes_value(const SheetObjects& objects);
py::Owned autofilter_value(const SheetObjects& objects);
// [{"row", "col", "text", "author"}] of comment records.
py::Owned comment_dicts(const std::vector<CommentData>& comments);
// [{"name", "refers_to", "sheet", "hidden"}].
py::Owned defined_name_dicts(const std::vector<DefinedName>& names);

}  // namespace tabulon::bindings
