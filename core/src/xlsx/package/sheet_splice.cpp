/*
 * Rebuilds a worksheet part around elements the model writes while keeping the rest of the
 * original. prepare_sheet_splice reads the original once and fixes the root tags. It sorts each
 * child that is not regenerated, other than sheetData, into elements before or after the cells.
 * splice_head and splice_tail keep only the regenerated elements of the generated text and merge
 * them with the kept ones by rank. The head ends with an open <sheetData> and the tail begins by
 * closing it, so the rows go between the two.
 */
#include "xlsx/package/sheet_splice.hpp"

#include <algorithm>
#include <array>

#include "xlsx/package/xml_children.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Child order of <worksheet>, where the index is the rank; extLst ranks after every entry.
constexpr std::array<std::string_view, 38> kWorksheetOrder = {
    "sheetPr",          "dimension",       "sheetViews",     "sheetFormatPr",   "cols",
    "sheetData",        "sheetCalcPr",     "sheetProtection", "protectedRanges", "scenarios",
    "autoFilter",       "sortState",       "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr",       "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
    "pageMargins",      "pageSetup",       "headerFooter",    "rowBreaks",       "colBreaks",
    "customProperties", "cellWatches",     "ignoredErrors",   "smartTags",       "drawing",
    "legacyDrawing",    "legacyDrawingHF", "drawingHF",       "picture",         "oleObjects",
    "controls",         "webPublishItems", "tableParts",
};
constexpr int kExtensionListRank = static_cast<int>(kWorksheetOrder.size());
// Index of "sheetData" in kWorksheetOrder; it splits elements into those before and after the
// cells.
const int kCellsRank = 5;

Error splice_error(std::string_view what) {
    return Error{ErrorCode::ContentInvalid, "The worksheet cannot be regenerated: " + std::string(what)};
}

bool regenerated_name(const SheetSplice& splice, std::string_view local) {
    return std::find(splice.regenerated.begin(), splice.regenerated.end(), local) != splice.regenerated.end();
}

struct Placed {
    int rank;
    int side;  // 0 generated, 1 kept: a kept unknown element follows the element it followed
    std::size_t order;
    std::string_view bytes;
};

// Orders by rank, then generated before kept, then insertion order. For example, kept sheetPr (0),
// generated sheetViews (2) and a kept unknown element carried at rank 2 come out as sheetPr,
// sheetViews, unknown.
void append_merged(std::vector<Placed>& placed, std::string& out) {
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.side != b.side) return a.side < b.side;
        return a.order < b.order;
    });
    for (const Placed& p : placed) out.append(p.bytes);
}

}  // namespace

int worksheet_child_rank(std::string_view local_name) noexcept {
    for (std::size_t i = 0; i < kWorksheetOrder.size(); ++i)
        if (kWorksheetOrder[i] == local_name) return static_cast<int>(i);
    if (local_name == "extLst") return kExtensionListRank;
    return -1;
}

Result<SheetSplice> prepare_sheet_splice(std::string_view original, std::vector<std::string> regenerated) {
    Result<XmlRootSplit> split = split_root(original, "sheetData");
    if (!split) return split.error();
    const XmlRootSplit& root = split.value();
    if (local_name_of(root.root_qualified_name) != "worksheet") return splice_error("the part is not a worksheet");
    SheetSplice splice;
    splice.regenerated = std::move(regenerated);
    // The generated elements are unprefixed and use "r:" for relationship ids.
    std::string start(root.root_start_tag);
    if (root.root_empty) start.replace(start.size() - 2, 2, ">");
    // A root that binds either name to another namespace is rejected, because generated elements
    // rely on these bindings. Missing bindings are added to the start tag.
    const std::optional<std::string_view> default_namespace = attribute_in_tag(start, "xmlns");
    const std::optional<std::string_view> r_namespace = attribute_in_tag(start, "xmlns:r");
    if (default_namespace && *default_namespace != kMainNamespace)
        return splice_error("its root element binds the default namespace elsewhere");
    if (r_namespace && *r_namespace != kRelationshipNamespace)
        return splice_error("its root element binds the prefix 'r' elsewhere");
    std::string added;
    if (!default_namespace) added.append(" xmlns=\"").append(kMainNamespace).append("\"");
    if (!r_namespace) added.append(" xmlns:r=\"").append(kRelationshipNamespace).append("\"");
    start.insert(start.size() - 1, added);
    splice.root_start_tag = std::move(start);
    splice.root_end_tag = "</" + std::string(root.root_qualified_name) + ">";

    // Holds the rank of the last known child. An unknown element inherits it (or -1 if none came
    // before), so it stays after that element.
    int rank = -1;
    for (const XmlChild& child : root.children) {
        const int known = worksheet_child_rank(child.local_name);
        if (known >= 0) rank = known;
        // Known elements being regenerated are dropped because the model writes them; unknown
        // names are always kept.
        if (known >= 0 && regenerated_name(splice, child.local_name)) continue;
        if (known == kCellsRank) continue;  // the cells always come from the model
        // An unknown element right after sheetData carries rank 5 and so goes after the cells.
        KeptElement kept{rank, child.local_name, original.substr(child.begin, child.end - child.begin)};
        (rank < kCellsRank ? splice.before_cells : splice.after_cells).push_back(kept);
    }
    return splice;
}

Result<std::string> splice_head(const SheetSplice& splice, std::string_view generated_head) {
    // The head is closed artificially so it parses as a whole worksheet; its own root start tag is
    // replaced by the original's.
    std::string whole(generated_head);
    whole.append("</sheetData></worksheet>");
    Result<XmlRootSplit> split = split_root(whole);
    if (!split) return split.error();
    std::vector<Placed> placed;
    for (const XmlChild& child : split.value().children) {
        const int rank = worksheet_child_rank(child.local_name);
        // Anything in the generated text that is not a regenerated element before the cells is
        // ignored.
        if (rank >= kCellsRank || !regenerated_name(splice, child.local_name)) continue;
        placed.push_back(Placed{rank, 0, placed.size(), std::string_view(whole).substr(child.begin, child.end - child.begin)});
    }
    for (const KeptElement& kept : splice.before_cells) placed.push_back(Placed{kept.rank, 1, placed.size(), kept.bytes});
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    out.append(splice.root_start_tag);
    append_merged(placed, out);
    out.append("<sheetData>");
    return out;
}

Result<std::string> splice_tail(const SheetSplice& splice, std::string_view generated_tail) {
    // The tail is parsed under artificial worksheet and sheetData start tags, so it has to close
    // both.
    std::string whole = "<worksheet><sheetData>";
    whole.append(generated_tail);
    Result<XmlRootSplit> split = split_root(whole);
    if (!split) return split.error();
    std::vector<Placed> placed;
    for (const XmlChild& child : split.value().children) {
        const int rank = worksheet_child_rank(child.local_name);
        if (rank <= kCellsRank || !regenerated_name(splice, child.local_name)) continue;
        placed.push_back(Placed{rank, 0, placed.size(), std::string_view(whole).substr(child.begin, child.end - child.begin)});
    }
    for (const KeptElement& kept : splice.after_cells) placed.push_back(Placed{kept.rank, 1, placed.size(), kept.bytes});
    std::string out = "</sheetData>";
    append_merged(placed, out);
    out.append(splice.root_end_tag);
    return out;
}

// Matches the id only as a whole quoted value in either quote style, so "rId1" does not match
// inside "rId10". It does not check which attribute holds the value.
bool mentions_relationship(std::string_view xml, std::string_view id) {
    for (const char quote : {'"', '\''}) {
        std::string needle(1, quote);
        needle.append(id).push_back(quote);
        if (xml.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace tabulon::xlsx
