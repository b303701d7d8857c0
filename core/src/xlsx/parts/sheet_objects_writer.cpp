/*
 * Turns a sheet's report objects into the worksheet XML fragments, relationships and extra package
 * parts that a sheet part writer needs. Invalid options are rejected with a ContentInvalid error
 * that names the sheet and the object. write_sheet_objects walks the objects in order and hands
 * conditional formats and data validations to per-kind builders. It collects hyperlinks, images
 * and tables itself, numbering relationship ids upward from the caller's first free id. Counters
 * and table names held in BookObjectState carry across calls, so every sheet of one workbook must
 * be written with the same state object. place_objects then copies the finished fragments into a
 * SheetPartInput.
 */
#include "xlsx/parts/sheet_objects_writer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "xlsx/parts/drawing_part_writer.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/parts/table_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

// Builds messages of the form Sheet '<name>', <object>: <what>, and every validation failure in
// this file is reported through it with ContentInvalid.
Error object_error(const SheetContent& sheet, std::string_view object, std::string_view what) {
    std::string out = "Sheet '" + sheet.name() + "', ";
    out.append(object).append(": ").append(what);
    return Error{ErrorCode::ContentInvalid, std::move(out)};
}

// Names an object by kind and area for messages. An area inside the sheet is written with
// append_area. Any other area is written as the raw tuple (start_row, end_row, start_col,
// end_col), e.g. table (0, 5, 1, 3), so out-of-range areas can still be reported.
std::string describe(std::string_view kind, const CellArea& area) {
    std::string out(kind);
    out.push_back(' ');
    if (area.start_row >= 1 && area.end_row <= kMaxRows && area.start_col >= 1 && area.end_col <= kMaxColumns)
        append_area(area, out);
    else
        out += "(" + std::to_string(area.start_row) + ", " + std::to_string(area.end_row) + ", " +
               std::to_string(area.start_col) + ", " + std::to_string(area.end_col) + ")";
    return out;
}

// Uses the same bounds test as describe. Every object area and the autofilter must pass it before
// any XML is produced for them.
bool inside_sheet(const CellArea& a) {
    return a.start_row >= 1 && a.end_row <= kMaxRows && a.start_col >= 1 && a.end_col <= kMaxColumns;
}

// ---- panes ------------------------------------------------------------------------------

std::string views_xml(const SheetObjects& objects) {
    // Always emits exactly one sheetView. Freeze panes take precedence over split panes when both
    // are set, and with neither the view element is closed empty.
    std::string x = "<sheetViews><sheetView workbookViewId=\"0\"";
    if (objects.freeze_panes) {
        const FreezePanes& f = *objects.freeze_panes;
        // The freeze point is the first scrolling cell, so the split counts are one less. Row 3,
        // col 2 gives ySplit 2, xSplit 1 and activePane bottomRight. A row or column of 1 means no
        // split on that axis, and that attribute is left out.
        const bool rows = f.row > 1, cols = f.col > 1;
        const char* pane = rows && cols ? "bottomRight" : rows ? "bottomLeft" : "topRight";
        x.append("><pane");
        if (cols) {
            x.append(" xSplit=\"");
            append_uint_text(x, f.col - 1u);
            x.push_back('"');
        }
        if (rows) {
            x.append(" ySplit=\"");
            append_uint_text(x, f.row - 1u);
            x.push_back('"');
        }
        x.append(" topLeftCell=\"");
        append_cell_reference(f.row, f.col, x);
        x.append("\" activePane=\"").append(pane).append("\" state=\"frozen\"/><selection pane=\"");
        x.append(pane).append("\"/></sheetView></sheetViews>");
        return x;
    }
    if (objects.split_panes) {
        const SplitPanes& s = *objects.split_panes;
        // Split positions are multiplied by 20 before writing, so x = 3 gives xSplit 60. Unlike
        // freeze panes, no topLeftCell or state attribute is written.
        const bool rows = s.y > 0, cols = s.x > 0;
        const char* pane = rows && cols ? "bottomRight" : rows ? "bottomLeft" : "topRight";
        x.append("><pane");
        if (cols) {
            x.append(" xSplit=\"");
            append_number_text(x, s.x * 20);
            x.push_back('"');
        }
        if (rows) {
            x.append(" ySplit=\"");
            append_number_text(x, s.y * 20);
            x.push_back('"');
        }
        x.append(" activePane=\"").append(pane).append("\"/><selection pane=\"").append(pane);
        x.append("\"/></sheetView></sheetViews>");
        return x;
    }
    x.append("/></sheetViews>");
    return x;
}

// ---- conditional formats ------------------------------------------------------------------

struct Operator {
    // The spelling callers use in the criteria option, paired with the operator value written to
    // the file.
    std::string_view criteria;
    const char* file_name;
};

// Shared by conditional formats and data validations; lookup is an exact, case-sensitive match.
constexpr Operator kOperators[] = {
    {"between", "between"},          {"not between", "notBetween"}, {"==", "equal"},
    {"!=", "notEqual"},              {">", "greaterThan"},          {"<", "lessThan"},
    {">=", "greaterThanOrEqual"},    {"<=", "lessThanOrEqual"},
};

// Returns nullptr for any criteria not in kOperators, which both callers turn into an error.
const char* operator_name(std::string_view criteria) {
    for (const Operator& op : kOperators)
        if (op.criteria == criteria) return op.file_name;
    return nullptr;
}

struct IconStyle {
    // The name accepted in 'icon_style', the file's iconSet value, and how many thresholds to
    // write for it.
    std::string_view name;
    const char* file_name;
    int icons;
};

constexpr IconStyle kIconStyles[] = {
    {"3_arrows", "3Arrows", 3},
    {"3_arrows_gray", "3ArrowsGray", 3},
    {"3_flags", "3Flags", 3},
    {"3_traffic_lights", "3TrafficLights1", 3},
    {"3_traffic_lights_rimmed", "3TrafficLights2", 3},
    {"3_signs", "3Signs", 3},
    {"3_symbols", "3Symbols", 3},
    {"3_symbols_circled", "3Symbols2", 3},
    {"4_arrows", "4Arrows", 4},
    {"4_arrows_gray", "4ArrowsGray", 4},
    {"4_red_to_black", "4RedToBlack", 4},
    {"4_ratings", "4Rating", 4},
    {"4_traffic_lights", "4TrafficLights", 4},
    {"5_arrows", "5Arrows", 5},
    {"5_arrows_gray", "5ArrowsGray", 5},
    {"5_ratings", "5Rating", 5},
    {"5_quarters", "5Quarters", 5},
};

// Escapes the formula as XML text inside one formula element; between rules call this twice,
// minimum first.
void append_formula(std::string& x, std::string_view formula) {
    x.append("<formula>");
    append_xml_text(formula, x);
    x.append("</formula>");
}

// A text criterion's value as a string literal of a formula.
std::string quoted(std::string_view text) {
    // Doubles each embedded double quote, so ab"c becomes "ab""c" including the surrounding
    // quotes.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The option's colour text goes through argb_of; the default colours used below go through it too.
void append_color(std::string& x, std::string_view color) {
    x.append("<color rgb=\"");
    x.append(argb_of(color));
    x.append("\"/>");
}

// Builds one conditionalFormatting element holding a single cfRule. x opens the type attribute,
// and each branch appends the rule type. Type-specific attributes and child XML collect in
// attributes and body. These are appended after dxfId, priority and stopIfTrue, so the attribute
// order is the same whatever branch runs.
Result<std::string> conditional_format_xml(const SheetContent& sheet, const ReportObject& o, StyleTable& styles,
                                           std::uint32_t priority) {
    const ObjectOptions& opt = o.options;
    const std::string what = describe("conditional format", o.area);
    const std::string_view type = opt.text("type");
    std::string x = "<conditionalFormatting sqref=\"";
    append_area(o.area, x);
    x.append("\"><cfRule type=\"");
    // The rule's first cell, for the formulas that test it.
    std::string first;
    // Text, blank and error rules write formulas that refer to this one cell only.
    append_cell_reference(o.area.start_row, o.area.start_col, first);

    std::string body;
    std::string attributes;
    // Colour scales, data bars and icon sets clear this, so no dxfId is written for them even when
    // 'style' is set.
    bool uses_style = true;
    // Read once up front; the branches that need a value treat an empty result as missing.
    const std::string value = formula_text(opt.find("value"));
    if (type == "cell") {
        const std::string_view criteria = opt.text("criteria");
        const char* op = operator_name(criteria);
        if (!op) return object_error(sheet, what, "'criteria' must be one of between, not between, ==, !=, >, <, >=, <=");
        x.append("cellIs");
        attributes += std::string(" operator=\"") + op + "\"";
        // Between rules take two formulas, minimum then maximum; every other operator takes the
        // single 'value'.
        if (criteria == "between" || criteria == "not between") {
            const std::string lo = formula_text(opt.find("minimum")), hi = formula_text(opt.find("maximum"));
            if (lo.empty() || hi.empty()) return object_error(sheet, what, "'minimum' and 'maximum' are required");
            append_formula(body, lo);
            append_formula(body, hi);
        } else {
            if (value.empty()) return object_error(sheet, what, "'value' is required");
            append_formula(body, value);
        }
    } else if (type == "formula") {
        const std::string formula = formula_text(opt.find("criteria"));
        if (formula.empty()) return object_error(sheet, what, "'criteria' must be a formula");
        x.append("expression");
        append_formula(body, formula);
    } else if (type == "text") {
        const std::string_view criteria = opt.text("criteria");
        const std::string_view text = opt.text("value");
        // Only a text value is accepted here; a number or a missing value is rejected before the
        // literal is built.
        if (!opt.has("value") || !std::holds_alternative<std::string>(*opt.find("value")))
            return object_error(sheet, what, "'value' must be a text");
        const std::string literal = quoted(text);
        if (criteria == "containing") {
            x.append("containsText");
            attributes += " operator=\"containsText\"";
            // Example: value ok with first cell F gives NOT(ISERROR(SEARCH("ok",F))).
            append_formula(body, "NOT(ISERROR(SEARCH(" + literal + "," + first + ")))");
        } else if (criteria == "not containing") {
            x.append("notContainsText");
            attributes += " operator=\"notContains\"";
            append_formula(body, "ISERROR(SEARCH(" + literal + "," + first + "))");
        } else if (criteria == "begins with") {
            x.append("beginsWith");
            attributes += " operator=\"beginsWith\"";
            append_formula(body, "LEFT(" + first + ",LEN(" + literal + "))=" + literal);
        } else if (criteria == "ends with") {
            x.append("endsWith");
            attributes += " operator=\"endsWith\"";
            append_formula(body, "RIGHT(" + first + ",LEN(" + literal + "))=" + literal);
        } else {
            return object_error(sheet, what, "'criteria' must be one of containing, not containing, begins with, ends with");
        }
        // The raw text is also written, XML-escaped, as the rule's text attribute next to the
        // formula.
        std::string escaped;
        append_xml_text(text, escaped);
        attributes += " text=\"" + escaped + "\"";
    } else if (type == "top" || type == "bottom") {
        x.append("top10");
        const std::optional<double> rank = opt.number("value");
        // Rank defaults to 10 when 'value' is absent. Values such as 2.5, 0 or 1001 are rejected,
        // and NaN fails every comparison so it is rejected too.
        const double n = rank ? *rank : 10;
        if (!(n >= 1 && n <= 1000 && n == std::floor(n)))
            return object_error(sheet, what, "'value' must be a whole number from 1 to 1000");
        if (opt.flag("percent", false)) attributes += " percent=\"1\"";
        if (type == "bottom") attributes += " bottom=\"1\"";
        attributes += " rank=\"" + std::to_string(static_cast<int>(n)) + "\"";
    } else if (type == "average") {
        x.append("aboveAverage");
        const std::string_view criteria = opt.text("criteria", "above");
        // 'above' is the default and adds no attribute; the other criteria set aboveAverage to 0,
        // equalAverage to 1, or both.
        if (criteria == "below") attributes += " aboveAverage=\"0\"";
        else if (criteria == "equal or above") attributes += " equalAverage=\"1\"";
        else if (criteria == "equal or below") attributes += " aboveAverage=\"0\" equalAverage=\"1\"";
        else if (criteria != "above")
            return object_error(sheet, what, "'criteria' must be one of above, below, equal or above, equal or below");
    } else if (type == "duplicate") {
        x.append("duplicateValues");
    } else if (type == "unique") {
        x.append("uniqueValues");
    } else if (type == "blanks") {
        x.append("containsBlanks");
        append_formula(body, "LEN(TRIM(" + first + "))=0");
    } else if (type == "no_blanks") {
        x.append("notContainsBlanks");
        append_formula(body, "LEN(TRIM(" + first + "))>0");
    } else if (type == "errors") {
        x.append("containsErrors");
        append_formula(body, "ISERROR(" + first + ")");
    } else if (type == "no_errors") {
        x.append("notContainsErrors");
        append_formula(body, "NOT(ISERROR(" + first + "))");
    } else if (type == "2_color_scale" || type == "3_color_scale") {
        uses_style = false;
        x.append("colorScale");
        const bool three = type == "3_color_scale";
        // Thresholds run min, an optional 50th percentile, then max, and the colours follow in the
        // same order. The defaults differ between two- and three-colour scales.
        body = "<colorScale><cfvo type=\"min\"/>";
        if (three) body += "<cfvo type=\"percentile\" val=\"50\"/>";
        body += "<cfvo type=\"max\"/>";
        append_color(body, opt.text("min_color", three ? "#F8696B" : "#FF7128"));
        if (three) append_color(body, opt.text("mid_color", "#FFEB84"));
        append_color(body, opt.text("max_color", three ? "#63BE7B" : "#FFEF9C"));
        body += "</colorScale>";
    } else if (type == "data_bar") {
        uses_style = false;
        x.append("dataBar");
        body = "<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>";
        append_color(body, opt.text("bar_color", "#638EC6"));
        body += "</dataBar>";
    } else if (type == "icon_set") {
        uses_style = false;
        x.append("iconSet");
        const std::string_view style = opt.text("icon_style");
        const IconStyle* icon = nullptr;
        // Exact name match against kIconStyles; an absent option gives an empty name, which
        // matches no entry.
        for (const IconStyle& s : kIconStyles)
            if (s.name == style) icon = &s;
        if (!icon) return object_error(sheet, what, "'icon_style' is missing or unknown");
        body = std::string("<iconSet iconSet=\"") + icon->file_name + "\"";
        if (opt.flag("reverse_icons", false)) body += " reverse=\"1\"";
        if (opt.flag("icons_only", false)) body += " showValue=\"0\"";
        body += ">";
        // Thresholds are evenly spaced by integer division. Three icons give 0, 33, 66; four give
        // 0, 25, 50, 75; five give 0, 20, 40, 60, 80.
        for (int i = 0; i < icon->icons; ++i)
            body += "<cfvo type=\"percent\" val=\"" + std::to_string(i * 100 / icon->icons) + "\"/>";
        body += "</iconSet>";
    } else {
        return object_error(sheet, what, "unknown 'type'");
    }
    // Closes the type attribute opened before the branches.
    x.push_back('"');
    const std::string_view style = opt.text("style");
    // A style is resolved only when the style table is enabled; otherwise the style option is
    // ignored. The format is registered as a differential entry, and the returned index is written
    // as dxfId.
    if (uses_style && !style.empty() && styles.enabled()) {
        const CellFormat* format = styles.format_of(style);
        if (!format) return object_error(sheet, what, "style '" + std::string(style) + "' is not in styles");
        x.append(" dxfId=\"");
        append_uint_text(x, styles.add_differential(*format));
        x.push_back('"');
    }
    x.append(" priority=\"");
    // The caller increments priority once per conditional format, so earlier objects get lower
    // numbers.
    append_uint_text(x, priority);
    x.push_back('"');
    if (opt.flag("stop_if_true", false)) x.append(" stopIfTrue=\"1\"");
    x.append(attributes);
    x.push_back('>');
    x.append(body);
    x.append("</cfRule></conditionalFormatting>");
    return x;
}

// ---- data validation --------------------------------------------------------------------

Result<std::string> data_validation_xml(const SheetContent& sheet, const ReportObject& o) {
    // Builds one dataValidation element. Attributes go in this order: type, operator, error style,
    // flags, message texts, then sqref. The formula children are gathered separately in formulas
    // and appended last.
    const ObjectOptions& opt = o.options;
    const std::string what = describe("data validation", o.area);
    const std::string_view validate = opt.text("validate", "any");
    std::string x = "<dataValidation";
    // 'any' maps to an empty string, so no type attribute is written; an unrecognised value maps
    // to nullptr and fails.
    const char* type = validate == "integer" ? "whole"
                       : validate == "decimal" ? "decimal"
                       : validate == "list"    ? "list"
                       : validate == "date"    ? "date"
                       : validate == "time"    ? "time"
                       : validate == "length"  ? "textLength"
                       : validate == "custom"  ? "custom"
                       : validate == "any"     ? ""
                                               : nullptr;
    if (!type) return object_error(sheet, what, "unknown 'validate'");
    if (*type) x.append(" type=\"").append(type).append("\"");
    std::string formulas;
    // Writes formula1 or formula2 around the escaped text.
    auto formula_element = [&](int n, std::string_view f) {
        formulas += "<formula" + std::to_string(n) + ">";
        append_xml_text(f, formulas);
        formulas += "</formula" + std::to_string(n) + ">";
    };
    if (validate == "list") {
        const OptionValue* source = opt.find("source");
        // A list of texts becomes one quoted literal, so items Yes and No give "Yes,No". Any other
        // source must yield a formula or range.
        if (const auto* items = source ? std::get_if<std::vector<std::string>>(source) : nullptr) {
            std::string list;
            for (const std::string& item : *items) {
                // A comma would split an item and a quote would end the literal, so both are
                // refused rather than escaped.
                if (item.find(',') != std::string::npos || item.find('"') != std::string::npos)
                    return object_error(sheet, what, "a 'source' item cannot contain a comma or a double quote");
                if (!list.empty()) list.push_back(',');
                list.append(item);
            }
            // The limit counts UTF-16 units of the joined text, separators included and the
            // surrounding quotes excluded.
            if (utf16_length(list) > 255)
                return object_error(sheet, what, "the 'source' items are longer than 255 characters together");
            formula_element(1, "\"" + list + "\"");
        } else {
            const std::string f = formula_text(source);
            if (f.empty()) return object_error(sheet, what, "'source' must be a list of texts or a range");
            formula_element(1, f);
        }
    } else if (validate == "custom") {
        const std::string f = formula_text(opt.find("value"));
        if (f.empty()) return object_error(sheet, what, "'value' must be a formula");
        formula_element(1, f);
    } else if (validate != "any") {
        // Criteria defaults to between, which is written with no operator attribute; every other
        // operator is written explicitly.
        const std::string_view criteria = opt.text("criteria", "between");
        const char* op = operator_name(criteria);
        if (!op) return object_error(sheet, what, "'criteria' must be one of between, not between, ==, !=, >, <, >=, <=");
        if (criteria != "between") x.append(" operator=\"").append(op).append("\"");
        if (criteria == "between" || criteria == "not between") {
            const std::string lo = formula_text(opt.find("minimum")), hi = formula_text(opt.find("maximum"));
            if (lo.empty() || hi.empty()) return object_error(sheet, what, "'minimum' and 'maximum' are required");
            formula_element(1, lo);
            formula_element(2, hi);
        } else {
            const std::string v = formula_text(opt.find("value"));
            if (v.empty()) return object_error(sheet, what, "'value' is required");
            formula_element(1, v);
        }
    }
    // 'stop' is the default and writes no errorStyle; any other unrecognised value also writes
    // none.
    const std::string_view error_type = opt.text("error_type", "stop");
    if (error_type == "warning") x.append(" errorStyle=\"warning\"");
    else if (error_type == "information") x.append(" errorStyle=\"information\"");
    // allowBlank is written unless ignore_blank is explicitly turned off.
    if (opt.flag("ignore_blank", true)) x.append(" allowBlank=\"1\"");
    // The file's flag hides the drop-down list when set.
    if (!opt.flag("dropdown", true)) x.append(" showDropDown=\"1\"");
    // Both flags are written for every validation, whether or not a title or message follows.
    x.append(" showInputMessage=\"1\" showErrorMessage=\"1\"");
    struct Text {
        const char* key;
        const char* attribute;
        std::size_t limit;
    };
    // Titles are limited to 32 UTF-16 units and messages to 255. Empty texts are skipped, and
    // over-long ones fail rather than being cut.
    for (const Text& t : {Text{"error_title", "errorTitle", 32}, Text{"error_message", "error", 255},
                          Text{"input_title", "promptTitle", 32}, Text{"input_message", "prompt", 255}}) {
        const std::string_view text = opt.text(t.key);
        if (text.empty()) continue;
        if (utf16_length(text) > t.limit)
            return object_error(sheet, what,
                                std::string("'") + t.key + "' is longer than " + std::to_string(t.limit) + " characters");
        append_attribute(x, t.attribute, text);
    }
    x.append(" sqref=\"");
    append_area(o.area, x);
    x.append("\">");
    x.append(formulas);
    x.append("</dataValidation>");
    return x;
}

// ---- tables -------------------------------------------------------------------------------

// A column header as a structured reference quotes it.
std::string structured_header(std::string_view header) {
    std::string out;
    for (char c : header) {
        // Each of ' # [ ] is prefixed with an apostrophe, so Q[1] becomes Q'[1'].
        if (c == '\'' || c == '#' || c == '[' || c == ']') out.push_back('\'');
        out.push_back(c);
    }
    return out;
}

}  // namespace

// Lowers only ASCII A to Z and keeps other bytes, including UTF-8 sequences. Names that differ
// only in non-ASCII case therefore compare as different.
std::string fold_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Returns an empty string for an acceptable name, otherwise a message. Checks run in this order:
// empty, longer than 255 UTF-16 units, first character, each character, R or C alone, an A1
// reference within sheet limits, then an R1C1-like form.
std::string object_name_problem(std::string_view name) {
    if (name.empty()) return "a name cannot be empty";
    if (utf16_length(name) > 255) return "a name cannot be longer than 255 characters";
    const auto first = static_cast<unsigned char>(name.front());
    // Bytes 0x80 and above pass both character checks, so UTF-8 encoded non-ASCII characters are
    // allowed. '?' is accepted only after the first character.
    if (!(std::isalpha(first) || first == '_' || first == '\\' || first >= 0x80))
        return "a name must start with a letter, an underscore or a backslash";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '\\' || c == '?' || c >= 0x80))
            return "a name can hold only letters, digits, underscores, periods and backslashes (no spaces)";
    }
    const std::string folded = fold_ascii(name);
    if (folded == "r" || folded == "c") return "a name cannot be R or C";
    // A1-style reference (letters then digits) or R1C1-style.
    std::uint32_t row = 0;
    std::uint16_t col = 0;
    // Refused only when the name parses as a reference and its column and row both lie within the
    // sheet's limits.
    if (parse_cell_reference(name, row, col) && col >= 1 && col <= kMaxColumns && row >= 1 && row <= kMaxRows)
        return "a name cannot be a cell reference";
    // Matches R or C, then digits, and after R optionally C and more digits; all of this must use
    // up the whole name. R1C1, RC, R12 and C7 are refused, while Rate stops at the a and is
    // allowed.
    if (folded[0] == 'r' || folded[0] == 'c') {
        std::size_t i = 1;
        bool r1c1 = true;
        auto digits = [&] {
            while (i < folded.size() && std::isdigit(static_cast<unsigned char>(folded[i]))) ++i;
        };
        digits();
        if (folded[0] == 'r' && i < folded.size() && folded[i] == 'c') {
            ++i;
            digits();
        }
        r1c1 = i == folded.size();
        if (r1c1) return "a name cannot be a cell reference";
    }
    return {};
}

// Returns every fragment for one sheet, or the first error met. Relationship ids start at
// first_relationship and rise by one for each external hyperlink and each table, in object order.
// The drawing takes one more id after all objects.
Result<SheetObjectOutput> write_sheet_objects(const SheetContent& sheet, const std::vector<MergeRange>& merges,
                                              StyleTable& styles, BookObjectState& state,
                                              std::size_t first_relationship) {
    SheetObjectOutput out;
    const SheetObjects& objects = sheet.objects();
    // Views are built before the freeze point is checked, but an invalid freeze point still
    // returns an error before out reaches the caller.
    out.views = views_xml(objects);
    if (objects.freeze_panes) {
        const FreezePanes& f = *objects.freeze_panes;
        // A zero or out-of-range row or column for the first scrolling cell is refused.
        if (f.row == 0 || f.row > kMaxRows || f.col == 0 || f.col > kMaxColumns)
            return object_error(sheet, "freeze panes", "the first scrolling cell is outside the sheet");
    }
    if (objects.autofilter) {
        if (!inside_sheet(*objects.autofilter))
            return object_error(sheet, describe("autofilter", *objects.autofilter), "outside rows 1-1048576 and columns 1-16384");
        // The autofilter goes into before_merges, while everything collected below goes into
        // after_merges.
        out.before_merges = "<autoFilter ref=\"" + area_text(*objects.autofilter) + "\"/>";
        out.filter_range = objects.autofilter;
    }

    std::size_t next_relationship = first_relationship;
    // Appends a Relationship element and returns its id, e.g. rId4 for the first one when
    // first_relationship is 4. External targets also get TargetMode External.
    auto relationship = [&](std::string_view type, std::string_view target, bool external) {
        const std::string id = "rId" + std::to_string(next_relationship++);
        out.relationships += "<Relationship Id=\"" + id + "\" Type=\"";
        out.relationships.append(kRelationshipNamespace).append("/").append(type).append("\"");
        append_attribute(out.relationships, "Target", target);
        if (external) out.relationships += " TargetMode=\"External\"";
        out.relationships += "/>";
        return id;
    };

    std::string conditional, validations, links;
    std::size_t validation_count = 0;
    // Conditional format priorities restart at 1 for each sheet.
    std::uint32_t priority = 1;
    std::vector<PicturePlan> pictures;
    std::vector<std::string> table_ids;
    std::vector<CellArea> table_areas;
    for (const ReportObject& o : objects.objects) {
        // Used only to name the object in the bounds error below; any kind not listed is named
        // table.
        const char* kind_name = o.kind == ObjectKind::Hyperlink           ? "hyperlink"
                                : o.kind == ObjectKind::Image             ? "image"
                                : o.kind == ObjectKind::ConditionalFormat ? "conditional format"
                                : o.kind == ObjectKind::DataValidation    ? "data validation"
                                                                          : "table";
        if (!inside_sheet(o.area))
            return object_error(sheet, describe(kind_name, o.area), "outside rows 1-1048576 and columns 1-16384");
        switch (o.kind) {
            case ObjectKind::Hyperlink: {
                const std::string_view target = o.options.text("target");
                links += "<hyperlink ref=\"";
                append_area(o.area, links);
                links += "\"";
                // A target starting with # is a location in the workbook, written without the #
                // and with no relationship, e.g. #Sheet2!A1 gives location Sheet2!A1. Any other
                // target, empty included, becomes an external relationship.
                if (!target.empty() && target.front() == '#') {
                    append_attribute(links, "location", target.substr(1));
                } else {
                    const std::string id = relationship("hyperlink", target, true);
                    links += " r:id=\"" + id + "\"";
                }
                const std::string_view tooltip = o.options.text("tooltip");
                if (!tooltip.empty()) append_attribute(links, "tooltip", tooltip);
                links += "/>";
                break;
            }
            case ObjectKind::ConditionalFormat: {
                // priority++ passes the current value, then advances it for the next conditional
                // format.
                Result<std::string> xml = conditional_format_xml(sheet, o, styles, priority++);
                if (!xml) return xml.error();
                conditional += xml.value();
                break;
            }
            case ObjectKind::DataValidation: {
                Result<std::string> xml = data_validation_xml(sheet, o);
                if (!xml) return xml.error();
                validations += xml.value();
                // Counted for the count attribute of the wrapping dataValidations element.
                ++validation_count;
                break;
            }
            case ObjectKind::Image: {
                const OptionValue* data = o.options.find("data");
                const auto* bytes = data ? std::get_if<Bytes>(data) : nullptr;
                const std::string_view format = o.options.text("format");
                // The data must be a byte option and the format must be png, jpeg or gif.
                if (!bytes || (format != "png" && format != "jpeg" && format != "gif"))
                    return object_error(sheet, describe("image at", o.area), "no image data");
                PicturePlan p;
                p.row = o.area.start_row;
                p.col = o.area.start_col;
                // Offsets and size are truncated toward zero from the numeric options, and each
                // defaults to 0 when absent.
                p.x_offset = static_cast<std::int64_t>(o.options.number("x_offset").value_or(0));
                p.y_offset = static_cast<std::int64_t>(o.options.number("y_offset").value_or(0));
                p.width = static_cast<std::int64_t>(o.options.number("width").value_or(0));
                p.height = static_cast<std::int64_t>(o.options.number("height").value_or(0));
                p.description = std::string(o.options.text("description"));
                // Media names are numbered from state, so images written with the same state get
                // distinct names. For example, image3.png is stored as xl/media/image3.png and
                // referenced as ../media/image3.png.
                const std::string media = "image" + std::to_string(state.next_image++) + "." + std::string(format);
                p.media_target = "../media/" + media;
                // The media bytes become an extra part with an empty content type, and each format
                // is listed once in image_extensions.
                out.parts.push_back(ExtraPart{"xl/media/" + media, bytes->data, {}});
                if (std::find(out.image_extensions.begin(), out.image_extensions.end(), format) ==
                    out.image_extensions.end())
                    out.image_extensions.emplace_back(format);
                pictures.push_back(std::move(p));
                break;
            }
            case ObjectKind::Table: {
                const std::string what = describe("table", o.area);
                TablePlan t;
                // The id is taken from state before validation. It names both the default
                // Table<id> and the part tables/table<id>.xml.
                t.id = state.next_table_id++;
                t.area = o.area;
                t.name = std::string(o.options.text("name"));
                if (t.name.empty()) t.name = "Table" + std::to_string(t.id);
                if (const std::string problem = object_name_problem(t.name); !problem.empty())
                    return object_error(sheet, "table '" + t.name + "'", problem);
                const std::string folded = fold_ascii(t.name);
                // The folded name is compared against every table name already recorded in this
                // state, on any sheet.
                for (const auto& [used, on_sheet] : state.table_names)
                    if (used == folded)
                        return object_error(sheet, "table '" + t.name + "'",
                                            "the name is already used by a table on sheet '" + on_sheet +
                                                "' (names are compared ignoring case)");
                // Overlap is checked only against tables placed earlier on this sheet and against
                // the sheet's merged ranges.
                for (const CellArea& other : table_areas)
                    if (other.overlaps(o.area))
                        return object_error(sheet, "table '" + t.name + "'", "it overlaps table " + area_text(other));
                for (const MergeRange& m : merges)
                    if (o.area.overlaps(CellArea{m.start_row, m.end_row, m.start_col, m.end_col}))
                        return object_error(sheet, "table '" + t.name + "'",
                                            "it overlaps merged range " +
                                                area_text(CellArea{m.start_row, m.end_row, m.start_col, m.end_col}));
                t.header_row = o.options.flag("header_row", true);
                t.totals_row = o.options.flag("totals_row", false);
                t.autofilter = o.options.flag("autofilter", true);
                t.banded_rows = o.options.flag("banded_rows", true);
                t.banded_columns = o.options.flag("banded_columns", false);
                t.style = std::string(o.options.text("style"));
                // header_row and totals_row count as 1 each. Rows 5 to 6 give 2 rows, too few when
                // both flags are set, since 3 are needed.
                const std::uint32_t rows = o.area.end_row - o.area.start_row + 1;
                if (rows < 1u + t.header_row + t.totals_row)
                    return object_error(sheet, "table '" + t.name + "'", "a table needs a data row besides its header and totals rows");
                const OptionValue* given = o.options.find("columns");
                const OptionList* column_options = given ? std::get_if<OptionList>(given) : nullptr;
                std::vector<std::string> folded_headers;
                // Columns are planned left to right. The i-th entry of 'columns' applies to the
                // i-th column, and a missing entry leaves the defaults.
                for (std::uint32_t c = o.area.start_col; c <= o.area.end_col; ++c) {
                    const std::size_t i = c - o.area.start_col;
                    TableColumnPlan column;
                    const ObjectOptions* options_of_column = column_options && i < column_options->size() ? &(*column_options)[i] : nullptr;
                    // Header precedence: the first value in the header row's cell, then the
                    // column's 'header' option, then Column with the 1-based position, e.g.
                    // Column3.
                    if (t.header_row) column.header = sheet.first_value_at(o.area.start_row, static_cast<std::uint16_t>(c));
                    if (column.header.empty() && options_of_column) column.header = std::string(options_of_column->text("header"));
                    if (column.header.empty()) column.header = "Column" + std::to_string(i + 1);
                    if (options_of_column) {
                        column.total_function = std::string(options_of_column->text("total_function"));
                        column.total_label = std::string(options_of_column->text("total_label"));
                        if (!column.total_function.empty() && !total_function_file_name(column.total_function))
                            return object_error(sheet, "table '" + t.name + "'",
                                                "unknown total_function '" + column.total_function + "'");
                    }
                    // Duplicate headers are detected after ASCII folding, so Total and TOTAL
                    // clash.
                    std::string fh = fold_ascii(column.header);
                    if (std::find(folded_headers.begin(), folded_headers.end(), fh) != folded_headers.end())
                        return object_error(sheet, "table '" + t.name + "'",
                                            "the column header '" + column.header + "' is used twice");
                    folded_headers.push_back(std::move(fh));
                    // With the totals row on, a total function puts a formula in the table's last
                    // row. For table Sales and header Q[1], the cell gets
                    // SUBTOTAL(n,Sales[Q'[1']]), where n is total_function_code of the function.
                    if (t.totals_row && !column.total_function.empty())
                        out.cell_formulas[Coordinate{o.area.end_row, static_cast<std::uint16_t>(c)}.key()] =
                            "SUBTOTAL(" + std::to_string(total_function_code(column.total_function)) + "," + t.name +
                            "[" + structured_header(column.header) + "])";
                    t.columns.push_back(std::move(column));
                }
                // The name is recorded only after every column has passed, so a table that fails
                // does not reserve its name.
                state.table_names.emplace_back(folded, sheet.name());
                table_areas.push_back(o.area);
                const std::string part = "tables/table" + std::to_string(t.id) + ".xml";
                out.parts.push_back(ExtraPart{"xl/" + part, table_part_xml(t),
                                              "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"});
                // Table parts get internal relationships with targets relative to the sheet part.
                table_ids.push_back(relationship("table", "../" + part, false));
                break;
            }
        }
    }
    // Conditional formats, then data validations, then hyperlinks are appended to after_merges in
    // that order.
    if (!conditional.empty()) out.after_merges += conditional;
    if (validation_count) {
        out.after_merges += "<dataValidations count=\"" + std::to_string(validation_count) + "\">";
        out.after_merges += validations;
        out.after_merges += "</dataValidations>";
    }
    if (!links.empty()) out.after_merges += "<hyperlinks>" + links + "</hyperlinks>";
    // All pictures of the sheet share one drawing part and its own relationships part, both
    // numbered from state.next_drawing.
    if (!pictures.empty()) {
        const std::string number = std::to_string(state.next_drawing++);
        const std::string part = "drawings/drawing" + number + ".xml";
        out.parts.push_back(ExtraPart{"xl/" + part, drawing_part_xml(pictures),
                                      "application/vnd.openxmlformats-officedocument.drawing+xml"});
        out.parts.push_back(ExtraPart{"xl/drawings/_rels/drawing" + number + ".xml.rels",
                                      drawing_relationships_xml(pictures), {}});
        // The drawing relationship is allocated last, after every hyperlink and table id.
        out.drawing = "<drawing r:id=\"" + relationship("drawing", "../" + part, false) + "\"/>";
    }
    if (!table_ids.empty()) {
        // The count attribute equals the number of table relationships made above.
        out.table_parts = "<tableParts count=\"" + std::to_string(table_ids.size()) + "\">";
        for (const std::string& id : table_ids) out.table_parts += "<tablePart r:id=\"" + id + "\"/>";
        out.table_parts += "</tableParts>";
    }
    return out;
}

// Copies the fragments into the part writer's input. cell_formulas is passed as a pointer to the
// map inside objects, so objects must outlive any use of input. With no formulas,
// input.cell_formulas is left as it was.
void place_objects(const SheetObjectOutput& objects, SheetPartInput& input) {
    input.views = objects.views;
    input.before_merges = objects.before_merges;
    input.after_merges = objects.after_merges;
    input.drawing = objects.drawing;
    input.table_parts = objects.table_parts;
    if (!objects.cell_formulas.empty()) input.cell_formulas = &objects.cell_formulas;
}

}  // namespace tabulon::xlsx
