/*
 * Checks the user's defined names and turns them into plans. It can also make a plan for the
 * hidden filter name of a sheet's autofilter. All plans are then written as definedName elements,
 * sorted by name. A plan with a user name points at that DefinedName. A filter plan has no name
 * and carries its range in filter_range.
 */
#include "xlsx/parts/defined_names_writer.hpp"

#include <algorithm>

#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_objects_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kFilterName = "_xlnm._FilterDatabase";

// A plan without a user name is a filter plan.
std::string_view name_of(const DefinedNamePlan& plan) {
    return plan.name ? std::string_view(plan.name->name) : kFilterName;
}

}  // namespace

Result<std::vector<DefinedNamePlan>> plan_defined_names(
    const std::vector<DefinedName>& names, const std::function<std::optional<std::size_t>(std::string_view)>& sheet_position,
    const std::vector<std::pair<std::string, std::string>>& table_names) {
    std::vector<DefinedNamePlan> plans;
    std::vector<std::pair<std::string, std::optional<std::size_t>>> seen;
    for (const DefinedName& name : names) {
        const std::string label = "Defined name '" + name.name + "'" + (name.sheet ? " of sheet '" + *name.sheet + "'" : "");
        if (const std::string problem = object_name_problem(name.name); !problem.empty())
            return Error{ErrorCode::ContentInvalid, label + ": " + problem};
        DefinedNamePlan plan;
        plan.name = &name;
        if (name.sheet) {
            plan.sheet = sheet_position(*name.sheet);
            if (!plan.sheet) return Error{ErrorCode::ContentInvalid, label + ": the book has no such sheet"};
        }
        if (name.refers_to.empty()) return Error{ErrorCode::ContentInvalid, label + ": refers_to cannot be empty"};
        std::string folded = fold_ascii(name.name);
        // Duplicates are found by the folded name and the scope together. One name may be global
        // and also local to a sheet, or local to two different sheets.
        for (const auto& [other, scope] : seen)
            if (other == folded && scope == plan.sheet)
                return Error{ErrorCode::ContentInvalid, label + ": the name is defined twice (names are compared ignoring case)"};
        // Table names are compared against the folded name, whatever the scope.
        for (const auto& [table, on_sheet] : table_names)
            if (table == folded)
                return Error{ErrorCode::ContentInvalid, label + ": a table on sheet '" + on_sheet + "' has that name"};
        seen.emplace_back(std::move(folded), plan.sheet);
        plans.push_back(std::move(plan));
    }
    return plans;
}

DefinedNamePlan filter_name_plan(std::size_t position, std::string_view sheet_name, const CellArea& filter) {
    DefinedNamePlan plan;
    plan.sheet = position;
    plan.filter_range = "'";
    // The sheet name is quoted, with each apostrophe doubled. "Bob's" becomes 'Bob''s' before the
    // "!" and the area.
    for (const char c : sheet_name) {
        if (c == '\'') plan.filter_range.push_back('\'');
        plan.filter_range.push_back(c);
    }
    plan.filter_range.append("'!");
    append_area(filter, plan.filter_range, true);
    return plan;
}

void append_defined_names(std::vector<DefinedNamePlan>& names, std::string& out) {
    // Names are compared bytewise. Plans with equal names keep their input order.
    std::stable_sort(names.begin(), names.end(),
                     [](const DefinedNamePlan& a, const DefinedNamePlan& b) { return name_of(a) < name_of(b); });
    for (const DefinedNamePlan& n : names) {
        out.append("<definedName");
        append_attribute(out, "name", name_of(n));
        // localSheetId is the sheet's position that the plan holds.
        if (n.sheet) out.append(" localSheetId=\"" + std::to_string(*n.sheet) + "\"");
        // A filter plan is always written hidden.
        if (!n.name || n.name->hidden) out.append(" hidden=\"1\"");
        out.push_back('>');
        append_xml_text(n.name ? std::string_view(n.name->refers_to) : std::string_view(n.filter_range), out);
        out.append("</definedName>");
    }
}

}  // namespace tabulon::xlsx
