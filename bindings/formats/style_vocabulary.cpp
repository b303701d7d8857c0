/*
 * Converts between Python dicts of style properties and xlsx CellFormat records, in both
 * directions. One table, kProperties, pairs each public property name with a parse function and a
 * build function. The parse function checks one Python value and writes it into a CellFormat. The
 * build function gives the value back only where it differs from a base format.
 * format_from_properties sends each key of a mapping's items to its table entry.
 * properties_of_format walks the table in order to build a dict, and border_properties writes the
 * whole border group. A bad value raises ValueError naming the style id, the property and what was
 * expected.
 */
#include "formats/style_vocabulary.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "py/results.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::bindings {

namespace {

using xlsx::BorderSide;
using xlsx::BorderStyle;
using xlsx::CellFormat;

// Never returns; every validator ends here on a bad value, so the code after a call needs no
// fallback value. %R inserts the repr of the id and of the value.
[[noreturn]] void bad_value(PyObject* id, const char* property, const char* expected, PyObject* value) {
    py::raise_format(PyExc_ValueError, "styles: style %R, property '%s': expected %s, got %R", id, property, expected,
                     value);
}

// Only the True and False objects themselves pass; 1, 0 and other truthy or falsy objects are
// refused.
bool to_flag(PyObject* id, const char* property, PyObject* value) {
    if (value == Py_True) return true;
    if (value == Py_False) return false;
    bad_value(id, property, "True or False", value);
}

// Returns a view of the str's UTF-8 buffer, which lasts as long as `value` does. The length limit
// counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as two. Empty
// texts, texts over the limit and texts with control characters are refused.
std::string_view to_text(PyObject* id, const char* property, PyObject* value, const char* expected,
                         std::size_t max_length) {
    if (!PyUnicode_Check(value)) bad_value(id, property, expected, value);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    // A str that cannot be encoded as UTF-8 leaves a Python error set; it is cleared so that
    // bad_value's ValueError is the one raised.
    if (!data) {
        PyErr_Clear();
        bad_value(id, property, expected, value);
    }
    const std::string_view text(data, static_cast<std::size_t>(size));
    if (text.empty() || xlsx::utf16_length(text) > max_length || xlsx::has_control_characters(text))
        bad_value(id, property, expected, value);
    return text;
}

std::uint32_t to_color(PyObject* id, const char* property, PyObject* value) {
    static constexpr const char* kExpected = "a colour '#RRGGBB'";
    if (!PyUnicode_Check(value)) bad_value(id, property, kExpected, value);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    // Exactly seven UTF-8 bytes beginning with '#'; the loop below then accepts only hex digits,
    // in either case.
    if (!data || size != 7 || data[0] != '#') {
        PyErr_Clear();
        bad_value(id, property, kExpected, value);
    }
    std::uint32_t rgb = 0;
    for (int i = 1; i < 7; ++i) {
        const char c = data[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else bad_value(id, property, kExpected, value);
        // Each digit shifts in four bits, so "#1A2B3C" gives 0x1A2B3C.
        rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
    }
    return rgb;
}

// The inverse of to_color, always in upper case: 0x1a2b3c gives "#1A2B3C". The shift 20 - 4*i
// reads nibbles from the highest one down, so only the low 24 bits are used.
py::Owned color_text(std::uint32_t rgb) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[7] = {'#'};
    for (int i = 0; i < 6; ++i) text[1 + i] = kHex[(rgb >> (20 - 4 * i)) & 15];
    return py::str(std::string_view(text, 7));
}

// An int (not a bool) within [low, high] or one of `also`; anything else is refused.
long to_whole(PyObject* id, const char* property, PyObject* value, long low, long high, const char* expected,
              long also = LONG_MIN) {
    // bool is a subclass of int, so True and False are refused here by name.
    if (!PyLong_Check(value) || PyBool_Check(value)) bad_value(id, property, expected, value);
    int overflow = 0;
    const long n = PyLong_AsLongAndOverflow(value, &overflow);
    // Values outside a C long set `overflow`; any other conversion failure returns -1 with an
    // error pending. Both cases are cleared and reported as a bad value.
    if (overflow || (n == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        bad_value(id, property, expected, value);
    }
    // `also` lets one value outside the range through; rotation uses it to accept 255 besides
    // -90..90. The default LONG_MIN can only ever pass if low is LONG_MIN.
    if ((n < low || n > high) && n != also) bad_value(id, property, expected, value);
    return n;
}

// The public names of an enumeration, by enumerator value (index 0 is "no value").
struct Choices {
    // Indexed by the enumerator's integer value; choice_name reads it back the same way.
    std::span<const std::string_view> names;
    // The wording used in the error message.
    const char* expected;
};

// A str is looked up among the names with enum_from_name. Non-str values, undecodable texts and
// unknown names all raise with the expected wording.
template <class Enum>
Enum to_choice(PyObject* id, const char* property, PyObject* value, const Choices& choices) {
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value, &size);
        Enum out{};
        if (!data) PyErr_Clear();
        else if (xlsx::enum_from_name(choices.names, std::string_view(data, static_cast<std::size_t>(size)), out))
            return out;
    }
    bad_value(id, property, choices.expected, value);
}

// Each name must sit at the index equal to its enumerator's value, with the empty "no value" name
// first, since parsing and choice_name both rely on that position.
constexpr std::string_view kUnderlineNames[] = {"", "single", "double", "single_accounting", "double_accounting"};
constexpr std::string_view kScriptNames[] = {"", "superscript", "subscript"};
constexpr std::string_view kDiagonalNames[] = {"", "up", "down", "both"};
constexpr std::string_view kAlignNames[] = {"",        "general", "left",          "center",     "right",
                                            "fill",    "justify", "center_across", "distributed"};

// The expected wording also offers True, because the underline parser accepts booleans as well as
// names.
const Choices kUnderline{kUnderlineNames, "True, 'single', 'double', 'single_accounting' or 'double_accounting'"};
const Choices kScript{kScriptNames, "'superscript' or 'subscript'"};
const Choices kPattern{xlsx::pattern_names(), "a pattern name such as 'solid', 'gray125' or 'darkGrid'"};
const Choices kBorder{xlsx::border_style_names(), "a border style such as 'thin', 'medium', 'thick' or 'dashed'"};
const Choices kDiagonal{kDiagonalNames, "'up', 'down' or 'both'"};
const Choices kAlign{kAlignNames,
                     "'general', 'left', 'center', 'right', 'fill', 'justify', 'center_across' or 'distributed'"};
const Choices kValign{xlsx::vertical_align_names(), "'top', 'center', 'bottom', 'justify' or 'distributed'"};

// `value` must be a valid index into choices.names; the enumerators come from parsing or from the
// format record.
template <class Enum>
py::Owned choice_name(const Choices& choices, Enum value) {
    return py::str(choices.names[static_cast<std::size_t>(value)]);
}

// One property: how a dict value sets it, and how a format gives it back (nothing when
// the format's value equals the base's). The border group is given back as a whole.
struct Property {
    std::string_view name;
    // Writes one checked value into the format, or raises.
    void (*parse)(CellFormat& f, PyObject* id, const char* name, PyObject* value);
    // Null for border entries, whose output border_properties writes; otherwise returns an empty
    // handle when there is nothing to report.
    py::Owned (*build)(const CellFormat& f, const CellFormat& base);
};

// Reports the flag only when it differs from the base, e.g. bold true against a base of false
// gives True.
template <bool CellFormat::*Field>
constexpr Property flag(std::string_view name) {
    return {name, [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { f.*Field = to_flag(id, n, v); },
            [](const CellFormat& f, const CellFormat& base) {
                return f.*Field == base.*Field ? py::Owned() : py::boolean(f.*Field);
            }};
}

// An unset colour is never reported, even when the base has one; a set colour is reported only
// when it differs.
template <std::optional<std::uint32_t> CellFormat::*Field>
constexpr Property color(std::string_view name) {
    return {name, [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { f.*Field = to_color(id, n, v); },
            [](const CellFormat& f, const CellFormat& base) {
                return !(f.*Field) || f.*Field == base.*Field ? py::Owned() : color_text(*(f.*Field));
            }};
}

// The enumerator's default value is never reported, so a choice can't be cleared back to "no
// value" in the output.
template <class Enum, Enum CellFormat::*Field, const Choices& Names>
constexpr Property choice(std::string_view name) {
    return {name,
            [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { f.*Field = to_choice<Enum>(id, n, v, Names); },
            [](const CellFormat& f, const CellFormat& base) {
                return f.*Field == Enum{} || f.*Field == base.*Field ? py::Owned() : choice_name(Names, f.*Field);
            }};
}

// Parsing only: the border group is built by border_properties.
template <BorderSide CellFormat::*Side>
constexpr Property side_style(std::string_view name) {
    return {name,
            [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
                (f.*Side).style = to_choice<BorderStyle>(id, n, v, kBorder);
            },
            nullptr};
}

template <BorderSide CellFormat::*Side>
constexpr Property side_color(std::string_view name) {
    return {name, [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { (f.*Side).color = to_color(id, n, v); },
            nullptr};
}

// The order of this table sets the key order of the dicts built by properties_of_format. The
// "border" entry is where the whole border group is written.
const Property kProperties[] = {
    // font
    flag<&CellFormat::bold>("bold"),
    flag<&CellFormat::italic>("italic"),
    {"underline",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         // True means single underline and False means none; anything else must be one of the
         // names.
         if (v == Py_True) f.underline = xlsx::Underline::Single;
         else if (v == Py_False) f.underline = xlsx::Underline::None;
         else f.underline = to_choice<xlsx::Underline>(id, n, v, kUnderline);
     },
     [](const CellFormat& f, const CellFormat& base) {
         if (f.underline == base.underline) return py::Owned();
         // An underline that differs from the base but is None comes back as False, because index
         // 0 has no usable name.
         return f.underline == xlsx::Underline::None ? py::boolean(false) : choice_name(kUnderline, f.underline);
     }},
    flag<&CellFormat::strikeout>("strikeout"),
    choice<xlsx::FontScript, &CellFormat::script, kScript>("font_script"),
    {"font_name",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         f.font_name = to_text(id, n, v, "a font name of 1 to 31 characters", 31);
     },
     [](const CellFormat& f, const CellFormat& base) {
         return f.font_name.empty() || f.font_name == base.font_name ? py::Owned() : py::str(f.font_name);
     }},
    {"font_size",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         // size starts at -1, so values that are not numbers fail the range test below. An int too
         // large for a double sets an error, which is cleared and reported as a bad value.
         double size = -1;
         if ((PyLong_Check(v) || PyFloat_Check(v)) && !PyBool_Check(v)) {
             size = PyFloat_AsDouble(v);
             if (size == -1 && PyErr_Occurred()) {
                 PyErr_Clear();
                 size = -1;
             }
         }
         // The negated test also refuses NaN, which fails every comparison.
         if (!(size >= 1 && size <= 409)) bad_value(id, n, "a number from 1 to 409", v);
         f.font_size = size;
     },
     [](const CellFormat& f, const CellFormat& base) {
         // A size of zero or below counts as unset and is not reported.
         return f.font_size <= 0 || f.font_size == base.font_size ? py::Owned() : py::floating(f.font_size);
     }},
    color<&CellFormat::font_color>("font_color"),
    // fill
    choice<xlsx::Pattern, &CellFormat::pattern, kPattern>("pattern"),
    color<&CellFormat::fg_color>("fg_color"),
    color<&CellFormat::bg_color>("bg_color"),
    // border
    {"border",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { f.border = to_choice<BorderStyle>(id, n, v, kBorder); },
     nullptr},
    {"border_color", [](CellFormat& f, PyObject* id, const char* n, PyObject* v) { f.border_color = to_color(id, n, v); },
     nullptr},
    side_style<&CellFormat::left>("left"),
    side_style<&CellFormat::right>("right"),
    side_style<&CellFormat::top>("top"),
    side_style<&CellFormat::bottom>("bottom"),
    side_color<&CellFormat::left>("left_color"),
    side_color<&CellFormat::right>("right_color"),
    side_color<&CellFormat::top>("top_color"),
    side_color<&CellFormat::bottom>("bottom_color"),
    {"diag_type",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         f.diag_type = to_choice<xlsx::DiagonalType>(id, n, v, kDiagonal);
     },
     nullptr},
    side_style<&CellFormat::diagonal>("diag_border"),
    side_color<&CellFormat::diagonal>("diag_color"),
    // alignment
    choice<xlsx::HorizontalAlign, &CellFormat::align, kAlign>("align"),
    choice<xlsx::VerticalAlign, &CellFormat::valign, kValign>("valign"),
    flag<&CellFormat::wrap>("wrap"),
    {"rotation",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         // Accepts -90..90 or 255; each fits in int16, so the cast keeps the value.
         f.rotation = static_cast<std::int16_t>(to_whole(id, n, v, -90, 90, "an angle from -90 to 90, or 255", 255));
     },
     [](const CellFormat& f, const CellFormat& base) {
         return f.rotation == base.rotation ? py::Owned() : py::integer(f.rotation);
     }},
    {"indent",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         // 0..250 fits in uint8, so the cast keeps the value.
         f.indent = static_cast<std::uint8_t>(to_whole(id, n, v, 0, 250, "a whole number from 0 to 250"));
     },
     [](const CellFormat& f, const CellFormat& base) {
         return f.indent == base.indent ? py::Owned() : py::integer(f.indent);
     }},
    flag<&CellFormat::shrink>("shrink"),
    // protection
    flag<&CellFormat::locked>("locked"),
    flag<&CellFormat::hidden>("hidden"),
    // number format
    {"num_format",
     [](CellFormat& f, PyObject* id, const char* n, PyObject* v) {
         f.num_format = to_text(id, n, v, "a number format of 1 to 255 characters", 255);
     },
     [](const CellFormat& f, const CellFormat& base) {
         return f.num_format.empty() || f.num_format == base.num_format ? py::Owned() : py::str(f.num_format);
     }},
};

// A linear search over the table; an unknown name gives null, which the caller reports.
const Property* find_property(std::string_view name) {
    for (const Property& p : kProperties)
        if (p.name == name) return &p;
    return nullptr;
}

bool is_mapping(PyObject* value) {
    if (PyDict_Check(value)) return true;
    // Plain dicts never reach this import. Other objects are checked against
    // collections.abc.Mapping, so registered mapping types are accepted too.
    const py::Owned abc = py::check(PyImport_ImportModule("collections.abc"));
    const py::Owned mapping = py::check(PyObject_GetAttrString(abc.get(), "Mapping"));
    return py::check_status(PyObject_IsInstance(value, mapping.get())) == 1;
}

// PyDict_SetItemString takes its own reference, so `value` is released when this function returns.
void set_item(PyObject* dict, const char* key, py::Owned value) {
    py::check_status(PyDict_SetItemString(dict, key, value.get()));
}

// The border group: one style for four equal sides, else each side; the diagonal.
void border_properties(PyObject* dict, const CellFormat& f, const CellFormat& base) {
    // The four resolved sides are compared with the base's as a group; if all four match, no side
    // key is written.
    const BorderSide sides[] = {f.side(f.left), f.side(f.right), f.side(f.top), f.side(f.bottom)};
    const BorderSide base_sides[] = {base.side(base.left), base.side(base.right), base.side(base.top),
                                     base.side(base.bottom)};
    const bool same_sides = std::equal(std::begin(sides), std::end(sides), std::begin(base_sides));
    if (!same_sides) {
        // Four equal sides with a style collapse into "border" and, if coloured, "border_color".
        // Otherwise each side that has a style is listed under its own keys, and sides without a
        // style are left out.
        if (sides[0].style != BorderStyle::None && sides[0] == sides[1] && sides[0] == sides[2] && sides[0] == sides[3]) {
            set_item(dict, "border", choice_name(kBorder, sides[0].style));
            if (sides[0].color) set_item(dict, "border_color", color_text(*sides[0].color));
        } else {
            static constexpr const char* kNames[][2] = {
                {"left", "left_color"}, {"right", "right_color"}, {"top", "top_color"}, {"bottom", "bottom_color"}};
            for (int i = 0; i < 4; ++i) {
                if (sides[i].style == BorderStyle::None) continue;
                set_item(dict, kNames[i][0], choice_name(kBorder, sides[i].style));
                if (sides[i].color) set_item(dict, kNames[i][1], color_text(*sides[i].color));
            }
        }
    }
    // A diagonal is reported only when it has both a type and a style, and only when either one
    // differs from the base.
    const bool diagonal = f.diag_type != xlsx::DiagonalType::None && f.diagonal.style != BorderStyle::None;
    if (diagonal && (f.diag_type != base.diag_type || f.diagonal != base.diagonal)) {
        set_item(dict, "diag_type", choice_name(kDiagonal, f.diag_type));
        set_item(dict, "diag_border", choice_name(kBorder, f.diagonal.style));
        if (f.diagonal.color) set_item(dict, "diag_color", color_text(*f.diagonal.color));
    }
}

}  // namespace

// Starts from a default CellFormat and applies the items in the mapping's order. After the loop, a
// diagonal type given without a style gets the thin style.
CellFormat format_from_properties(PyObject* id, PyObject* properties) {
    if (!is_mapping(properties))
        py::raise_format(PyExc_TypeError, "argument 'styles': the properties of style %R must be a dict, got %T", id,
                         properties);
    CellFormat format;
    // PyMapping_Items gives a list. A custom mapping whose items() does not yield pairs is refused
    // by the tuple check below.
    const py::Owned items = py::check(PyMapping_Items(properties));
    for (Py_ssize_t j = 0; j < PyList_GET_SIZE(items.get()); ++j) {
        PyObject* pair = PyList_GET_ITEM(items.get(), j);
        if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2)
            py::raise(PyExc_TypeError, "argument 'styles': items() must give (property, value) pairs");
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        // A key that is not a str is reported as an unknown property rather than as a type error.
        if (!PyUnicode_Check(key)) py::raise_format(PyExc_ValueError, "styles: style %R: unknown property %R", id, key);
        const char* name = PyUnicode_AsUTF8(key);
        // A null name leaves a Python error pending, and that error is raised as it stands.
        if (!name) py::throw_pending();
        const Property* property = find_property(name);
        if (!property) py::raise_format(PyExc_ValueError, "styles: style %R: unknown property %R", id, key);
        property->parse(format, id, name, PyTuple_GET_ITEM(pair, 1));
    }
    // A diagonal without a style of its own is drawn thin.
    if (format.diag_type != xlsx::DiagonalType::None && format.diagonal.style == BorderStyle::None)
        format.diagonal.style = BorderStyle::Thin;
    return format;
}

// Builds a dict of only the properties that differ from `base`. An empty dict means the format
// adds nothing to the base.
py::Owned properties_of_format(const CellFormat& format, const CellFormat& base) {
    py::Owned dict = py::check(PyDict_New());
    for (const Property& p : kProperties) {
        // The border group is written before the null-build check, because the "border" entry
        // itself has no build function.
        if (p.name == "border") border_properties(dict.get(), format, base);
        if (!p.build) continue;
        py::Owned value = p.build(format, base);
        // p.name.data() is passed as a C string; every name in the table comes from a string
        // literal, so each one ends in a NUL.
        if (value.get()) py::check_status(PyDict_SetItemString(dict.get(), p.name.data(), value.get()));
    }
    return dict;
}

}  // namespace tabulon::bindings
