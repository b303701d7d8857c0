/*
 * Rewrites package-level XML parts by splitting each into its root and direct children. Untouched
 * children and the text between them are copied verbatim; only what an edit names is rewritten or
 * inserted. Parsed relationships keep views of their original bytes, so a caller can write the
 * kept ones again through relationships_xml beside new ones built with relationship_element and
 * fresh_relationship_id. Content types lose or replace Override entries and gain missing Default
 * entries at the end of <Types>. The workbook part gets its sheet list, defined names and calcPr
 * rewritten, or inserted where the child order requires.
 */
#include "xlsx/package/package_parts_editor.hpp"

#include <algorithm>
#include <array>

#include "xlsx/package/xml_children.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/xml/xml_scanner.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kOfficeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

Error edit_error(std::string_view part, std::string_view what) {
    return Error{ErrorCode::ContentInvalid, "The part '" + std::string(part) + "' cannot be edited: " + std::string(what)};
}

// Returns everything up to and including the first '>', i.e. the start tag. Attributes are read
// only from this, so attributes of nested elements cannot match.
std::string start_tag_of(std::string_view element) { return std::string(element.substr(0, element.find('>') + 1)); }

// A missing attribute gives an empty string. If decoding fails, the raw attribute text is used
// rather than failing the edit.
std::string decoded_attribute(std::string_view tag, std::string_view name) {
    const std::optional<std::string_view> raw = attribute_in_tag(tag, name);
    std::string out;
    if (raw && !decode_xml_text(*raw, out, true)) out.assign(*raw);
    return out;
}

// Folds only ASCII A–Z, so "XML" equals "xml" while all other bytes must match exactly. It
// compares part names and extensions.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string escaped(std::string_view text) {
    std::string out;
    append_xml_text(text, out);
    return out;
}

// Child order of <workbook>, where the index is the rank; it decides where a missing sheets,
// definedNames or calcPr element is inserted. The empty entries never match, and the array size
// serves as a rank past every known element.
constexpr std::array<std::string_view, 21> kWorkbookOrder = {
    "fileVersion",   "fileSharing",      "workbookPr",          "workbookProtection", "bookViews",
    "sheets",        "functionGroups",   "externalReferences",  "definedNames",       "calcPr",
    "oleSize",       "customWorkbookViews", "pivotCaches",      "smartTagPr",         "smartTagTypes",
    "webPublishing", "fileRecoveryPr",   "webPublishObjects",   "extLst",             "",
    "",
};

// Unknown names, including an empty one, give -1.
int workbook_rank(std::string_view local) {
    for (std::size_t i = 0; i < kWorkbookOrder.size(); ++i)
        if (!kWorkbookOrder[i].empty() && kWorkbookOrder[i] == local) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Only <Relationship> children are taken. Each result's bytes view into `xml`, so that text must
// outlive the vector. TargetMode counts as external only on an exact, case-sensitive "External".
Result<std::vector<RelationshipElement>> parse_relationships(std::string_view xml) {
    std::vector<RelationshipElement> out;
    if (xml.empty()) return out;
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    for (const XmlChild& child : split.value().children) {
        if (child.local_name != "Relationship") continue;
        const std::string_view element = xml.substr(child.begin, child.end - child.begin);
        const std::string tag = start_tag_of(element);
        RelationshipElement r;
        r.id = decoded_attribute(tag, "Id");
        r.type = decoded_attribute(tag, "Type");
        r.target = decoded_attribute(tag, "Target");
        r.external = decoded_attribute(tag, "TargetMode") == "External";
        r.bytes = element;
        out.push_back(std::move(r));
    }
    return out;
}

// Always writes a new declaration and an unprefixed <Relationships> root. Kept elements are copied
// exactly as written.
std::string relationships_xml(const std::vector<std::string_view>& kept, std::string_view added) {
    std::string x(kDeclaration);
    x.append("<Relationships xmlns=\"").append(kRelationshipsNamespace).append("\">");
    for (const std::string_view element : kept) x.append(element);
    x.append(added);
    x.append("</Relationships>");
    return x;
}

std::string relationship_element(std::string_view id, std::string_view type, std::string_view target, bool external) {
    std::string x = "<Relationship";
    append_attribute(x, "Id", id);
    append_attribute(x, "Type", type);
    append_attribute(x, "Target", target);
    if (external) x.append(" TargetMode=\"External\"");
    x.append("/>");
    return x;
}

// Counts upward to the first free id. With used {rId1, rId2} and next = 1, it tries rId1 and rId2,
// returns rId3 and leaves next at 4.
std::string fresh_relationship_id(const std::vector<std::string>& used, std::uint32_t& next) {
    for (;;) {
        std::string id = "rId" + std::to_string(next++);
        if (std::find(used.begin(), used.end(), id) == used.end()) return id;
    }
}

Result<std::string> edit_content_types(std::string_view xml, const ContentTypeEdit& edit) {
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    const XmlRootSplit& root = split.value();
    if (root.root_qualified_name != "Types") return edit_error("[Content_Types].xml", "its root element is not <Types>");
    auto named = [](const std::vector<std::string>& names, std::string_view part) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equal_ignoring_case(n, part); });
    };
    // Parts given a new override also lose their old Override, so the entry appended below takes
    // its place instead of duplicating it.
    std::vector<std::string> replaced;
    for (const auto& [part, type] : edit.overrides) replaced.push_back(part);
    std::string out(xml.substr(0, root.content_begin));
    // A self-closing <Types/> is opened so new entries can go inside it; the end tag is written at
    // the end.
    if (root.root_empty) out.replace(out.size() - 2, 2, ">");
    std::size_t at = root.content_begin;
    std::vector<std::string> extensions;
    for (const XmlChild& child : root.children) {
        const std::string_view element = xml.substr(child.begin, child.end - child.begin);
        const std::string tag = start_tag_of(element);
        // Text between children is copied as is. For a dropped Override, only the element itself
        // is left out.
        out.append(xml.substr(at, child.begin - at));
        at = child.end;
        if (child.local_name == "Default") extensions.push_back(decoded_attribute(tag, "Extension"));
        if (child.local_name == "Override") {
            std::string part = decoded_attribute(tag, "PartName");
            // PartName is absolute ("/xl/...") while the edit names parts without the slash, so
            // the slash is stripped before comparing.
            if (!part.empty() && part.front() == '/') part.erase(0, 1);
            if (named(edit.dropped, part) || named(replaced, part)) continue;
        }
        out.append(element);
    }
    // The trailing text goes before the new entries, so they land just before the end of <Types>.
    out.append(xml.substr(at, root.content_end - at));
    for (const auto& [extension, type] : edit.defaults) {
        if (named(extensions, extension)) continue;
        // Recording each added extension also skips later duplicates within edit.defaults.
        extensions.push_back(extension);
        out.append("<Default");
        append_attribute(out, "Extension", extension);
        append_attribute(out, "ContentType", type);
        out.append("/>");
    }
    for (const auto& [part, type] : edit.overrides) {
        out.append("<Override");
        append_attribute(out, "PartName", "/" + part);
        append_attribute(out, "ContentType", type);
        out.append("/>");
    }
    if (root.root_empty) out.append("</Types>");
    else out.append(xml.substr(root.content_end));
    return out;
}

Result<std::string> edit_workbook_part(std::string_view xml, const WorkbookEdit& edit) {
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    const XmlRootSplit& root = split.value();
    // Keeps the root's prefix, e.g. "x:" for <x:workbook> or empty when there is none, so new
    // elements match the existing ones.
    if (local_name_of(root.root_qualified_name) != "workbook") return edit_error("xl/workbook.xml", "it is not a workbook");
    const std::string_view root_name = root.root_qualified_name;
    const std::string prefix(root_name.substr(0, root_name.size() - local_name_of(root_name).size()));
    std::string start(root.root_start_tag);
    if (root.root_empty) start.replace(start.size() - 2, 2, ">");
    std::string r_prefix;
    // New <sheet> elements need an id attribute in the office relationships namespace. A prefix
    // already bound to it is reused; otherwise 'r' is declared on the root, unless 'r' is bound to
    // something else.
    if (const std::optional<std::string_view> bound = prefix_bound_to(start, kOfficeRelationships)) {
        r_prefix = std::string(*bound);
    } else {
        if (attribute_in_tag(start, "xmlns:r")) return edit_error("xl/workbook.xml", "the prefix 'r' is bound elsewhere");
        start.insert(start.size() - 1, " xmlns:r=\"" + std::string(kOfficeRelationships) + "\"");
        r_prefix = "r";
    }

    // Builds the whole <sheets> element from edit.sheets. Listed originals are copied with their
    // name and state set, and new items are written fresh. Original sheets not listed are left
    // out, so order and membership come only from the edit.
    auto sheets_xml = [&](const XmlChild* original) -> Result<std::string> {
        std::vector<XmlChild> items;
        std::string_view content;
        std::string out;
        if (original) {
            const std::string_view element = xml.substr(original->begin, original->end - original->begin);
            const std::size_t open_end = element.find('>');
            out = std::string(element.substr(0, open_end + 1));
            if (out.ends_with("/>")) out.replace(out.size() - 2, 2, ">");
            else content = element.substr(open_end + 1, element.rfind("</") - open_end - 1);
            Result<std::vector<XmlChild>> children = split_content(content);
            if (!children) return children.error();
            // Only <sheet> children are kept, so WorkbookSheetItem::original counts sheet elements
            // alone.
            std::erase_if(children.value(), [](const XmlChild& c) { return c.local_name != "sheet"; });
            items = std::move(children.value());
        } else {
            out = "<" + prefix + "sheets>";
        }
        for (const WorkbookSheetItem& item : *edit.sheets) {
            if (item.original) {
                if (*item.original >= items.size()) return edit_error("xl/workbook.xml", "its sheet list changed");
                const XmlChild& c = items[*item.original];
                std::string element(content.substr(c.begin, c.end - c.begin));
                std::string tag = start_tag_of(element);
                const std::string rest = element.substr(tag.size());
                const bool empty = tag.ends_with("/>");
                // with_attribute is given the escaped name, while append_attribute for new sheets
                // below is given it raw.
                if (item.name) tag = with_attribute(tag, "name", escaped(*item.name));
                if (item.state) {
                    // "visible" is expressed by leaving the attribute out.
                    if (*item.state == "visible") {
                        if (const std::optional<std::string_view> old = attribute_in_tag(tag, "state")) {
                            // Remove ` state="..."`.
                            const std::size_t value_at = static_cast<std::size_t>(old->data() - tag.data());
                            // Searches backwards from the value for the attribute name, then also
                            // removes the whitespace before it and everything through the closing
                            // quote. For example, `<sheet name="A" state="hidden"/>` becomes
                            // `<sheet name="A"/>`.
                            const std::size_t name_at = tag.rfind("state", value_at);
                            std::size_t begin = name_at;
                            while (begin > 0 && (tag[begin - 1] == ' ' || tag[begin - 1] == '\t' || tag[begin - 1] == '\n' ||
                                                 tag[begin - 1] == '\r'))
                                --begin;
                            tag.erase(begin, value_at + old->size() + 1 - begin);
                        }
                    } else {
                        tag = with_attribute(tag, "state", *item.state);
                    }
                }
                // An originally self-closing element stays self-closing if the edited tag ends in
                // '>'.
                if (empty && !tag.ends_with("/>")) tag.insert(tag.size() - 1, "/");
                out.append(tag).append(rest);
            } else {
                out.append("<" + prefix + "sheet");
                append_attribute(out, "name", *item.name);
                out.append(" sheetId=\"" + std::to_string(item.sheet_id) + "\"");
                if (item.state && *item.state != "visible") append_attribute(out, "state", *item.state);
                append_attribute(out, r_prefix + ":id", item.relationship_id);
                out.append("/>");
            }
        }
        out.append("</" + prefix + "sheets>");
        return out;
    };
    auto calc_xml = [&](const XmlChild* original) {
        // When the part has no calcPr, a new empty one is written that only sets full
        // recalculation on load.
        if (!original) return "<" + prefix + "calcPr fullCalcOnLoad=\"1\"/>";
        const std::string_view element = xml.substr(original->begin, original->end - original->begin);
        const std::string tag = start_tag_of(element);
        std::string edited = with_attribute(tag, "fullCalcOnLoad", "1");
        if (tag.ends_with("/>")) edited.insert(edited.size() - 1, "/");
        return edited + std::string(element.substr(tag.size()));
    };
    auto names_xml = [&]() {
        // Called only when defined_names is set. An empty string removes the element instead of
        // writing an empty one.
        if (edit.defined_names->empty()) return std::string();
        return "<" + prefix + "definedNames>" + *edit.defined_names + "</" + prefix + "definedNames>";
    };

    const int sheets_rank = workbook_rank("sheets"), names_rank = workbook_rank("definedNames"),
              calc_rank = workbook_rank("calcPr");
    // Anything the edit leaves alone counts as done from the start, so only requested elements are
    // written or inserted.
    bool sheets_done = !edit.sheets, names_done = !edit.defined_names, calc_done = !edit.full_calculation_on_load;
    // Copies the prolog, then writes the root start tag with any added xmlns:r.
    std::string out(xml.substr(0, root.root_start_tag.data() - xml.data()));
    out.append(start);
    // Elements the edit adds where the part lacks them, before the first that follows them.
    auto insert_missing = [&](int before_rank) -> Result<std::monostate> {
        // Example: a part with bookViews (rank 4) and then calcPr (rank 9) but no sheets gets the
        // new <sheets> (rank 5) just before calcPr.
        if (!sheets_done && sheets_rank < before_rank) {
            Result<std::string> sheets = sheets_xml(nullptr);
            if (!sheets) return sheets.error();
            out.append(sheets.value());
            sheets_done = true;
        }
        if (!names_done && names_rank < before_rank) {
            out.append(names_xml());
            names_done = true;
        }
        if (!calc_done && calc_rank < before_rank) {
            out.append(calc_xml(nullptr));
            calc_done = true;
        }
        return std::monostate{};
    };
    std::size_t at = root.content_begin;
    for (const XmlChild& child : root.children) {
        // Unknown children rank -1 and never flush pending elements, so pending elements go after
        // them.
        const int rank = workbook_rank(child.local_name);
        // The text before a child is written first, so inserted elements sit between that
        // whitespace and the child.
        out.append(xml.substr(at, child.begin - at));
        at = child.end;
        if (rank >= 0) {
            Result<std::monostate> inserted = insert_missing(rank);
            if (!inserted) return inserted.error();
        }
        // A repeated element of the same kind finds its flag already set and is copied unchanged.
        if (rank == sheets_rank && !sheets_done) {
            Result<std::string> sheets = sheets_xml(&child);
            if (!sheets) return sheets.error();
            out.append(sheets.value());
            sheets_done = true;
        } else if (rank == names_rank && !names_done) {
            out.append(names_xml());
            names_done = true;
        } else if (rank == calc_rank && !calc_done) {
            out.append(calc_xml(&child));
            calc_done = true;
        } else {
            out.append(xml.substr(child.begin, child.end - child.begin));
        }
    }
    // Flushes anything still pending after the last child, using a rank above every known one.
    Result<std::monostate> inserted = insert_missing(static_cast<int>(kWorkbookOrder.size()));
    if (!inserted) return inserted.error();
    out.append(xml.substr(at, root.content_end - at));
    // A self-closing root was opened above, so its end tag is written here with the original
    // qualified name.
    if (root.root_empty) out.append("</" + std::string(root_name) + ">");
    else out.append(xml.substr(root.content_end));
    return out;
}

}  // namespace tabulon::xlsx
