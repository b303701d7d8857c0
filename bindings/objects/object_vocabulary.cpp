/*
 * Sets out, for each kind of sheet object (conditional format, data validation, table, table
 * column, hyperlink, image), which option keys it accepts and what each value must be, and
 * converts between Python dicts and ObjectOptions. options_from_dict checks a dict key by key
 * through to_option_value, drops None for keys that are not nullable, enforces the vocabulary's
 * required key and returns the options in rule order. options_conform runs the same type checks on
 * options already built, with no Python involved. On the way back out, options_dict fills a dict
 * in rule order and adds fallbacks for rules marked always. objects_of_kind and the other helpers
 * build the report values from it.
 */
#include "objects/object_vocabulary.hpp"

#include <cmath>
#include <string>

#include "comment.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"
#include "xlsx/parts/object_xml.hpp"

namespace tabulon::bindings {

namespace {

using F = OptionRule::Fallback;

// The comparison choices of data validation's criteria key. Matching is exact, so "between" is
// accepted and "Between" is not.
constexpr std::string_view kCriteria[] = {"between", "not between", "==", "!=", ">", "<", ">=", "<="};
constexpr std::string_view kConditionalTypes[] = {
    "cell",     "formula", "text",   "top",       "bottom",        "average",       "duplicate", "unique",
    "blanks",   "no_blanks", "errors", "no_errors", "2_color_scale", "3_color_scale", "data_bar",  "icon_set"};
constexpr std::string_view kIconStyles[] = {
    "3_arrows",   "3_arrows_gray",  "3_flags",       "3_traffic_lights", "3_traffic_lights_rimmed", "3_signs",
    "3_symbols",  "3_symbols_circled", "4_arrows",   "4_arrows_gray",    "4_red_to_black",          "4_ratings",
    "4_traffic_lights", "5_arrows", "5_arrows_gray", "5_ratings",        "5_quarters"};
constexpr std::string_view kValidations[] = {"any", "integer", "decimal", "list", "date", "time", "length", "custom"};
constexpr std::string_view kErrorTypes[] = {"stop", "warning", "information"};
constexpr std::string_view kTotalFunctions[] = {"average", "count_nums", "count", "max", "min", "std_dev", "sum", "var"};

// The conditional-format rule: `criteria` is a comparison for "cell", a formula for
// "formula", a text test for "text" and the side for "average", so it is checked with
// the type when the book is written.
constexpr OptionRule kConditionalFormatSpecs[] = {
    {"type", OptionKind::Choice, kConditionalTypes},
    {"criteria", OptionKind::Text},
    {"value", OptionKind::Scalar},
    {"minimum", OptionKind::Scalar},
    {"maximum", OptionKind::Scalar},
    {"style", OptionKind::Text},
    {"percent", OptionKind::Bool},
    {"min_color", OptionKind::Color},
    {"mid_color", OptionKind::Color},
    {"max_color", OptionKind::Color},
    {"bar_color", OptionKind::Color},
    {"icon_style", OptionKind::Choice, kIconStyles},
    {"reverse_icons", OptionKind::Bool},
    {"icons_only", OptionKind::Bool},
    {"stop_if_true", OptionKind::Bool},
};

constexpr OptionRule kDataValidationSpecs[] = {
    {"validate", OptionKind::Choice, kValidations},
    {"criteria", OptionKind::Choice, kCriteria},
    {"value", OptionKind::Scalar},
    {"minimum", OptionKind::Scalar},
    {"maximum", OptionKind::Scalar},
    {"source", OptionKind::Source},
    {"ignore_blank", OptionKind::Bool, {}, true, F::True},
    {"dropdown", OptionKind::Bool, {}, true, F::True},
    {"input_title", OptionKind::Text},
    {"input_message", OptionKind::Text},
    {"error_title", OptionKind::Text},
    {"error_message", OptionKind::Text},
    {"error_type", OptionKind::Choice, kErrorTypes, true, F::Text, "stop"},
};

constexpr OptionRule kTableSpecs[] = {
    {"name", OptionKind::Text, {}, true, F::None, {}, true},
    {"style", OptionKind::Text, {}, true, F::Text, "TableStyleMedium9", true},
    {"header_row", OptionKind::Bool, {}, true, F::True},
    {"totals_row", OptionKind::Bool, {}, true, F::False},
    {"columns", OptionKind::Columns, {}, true, F::None, {}, true},
    {"autofilter", OptionKind::Bool, {}, true, F::True},
    {"banded_rows", OptionKind::Bool, {}, true, F::True},
    {"banded_columns", OptionKind::Bool, {}, true, F::False},
};

constexpr OptionRule kTableColumnSpecs[] = {
    {"header", OptionKind::Text, {}, true, F::None, {}, true},
    {"total_function", OptionKind::Choice, kTotalFunctions, true, F::None, {}, true},
    {"total_label", OptionKind::Text, {}, true, F::None, {}, true},
};

constexpr OptionRule kHyperlinkSpecs[] = {
    {"target", OptionKind::Text, {}, true},
    {"tooltip", OptionKind::Text, {}, true, F::None, {}, true},
};

constexpr OptionRule kImageSpecs[] = {
    {"x_offset", OptionKind::Int, {}, true},
    {"y_offset", OptionKind::Int, {}, true},
    {"width", OptionKind::Int, {}, true},
    {"height", OptionKind::Int, {}, true},
    {"format", OptionKind::Text, {}, true},
    {"data", OptionKind::Bytes, {}, true},
    {"description", OptionKind::Text, {}, true, F::None, {}, true},
};

// Every value failure comes through here as a ValueError naming the place, the key and the value's
// repr. It never returns, which is why the cases of to_option_value need no break after calling
// it.
[[noreturn]] void bad_value(std::string_view where, const OptionRule& rule, const char* expected, PyObject* value) {
    const std::string w(where), key(rule.key);
    py::raise_format(PyExc_ValueError, "%s: '%s' must be %s, got %R", w.c_str(), key.c_str(), expected, value);
}

// Copies by length, so embedded NUL characters are kept; a str that cannot be encoded as UTF-8
// raises the pending error instead.
std::string utf8(PyObject* value) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (!data) py::throw_pending();
    return std::string(data, static_cast<std::size_t>(size));
}

// For kErrorTypes this gives "one of 'stop', 'warning', 'information'", which becomes the "must be
// ..." part of the message.
std::string choices_text(const OptionRule& rule) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < rule.choices.size(); ++i) {
        if (i) out += ", ";
        out += "'" + std::string(rule.choices[i]) + "'";
    }
    return out;
}

// Declared ahead because options_dict and value_object call each other: a table's columns value
// becomes a list of column dicts.
py::Owned value_object(const OptionValue& value);

py::Owned options_dict(const Vocabulary& vocabulary, const ObjectOptions& options, PyObject* into) {
    // With `into`, the rule values are added to a dict the caller has already begun
    // (objects_of_kind puts row and col, or range, there first); without it, a new dict is made.
    py::Owned dict = into ? py::Owned::incref(into) : py::check(PyDict_New());
    for (const OptionRule& rule : vocabulary.rules) {
        const OptionValue* value = options.find(rule.key);
        py::Owned object;
        if (value) {
            object = value_object(*value);
        } else if (rule.always) {
            switch (rule.fallback) {
                case F::None: object = py::none(); break;
                case F::True: object = py::boolean(true); break;
                case F::False: object = py::boolean(false); break;
                case F::Text: object = py::str(rule.fallback_text); break;
            }
        } else {
            // Unset keys whose rules are not marked always are left out of the dict entirely.
            continue;
        }
        const std::string key(rule.key);
        py::check_status(PyDict_SetItemString(dict.get(), key.c_str(), object.get()));
    }
    return dict;
}

py::Owned value_object(const OptionValue& value) {
    // A stored monostate is a nullable key that was explicitly given None, so it comes back as
    // None.
    if (std::holds_alternative<std::monostate>(value)) return py::none();
    if (const auto* b = std::get_if<bool>(&value)) return py::boolean(*b);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return py::integer(*i);
    if (const auto* d = std::get_if<double>(&value)) return py::floating(*d);
    if (const auto* s = std::get_if<std::string>(&value)) return py::str(*s);
    if (const auto* bytes = std::get_if<Bytes>(&value))
        return py::check(PyBytes_FromStringAndSize(bytes->data.data(), static_cast<Py_ssize_t>(bytes->data.size())));
    if (const auto* list = std::get_if<std::vector<std::string>>(&value))
        return py::list_of(*list, [](const std::string& s) { return py::str(s); });
    // The last case here is read as an OptionList of table columns. Each column becomes its own
    // dict, in table-column rule order.
    const auto& columns = std::get<OptionList>(value);
    return py::list_of(columns, [](const ObjectOptions& c) { return options_dict(kTableColumnVocabulary, c, nullptr); });
}

void set_item(PyObject* dict, const char* key, py::Owned value) {
    py::check_status(PyDict_SetItemString(dict, key, value.get()));
}

}  // namespace

// The third argument names the required key: a conditional format needs "type", and a data
// validation needs "validate". The other vocabularies have no required key.
const Vocabulary kConditionalFormatVocabulary{"conditional format", kConditionalFormatSpecs, "type"};
const Vocabulary kDataValidationVocabulary{"data validation", kDataValidationSpecs, "validate"};
const Vocabulary kTableVocabulary{"table", kTableSpecs, {}};
const Vocabulary kTableColumnVocabulary{"table column", kTableColumnSpecs, {}};
const Vocabulary kHyperlinkVocabulary{"hyperlink", kHyperlinkSpecs, {}};
const Vocabulary kImageVocabulary{"image", kImageSpecs, {}};

// A linear search over a short rule table; an unknown key gives nullptr.
const OptionRule* find_spec(const Vocabulary& vocabulary, std::string_view key) noexcept {
    for (const OptionRule& rule : vocabulary.rules)
        if (rule.key == key) return &rule;
    return nullptr;
}

// Table leaves the switch instead of returning inside it, so the function ends in a return for any
// value of kind.
const Vocabulary& vocabulary_of(ObjectKind kind) noexcept {
    switch (kind) {
        case ObjectKind::Hyperlink: return kHyperlinkVocabulary;
        case ObjectKind::Image: return kImageVocabulary;
        case ObjectKind::ConditionalFormat: return kConditionalFormatVocabulary;
        case ObjectKind::DataValidation: return kDataValidationVocabulary;
        case ObjectKind::Table: break;
    }
    return kTableVocabulary;
}

// This checks only the held type against each rule's kind, not choice membership or colour format.
// A monostate fits any known key. Any unknown key, or a column that does not conform, makes the
// whole result false.
bool options_conform(const Vocabulary& vocabulary, const ObjectOptions& options) noexcept {
    for (const auto& [key, value] : options.items) {
        const OptionRule* rule = find_spec(vocabulary, key);
        if (!rule) return false;
        if (std::holds_alternative<std::monostate>(value)) continue;
        bool fits = false;
        switch (rule->kind) {
            case OptionKind::Bool: fits = std::holds_alternative<bool>(value); break;
            case OptionKind::Int: fits = std::holds_alternative<std::int64_t>(value); break;
            case OptionKind::Scalar:
                fits = std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value) ||
                       std::holds_alternative<std::string>(value);
                break;
            case OptionKind::Text:
            case OptionKind::Choice:
            case OptionKind::Color: fits = std::holds_alternative<std::string>(value); break;
            case OptionKind::Source:
                fits = std::holds_alternative<std::string>(value) || std::holds_alternative<std::vector<std::string>>(value);
                break;
            case OptionKind::Bytes: fits = std::holds_alternative<Bytes>(value); break;
            case OptionKind::Columns:
                if (const auto* columns = std::get_if<OptionList>(&value)) {
                    fits = true;
                    for (const ObjectOptions& column : *columns)
                        fits = fits && options_conform(kTableColumnVocabulary, column);
                }
                break;
        }
        if (!fits) return false;
    }
    return true;
}

OptionValue to_option_value(const OptionRule& rule, PyObject* value, std::string_view where) {
    // None becomes monostate for every kind. options_from_dict then decides whether to keep it.
    if (value == Py_None) return std::monostate{};
    switch (rule.kind) {
        case OptionKind::Bool:
            // Only the True and False singletons are accepted, so 1, 0 and other truthy values are
            // rejected.
            if (value == Py_True) return true;
            if (value == Py_False) return false;
            bad_value(where, rule, "True or False", value);
        case OptionKind::Int: {
            // bool is a subclass of int, so it is ruled out explicitly; otherwise True would be
            // read as 1.
            if (!PyLong_Check(value) || PyBool_Check(value)) bad_value(where, rule, "an int", value);
            const long long v = PyLong_AsLongLong(value);
            // A result of -1 with an error set means overflow. For example, 2**63 is rejected with
            // "an int within 64 bits", and the OverflowError is cleared first.
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                bad_value(where, rule, "an int within 64 bits", value);
            }
            return static_cast<std::int64_t>(v);
        }
        case OptionKind::Scalar: {
            if (PyUnicode_Check(value)) {
                std::string text = utf8(value);
                // "=A1*2" is stored as "A1*2". A lone "=" leaves an empty string, which is then
                // rejected.
                if (!text.empty() && text.front() == '=') text.erase(0, 1);  // kept as the file keeps formulas
                if (text.empty()) bad_value(where, rule, "a number or a non-empty formula", value);
                return text;
            }
            // An int is tried before a float, and bool is excluded here as well, so True is not
            // taken as a number.
            if (PyLong_Check(value) && !PyBool_Check(value)) {
                const long long v = PyLong_AsLongLong(value);
                if (v == -1 && PyErr_Occurred()) {
                    PyErr_Clear();
                    bad_value(where, rule, "an int within 64 bits", value);
                }
                return static_cast<std::int64_t>(v);
            }
            if (PyFloat_Check(value)) {
                const double d = PyFloat_AS_DOUBLE(value);
                // NaN and both infinities are rejected.
                if (!std::isfinite(d)) bad_value(where, rule, "a finite number", value);
                return d;
            }
            bad_value(where, rule, "a number or a formula (str)", value);
        }
        case OptionKind::Text:
            if (!PyUnicode_Check(value)) bad_value(where, rule, "a str", value);
            return utf8(value);
        case OptionKind::Choice: {
            if (PyUnicode_Check(value)) {
                std::string text = utf8(value);
                // Only an exact, case-sensitive match with one of the rule's choices is kept;
                // anything else, including a non-str, is reported with the full list of choices.
                for (const std::string_view choice : rule.choices)
                    if (choice == text) return text;
            }
            bad_value(where, rule, choices_text(rule).c_str(), value);
        }
        case OptionKind::Color: {
            if (PyUnicode_Check(value)) {
                std::string text = utf8(value);
                // Exactly seven characters, a '#' and then six hex digits. "#1a2b3c" is stored as
                // "#1A2B3C", while "#FFF" or "1A2B3C" is rejected. Upper-casing leaves the '#'
                // unchanged.
                bool ok = text.size() == 7 && text[0] == '#';
                for (std::size_t i = 1; ok && i < text.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(text[i]));
                if (ok) {
                    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    return text;
                }
            }
            bad_value(where, rule, "a colour '#RRGGBB'", value);
        }
        case OptionKind::Source: {
            if (PyUnicode_Check(value)) {
                std::string text = utf8(value);
                if (!text.empty() && text.front() == '=') text.erase(0, 1);
                // A range such as "=$A$1:$A$5" is stored as "$A$1:$A$5", just as a formula is for
                // Scalar.
                if (text.empty()) bad_value(where, rule, "a list of str or a range", value);
                return text;
            }
            // Only a list or tuple is accepted, not other iterables. PySequence_List makes a new
            // list, so the loop walks a fixed copy.
            if (!PyList_Check(value) && !PyTuple_Check(value)) bad_value(where, rule, "a list of str or a range", value);
            const py::Owned items = py::check(PySequence_List(value));
            std::vector<std::string> texts;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
                PyObject* item = PyList_GET_ITEM(items.get(), i);
                if (!PyUnicode_Check(item)) bad_value(where, rule, "a list of str or a range", value);
                texts.push_back(utf8(item));
            }
            // An empty list is rejected, but a list of empty strings is not.
            if (texts.empty()) bad_value(where, rule, "a non-empty list of str or a range", value);
            return texts;
        }
        case OptionKind::Bytes: {
            if (!PyBytes_Check(value)) bad_value(where, rule, "bytes", value);
            return Bytes{std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)))};
        }
        case OptionKind::Columns: {
            if (!PyList_Check(value) && !PyTuple_Check(value)) bad_value(where, rule, "a list of dicts", value);
            const py::Owned items = py::check(PySequence_List(value));
            OptionList columns;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
                // The column number counts from 1, so the second item's errors read as where
                // followed by ", column 2".
                const std::string item_where = std::string(where) + ", column " + std::to_string(i + 1);
                PyObject* item = PyList_GET_ITEM(items.get(), i);
                // A None item becomes empty column options, which keeps the later columns at their
                // positions.
                if (item == Py_None) {
                    columns.emplace_back();
                    continue;
                }
                // A non-dict item is reported with the outer place and the whole list, not with
                // the column's place.
                if (!PyDict_Check(item)) bad_value(where, rule, "a list of dicts", value);
                columns.push_back(options_from_dict(kTableColumnVocabulary, item, item_where, "columns"));
            }
            return columns;
        }
    }
    // Reached only for a kind outside the switch's cases.
    bad_value(where, rule, "a valid value", value);
}

ObjectOptions options_from_dict(const Vocabulary& vocabulary, PyObject* dict, std::string_view where,
                                const char* parameter) {
    // A non-dict is a TypeError naming the argument, unlike the ValueErrors raised for the keys
    // and values inside.
    if (!PyDict_Check(dict))
        py::raise_format(PyExc_TypeError, "argument '%s': expected a dict, got %T", parameter, dict);
    const py::Owned items = py::check(PyDict_Items(dict));  // a new list: safe to walk
    ObjectOptions options;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.get(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        const std::string w(where);
        // A key that is not a str is reported as unknown, the same way as a str key that is not in
        // the vocabulary.
        if (!PyUnicode_Check(key)) py::raise_format(PyExc_ValueError, "%s: unknown key %R", w.c_str(), key);
        const std::string name = utf8(key);
        const OptionRule* rule = find_spec(vocabulary, name);
        if (!rule) py::raise_format(PyExc_ValueError, "%s: unknown key %R", w.c_str(), key);
        OptionValue value = to_option_value(*rule, PyTuple_GET_ITEM(pair, 1), where);
        // None is kept only for nullable keys; for any other key it counts as not given, and a
        // fallback may then take its place on output.
        if (std::holds_alternative<std::monostate>(value) && !rule->nullable) continue;
        options.set(rule->key, std::move(value));
    }
    // The check comes after the None values are dropped, so a required key given as None counts as
    // missing unless its rule is nullable.
    if (!vocabulary.required.empty() && !options.has(vocabulary.required)) {
        const std::string w(where), key(vocabulary.required);
        py::raise_format(PyExc_ValueError, "%s: '%s' is required", w.c_str(), key.c_str());
    }
    // Report in table order, whatever order the dict had.
    ObjectOptions ordered;
    for (const OptionRule& rule : vocabulary.rules)
        if (OptionValue* v = options.find(rule.key)) ordered.items.emplace_back(std::string(rule.key), std::move(*v));
    return ordered;
}

py::Owned options_to_dict(const Vocabulary& vocabulary, const ObjectOptions& options) {
    return options_dict(vocabulary, options, nullptr);
}

// Objects of the chosen kind are kept in their original order. Hyperlinks and images report the
// start row and column of their area, and the other kinds report the area as range text. The
// option keys come after these.
py::Owned objects_of_kind(const std::vector<ReportObject>& objects, ObjectKind kind) {
    std::vector<const ReportObject*> chosen;
    for (const ReportObject& o : objects)
        if (o.kind == kind) chosen.push_back(&o);
    const Vocabulary& vocabulary = vocabulary_of(kind);
    const bool anchored = kind == ObjectKind::Hyperlink || kind == ObjectKind::Image;
    return py::list_of(chosen, [&](const ReportObject* o) {
        py::Owned dict = py::check(PyDict_New());
        if (anchored) {
            set_item(dict.get(), "row", py::unsigned_integer(o->area.start_row));
            set_item(dict.get(), "col", py::unsigned_integer(o->area.start_col));
        } else {
            set_item(dict.get(), "range", py::str(xlsx::area_text(o->area)));
        }
        return options_dict(vocabulary, o->options, dict.get());
    });
}

// Returns None when no freeze is set, otherwise a (row, col) tuple.
py::Owned freeze_panes_value(const SheetObjects& objects) {
    if (!objects.freeze_panes) return py::none();
    return py::tuple_of(py::unsigned_integer(objects.freeze_panes->row), py::unsigned_integer(objects.freeze_panes->col));
}

py::Owned split_panes_value(const SheetObjects& objects) {
    if (!objects.split_panes) return py::none();
    // The tuple is (y, x): the vertical split comes first, mirroring (row, col) for frozen panes.
    return py::tuple_of(py::floating(objects.split_panes->y), py::floating(objects.split_panes->x));
}

py::Owned autofilter_value(const SheetObjects& objects) {
    if (!objects.autofilter) return py::none();
    // The filtered area as range text, or None when the sheet has no autofilter.
    return py::str(xlsx::area_text(*objects.autofilter));
}

// Each comment becomes a dict with the keys row, col, text and author, in that order.
py::Owned comment_dicts(const std::vector<CommentData>& comments) {
    return py::list_of(comments, [](const CommentData& c) {
        py::Owned dict = py::check(PyDict_New());
        set_item(dict.get(), "row", py::unsigned_integer(c.row));
        set_item(dict.get(), "col", py::unsigned_integer(c.column));
        set_item(dict.get(), "text", py::str(c.text));
        set_item(dict.get(), "author", py::str(c.author));
        return dict;
    });
}

py::Owned defined_name_dicts(const std::vector<DefinedName>& names) {
    return py::list_of(names, [](const DefinedName& n) {
        py::Owned dict = py::check(PyDict_New());
        set_item(dict.get(), "name", py::str(n.name));
        set_item(dict.get(), "refers_to", py::str(n.refers_to));
        // sheet is None when the optional sheet is empty; otherwise it is the sheet's name.
        set_item(dict.get(), "sheet", n.sheet ? py::str(*n.sheet) : py::none());
        set_item(dict.get(), "hidden", py::boolean(n.hidden));
        return dict;
    });
}

}  // namespace tabulon::bindings
