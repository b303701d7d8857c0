/*
 * Turns the report-object elements of a worksheet part into the vocabulary's options. wants()
 * picks the top-level elements to hand over, and read() builds each one into a tree and records
 * what it finds. Panes, the autofilter, hyperlinks, conditional formats and data validations go
 * into `objects`. The relationship ids of hyperlinks, table parts and the drawing go into `links`,
 * and read_linked_objects resolves them from other parts afterwards. Rules or ranges the
 * vocabulary cannot express are left out one by one instead of failing the part; only a malformed
 * tree is an error.
 */
#include "xlsx/parts/sheet_objects_reader.hpp"

#include <charconv>
#include <cmath>

#include "xlsx/parts/object_xml.hpp"
#include "xlsx/xml/xml_tree.hpp"

namespace tabulon::xlsx {

namespace {

// One comparison operator: its name in the file, and the criteria text the vocabulary uses for it.
struct Operator {
    std::string_view file_name;
    const char* criteria;
};

constexpr Operator kOperators[] = {
    {"between", "between"},          {"notBetween", "not between"}, {"equal", "=="},
    {"notEqual", "!="},              {"greaterThan", ">"},          {"lessThan", "<"},
    {"greaterThanOrEqual", ">="},    {"lessThanOrEqual", "<="},
};

// Searches the eight operators in order. An unknown name gives nullptr, which the callers treat as
// a rule to leave out.
const char* criteria_of(std::string_view file_name) {
    for (const Operator& op : kOperators)
        if (op.file_name == file_name) return op.criteria;
    return nullptr;
}

// Icon-set names in the file paired with the vocabulary's icon_style names. A style not listed
// here leaves its rule out.
constexpr std::pair<std::string_view, std::string_view> kIconStyles[] = {
    {"3Arrows", "3_arrows"},
    {"3ArrowsGray", "3_arrows_gray"},
    {"3Flags", "3_flags"},
    {"3TrafficLights1", "3_traffic_lights"},
    {"3TrafficLights2", "3_traffic_lights_rimmed"},
    {"3Signs", "3_signs"},
    {"3Symbols", "3_symbols"},
    {"3Symbols2", "3_symbols_circled"},
    {"4Arrows", "4_arrows"},
    {"4ArrowsGray", "4_arrows_gray"},
    {"4RedToBlack", "4_red_to_black"},
    {"4Rating", "4_ratings"},
    {"4TrafficLights", "4_traffic_lights"},
    {"5Arrows", "5_arrows"},
    {"5ArrowsGray", "5_arrows_gray"},
    {"5Rating", "5_ratings"},
    {"5Quarters", "5_quarters"},
};

// Accepts unsigned whole text only: "-1", "1.5", "" or a value above 2^64-1 give nullopt.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The formulas of a rule, in order.
std::vector<std::string_view> formulas_of(const XmlNode& node, std::string_view name) {
    std::vector<std::string_view> out;
    for (const auto& c : node.children)
        if (c->name == name) out.emplace_back(c->text);
    return out;
}

// Collects the rgb attribute of each direct <color> child, in order. color_of later rejects any
// entry that is not a hex colour.
std::vector<std::string_view> colors_of(const XmlNode& node) {
    std::vector<std::string_view> out;
    for (const auto& c : node.children)
        if (c->name == "color") out.push_back(c->attribute("rgb"));
    return out;
}

// One rule as the vocabulary's options; nullopt for a rule type the vocabulary lacks.
std::optional<ObjectOptions> conditional_rule(const XmlNode& rule) {
    ObjectOptions o;
    const std::string_view type = rule.attribute("type");
    const std::vector<std::string_view> formulas = formulas_of(rule, "formula");
    if (type == "cellIs") {
        // A cellIs rule with no operator counts as between, so it needs two formulas. A rule with
        // too few formulas is left out.
        const char* criteria = criteria_of(rule.attribute("operator", "between"));
        if (!criteria) return std::nullopt;
        o.set("type", std::string("cell"));
        o.set("criteria", std::string(criteria));
        const std::string_view c(criteria);
        if (c == "between" || c == "not between") {
            if (formulas.size() < 2) return std::nullopt;
            o.set("minimum", formula_value(formulas[0]));
            o.set("maximum", formula_value(formulas[1]));
        } else {
            if (formulas.empty()) return std::nullopt;
            o.set("value", formula_value(formulas[0]));
        }
    } else if (type == "expression") {
        if (formulas.empty()) return std::nullopt;
        o.set("type", std::string("formula"));
        o.set("criteria", std::string(formulas[0]));
    } else if (type == "containsText" || type == "notContainsText" || type == "beginsWith" || type == "endsWith") {
        o.set("type", std::string("text"));
        o.set("criteria", std::string(type == "containsText"      ? "containing"
                                      : type == "notContainsText" ? "not containing"
                                      : type == "beginsWith"      ? "begins with"
                                                                  : "ends with"));
        o.set("value", std::string(rule.attribute("text")));
    } else if (type == "top10") {
        // bottom and percent default to false, so a bare top10 rule becomes top 10 items. A rank
        // that is not a whole number also falls back to 10.
        const bool bottom = xml_flag(rule.attribute("bottom"), false);
        o.set("type", std::string(bottom ? "bottom" : "top"));
        o.set("value", static_cast<std::int64_t>(whole_number(rule.attribute("rank", "10")).value_or(10)));
        if (xml_flag(rule.attribute("percent"), false)) o.set("percent", true);
    } else if (type == "aboveAverage") {
        // aboveAverage defaults to true and equalAverage to false. aboveAverage="0" with
        // equalAverage="1" gives "equal or below".
        const bool above = xml_flag(rule.attribute("aboveAverage"), true);
        const bool equal = xml_flag(rule.attribute("equalAverage"), false);
        o.set("type", std::string("average"));
        o.set("criteria", std::string(equal ? (above ? "equal or above" : "equal or below") : (above ? "above" : "below")));
    } else if (type == "duplicateValues" || type == "uniqueValues" || type == "containsBlanks" ||
               type == "notContainsBlanks" || type == "containsErrors" || type == "notContainsErrors") {
        o.set("type", std::string(type == "duplicateValues"     ? "duplicate"
                                  : type == "uniqueValues"      ? "unique"
                                  : type == "containsBlanks"    ? "blanks"
                                  : type == "notContainsBlanks" ? "no_blanks"
                                  : type == "containsErrors"    ? "errors"
                                                                : "no_errors"));
    } else if (type == "colorScale") {
        const XmlNode* scale = rule.child("colorScale");
        if (!scale) return std::nullopt;
        const std::vector<std::string_view> colors = colors_of(*scale);
        // Only two- or three-stop scales fit the vocabulary. With three stops, the middle colour
        // becomes mid_color. A stop whose colour cannot be read just leaves its key unset.
        if (colors.size() != 2 && colors.size() != 3) return std::nullopt;
        const bool three = colors.size() == 3;
        o.set("type", std::string(three ? "3_color_scale" : "2_color_scale"));
        const char* keys3[] = {"min_color", "mid_color", "max_color"};
        const char* keys2[] = {"min_color", "max_color"};
        for (std::size_t i = 0; i < colors.size(); ++i)
            if (const auto color = color_of(colors[i])) o.set(three ? keys3[i] : keys2[i], *color);
    } else if (type == "dataBar") {
        o.set("type", std::string("data_bar"));
        // A data bar is kept even without a readable colour. Only the first <color> can set
        // bar_color.
        if (const XmlNode* bar = rule.child("dataBar")) {
            const std::vector<std::string_view> colors = colors_of(*bar);
            if (!colors.empty())
                if (const auto color = color_of(colors[0])) o.set("bar_color", *color);
        }
    } else if (type == "iconSet") {
        const XmlNode* set = rule.child("iconSet");
        // An iconSet rule with no iconSet child, or no iconSet attribute, means 3TrafficLights1. A
        // name missing from kIconStyles drops the rule.
        const std::string_view file_style = set ? set->attribute("iconSet", "3TrafficLights1") : "3TrafficLights1";
        std::string_view style;
        for (const auto& [file, name] : kIconStyles)
            if (file == file_style) style = name;
        if (style.empty()) return std::nullopt;
        o.set("type", std::string("icon_set"));
        o.set("icon_style", std::string(style));
        if (set && xml_flag(set->attribute("reverse"), false)) o.set("reverse_icons", true);
        // showValue defaults to true, so icons_only is set only when showValue reads as false.
        if (set && !xml_flag(set->attribute("showValue"), true)) o.set("icons_only", true);
    } else {
        return std::nullopt;
    }
    if (rule.has_attribute("dxfId")) {
        // The differential style is named by its index: dxfId="3" gives style "dxf3". An id that
        // is not a whole number sets no style.
        if (const auto id = whole_number(rule.attribute("dxfId"))) o.set("style", "dxf" + std::to_string(*id));
    }
    if (xml_flag(rule.attribute("stopIfTrue"), false)) o.set("stop_if_true", true);
    return o;
}

// A list source written as one quoted string: its items.
std::optional<std::vector<std::string>> list_items(std::string_view formula) {
    // Only a formula that is one quoted string is a literal list. Anything else, such as a range,
    // yields nullopt, and the caller keeps it as text.
    if (formula.size() < 2 || formula.front() != '"' || formula.back() != '"') return std::nullopt;
    formula = formula.substr(1, formula.size() - 2);
    std::vector<std::string> items;
    std::string current;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        const char c = formula[i];
        // Inside the outer quotes, a doubled quote gives one quote and each comma ends an item.
        // For example, x,y""z between the quotes gives x and y"z. Empty content gives one empty
        // item.
        if (c == '"') {
            if (i + 1 < formula.size() && formula[i + 1] == '"') ++i;
            current.push_back('"');
        } else if (c == ',') {
            items.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    items.push_back(std::move(current));
    return items;
}

std::optional<ObjectOptions> validation_rule(const XmlNode& node) {
    ObjectOptions o;
    const std::string_view type = node.attribute("type", "none");
    // A missing type means none, which allows any value. A type outside this list drops the
    // validation.
    const char* validate = type == "none"         ? "any"
                           : type == "whole"      ? "integer"
                           : type == "decimal"    ? "decimal"
                           : type == "list"       ? "list"
                           : type == "date"       ? "date"
                           : type == "time"       ? "time"
                           : type == "textLength" ? "length"
                           : type == "custom"     ? "custom"
                                                  : nullptr;
    if (!validate) return std::nullopt;
    o.set("validate", std::string(validate));
    const XmlNode* f1 = node.child("formula1");
    const XmlNode* f2 = node.child("formula2");
    const std::string_view v(validate);
    if (v == "list") {
        if (!f1) return std::nullopt;
        if (auto items = list_items(f1->text)) o.set("source", std::move(*items));
        else o.set("source", f1->text);
    } else if (v == "custom") {
        if (!f1) return std::nullopt;
        o.set("value", f1->text);
    } else if (v != "any") {
        // Numeric, date, time and length checks need an operator (between when absent) and
        // formula1. Between and not between also need formula2. Without these, the validation is
        // left out.
        const char* criteria = criteria_of(node.attribute("operator", "between"));
        if (!criteria || !f1) return std::nullopt;
        o.set("criteria", std::string(criteria));
        const std::string_view c(criteria);
        if (c == "between" || c == "not between") {
            if (!f2) return std::nullopt;
            o.set("minimum", formula_value(f1->text));
            o.set("maximum", formula_value(f2->text));
        } else {
            o.set("value", formula_value(f1->text));
        }
    }
    // allowBlank and showDropDown both default to false. dropdown is true unless showDropDown
    // reads as true.
    o.set("ignore_blank", xml_flag(node.attribute("allowBlank"), false));
    o.set("dropdown", !xml_flag(node.attribute("showDropDown"), false));
    for (const auto& [attribute, key] : {std::pair{"promptTitle", "input_title"}, std::pair{"prompt", "input_message"},
                                         std::pair{"errorTitle", "error_title"}, std::pair{"error", "error_message"}})
        if (node.has_attribute(attribute)) o.set(key, std::string(node.attribute(attribute)));
    // Any errorStyle other than warning or information, including none at all, is stored as stop.
    const std::string_view style = node.attribute("errorStyle", "stop");
    o.set("error_type", std::string(style == "warning" ? "warning" : style == "information" ? "information" : "stop"));
    return o;
}

// Every range of a space-separated list.
std::vector<CellArea> areas_of(std::string_view sqref) {
    std::vector<CellArea> out;
    while (!sqref.empty()) {
        const std::size_t space = sqref.find(' ');
        if (const auto area = parse_area(sqref.substr(0, space))) out.push_back(*area);
        if (space == std::string_view::npos) break;
        sqref.remove_prefix(space + 1);
    }
    return out;
}

// Divides by 20 to get points, so 1800 gives 90. Text that is not a finite, non-negative number
// gives 0, which counts as no split.
double split_points(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || !std::isfinite(v) || v < 0) return 0;
    return v / 20;
}

}  // namespace

// The top-level worksheet elements this reader takes; any other element is left to the caller.
bool SheetObjectsReader::wants(std::string_view n) noexcept {
    return n == "sheetViews" || n == "autoFilter" || n == "hyperlinks" || n == "conditionalFormatting" ||
           n == "dataValidations" || n == "tableParts" || n == "drawing";
}

std::optional<Error> SheetObjectsReader::read(XmlScanner& scanner, std::string_view part) {
    // The whole element is read into a tree first, so a malformed element fails before any of it
    // is recorded.
    Result<std::unique_ptr<XmlNode>> tree = read_xml_tree(scanner, part);
    if (!tree) return tree.error();
    const XmlNode& node = *tree.value();
    if (node.name == "sheetViews") {
        const XmlNode* view = node.child("sheetView");
        const XmlNode* pane = view ? view->child("pane") : nullptr;
        if (!pane) return std::nullopt;
        // Only the first sheetView's pane is read. A pane with no state counts as a split pane.
        const std::string_view state = pane->attribute("state", "split");
        if (state == "frozen" || state == "frozenSplit") {
            // Frozen splits count whole rows and columns, and the record keeps the first unfrozen
            // cell. For example, ySplit="1" with xSplit="0" gives row 2, column 1. Nothing is
            // frozen when both are 0.
            const auto rows = whole_number(pane->attribute("ySplit", "0"));
            const auto cols = whole_number(pane->attribute("xSplit", "0"));
            // Fractional or huge splits of a frozen pane are defects: left out.
            if (rows && cols && *rows < 1048576 && *cols < 16384 && (*rows || *cols))
                objects.freeze_panes = FreezePanes{static_cast<std::uint32_t>(*rows + 1), static_cast<std::uint16_t>(*cols + 1)};
        } else {
            const double y = split_points(pane->attribute("ySplit", "0"));
            const double x = split_points(pane->attribute("xSplit", "0"));
            // When neither split is above zero, no split pane is recorded. y comes before x in
            // SplitPanes.
            if (y > 0 || x > 0) objects.split_panes = SplitPanes{y, x};
        }
    } else if (node.name == "autoFilter") {
        // A ref that does not parse leaves no autofilter.
        objects.autofilter = parse_area(node.attribute("ref"));
    } else if (node.name == "hyperlinks") {
        for (const auto& link : node.children) {
            if (link->name != "hyperlink") continue;
            const auto area = parse_area(link->attribute("ref"));
            if (!area) continue;
            ReportObject o;
            o.kind = ObjectKind::Hyperlink;
            // Only the first cell of a multi-cell ref keeps the link.
            o.area = CellArea::cell(area->start_row, area->start_col);
            const std::string_view location = link->attribute("location");
            // A place inside the book is stored as "#" plus the location. An external target from
            // the relationship is put in front of it later.
            o.options.set("target", location.empty() ? std::string() : "#" + std::string(location));
            o.options.set("tooltip", link->has_attribute("tooltip") ? OptionValue(std::string(link->attribute("tooltip")))
                                                                      : OptionValue());
            // The recorded index is the position this object takes once it is pushed below, which
            // read_linked_objects uses to find it.
            if (link->has_attribute("id")) links.hyperlinks.emplace_back(objects.objects.size(), link->attribute("id"));
            else if (location.empty()) continue;  // a link to nowhere
            objects.objects.push_back(std::move(o));
        }
    } else if (node.name == "conditionalFormatting") {
        const std::vector<CellArea> areas = areas_of(node.attribute("sqref"));
        // With no usable range, the rules are skipped. Each kept rule is repeated for every range,
        // rules in order, so two ranges and two rules give four objects, with rule one's pair
        // first.
        if (areas.empty()) return std::nullopt;
        for (const auto& rule : node.children) {
            if (rule->name != "cfRule") continue;
            std::optional<ObjectOptions> options = conditional_rule(*rule);
            if (!options) continue;
            for (const CellArea& area : areas)
                objects.objects.push_back(ReportObject{ObjectKind::ConditionalFormat, area, *options});
        }
    } else if (node.name == "dataValidations") {
        for (const auto& rule : node.children) {
            if (rule->name != "dataValidation") continue;
            std::optional<ObjectOptions> options = validation_rule(*rule);
            if (!options) continue;
            // Each validation is repeated for every range of its own sqref.
            for (const CellArea& area : areas_of(rule->attribute("sqref")))
                objects.objects.push_back(ReportObject{ObjectKind::DataValidation, area, *options});
        }
    } else if (node.name == "tableParts") {
        for (const auto& table : node.children)
            if (table->name == "tablePart" && table->has_attribute("id")) links.tables.emplace_back(table->attribute("id"));
    } else if (node.name == "drawing") {
        // Only one drawing is kept: a later <drawing> element would replace the earlier id.
        links.drawing = std::string(node.attribute("id"));
    }
    return std::nullopt;
}

}  // namespace tabulon::xlsx
