/*
 * Locates and reads the structural parts of a zip package. The package relationships point at the
 * workbook part, and the workbook's own relationships give the shared strings, styles, theme and
 * sheet parts. A streaming scan of the workbook part then collects the date system, the sheets in
 * order and the defined names. resolve_target turns relationship targets into package paths
 * against the source part's folder. Each structural part is inflated under a 64 MiB cap, and a
 * scan failure or malformed entity reference ends the read with an error naming the part.
 */
#include "xlsx/parts/workbook_reader.hpp"

#include <charconv>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "xlsx/container/part_inflater.hpp"
#include "xlsx/xml/xml_scanner.hpp"
#include "xlsx/xml/xml_tree.hpp"

namespace tabulon::xlsx {

namespace {

// Structural parts are small; a larger one is hostile.
constexpr std::uint64_t kMaxStructurePart = 64u << 20;

// Builds the FileInvalid error for a structural part that the zip does not contain.
Error missing(std::string_view part) {
    return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: the part '" + std::string(part) + "' is missing"};
}

bool ends_with(std::string_view text, std::string_view suffix) noexcept { return text.ends_with(suffix); }

// Inflates one structural entry with kMaxStructurePart as its byte limit.
Result<PartBytes> load(const ZipReader& zip, const ZipEntry& entry) {
    InflateLimits limits;
    limits.max_part_bytes = kMaxStructurePart;
    return inflate_part(zip, entry, limits);
}

// Returns the decoded attribute, or an empty string when it is absent. A bad entity reference
// clears ok but still returns, so a caller can read several attributes and test ok once. ok is
// never set back to true here.
std::string decoded_attribute(const XmlScanner& scanner, std::string_view name, bool& ok) {
    std::string_view raw;
    std::string out;
    if (scanner.attribute(name, raw) && !decode_xml_text(raw, out, true)) ok = false;
    return out;
}

}  // namespace

// Scans the rels part token by token and keeps every Relationship start element, matched by local
// name only. A rels part missing from the zip gives an empty list, not an error.
Result<std::vector<Relationship>> read_relationships(const ZipReader& zip, const std::string& rels_part) {
    std::vector<Relationship> relationships;
    const ZipEntry* entry = zip.find(rels_part);
    if (!entry) return relationships;
    Result<PartBytes> bytes = load(zip, *entry);
    if (!bytes) return bytes.error();
    XmlScanner scanner(bytes.value().view());
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::Finished) break;
        if (token == XmlScanner::Token::Failed) return xml_error(rels_part, scanner);
        if (token != XmlScanner::Token::Start || scanner.local_name() != "Relationship") continue;
        bool ok = true;
        Relationship r;
        r.id = decoded_attribute(scanner, "Id", ok);
        r.type = decoded_attribute(scanner, "Type", ok);
        r.target = decoded_attribute(scanner, "Target", ok);
        // Only the exact value "External" marks a target external; any other value, or no
        // TargetMode, means internal.
        r.external = decoded_attribute(scanner, "TargetMode", ok) == "External";
        // Tested once after all four attributes, because decoded_attribute only clears the flag.
        if (!ok) return part_error(rels_part, "holds a malformed entity reference");
        relationships.push_back(std::move(r));
    }
    return relationships;
}

// Splits at the last slash: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a part with
// no slash such as "a.xml" gives "_rels/a.xml.rels".
std::string rels_part_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

// A target starting with '/' is package-absolute and loses that slash. Any other target is
// appended to the source part's folder, so source "xl/workbook.xml" with target
// "worksheets/sheet1.xml" joins to "xl/worksheets/sheet1.xml".
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string joined;
    if (!target.empty() && target[0] == '/') {
        joined.assign(target.substr(1));
    } else {
        const std::size_t slash = source_part.rfind('/');
        if (slash != std::string_view::npos) joined.assign(source_part.substr(0, slash + 1));
        joined.append(target);
    }
    // Normalise "." and ".." segments.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty segments from doubled or trailing slashes vanish, as does ".". A ".." drops the
        // previous segment and is ignored at the root, so "xl/../../a.xml" resolves to "a.xml" and
        // cannot climb above the package root.
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    // The result is joined with single slashes and has no leading slash.
    std::string out;
    for (const std::string_view segment : segments) {
        if (!out.empty()) out.push_back('/');
        out.append(segment);
    }
    return out;
}

// Order matters: the workbook part must be known before its rels part can be named, and the id map
// must be built before sheets are scanned.
Result<WorkbookInfo> read_workbook(const ZipReader& zip) {
    WorkbookInfo info;
    Result<std::vector<Relationship>> package = read_relationships(zip, "_rels/.rels");
    if (!package) return package.error();
    for (const Relationship& r : package.value())
        if (!r.external && ends_with(r.type, "/officeDocument")) info.workbook_part = resolve_target("", r.target);
    // Falls back to the conventional path when the package relationships name no workbook part.
    if (info.workbook_part.empty()) info.workbook_part = "xl/workbook.xml";
    // A .bin workbook part is refused as .xlsb before any parse. So is a missing XML workbook part
    // when xl/workbook.bin is present.
    if (info.workbook_part.ends_with(".bin") || (!zip.find(info.workbook_part) && zip.find("xl/workbook.bin")))
        return Error{ErrorCode::FileInvalid, "not a valid .xlsx file: the file is a binary workbook (.xlsb), which is not supported"};
    const ZipEntry* workbook = zip.find(info.workbook_part);
    if (!workbook) return missing(info.workbook_part);

    Result<std::vector<Relationship>> relationships = read_relationships(zip, rels_part_of(info.workbook_part));
    if (!relationships) return relationships.error();
    for (const Relationship& r : relationships.value()) {
        if (r.external) continue;
        // A later relationship of the same type overwrites an earlier one, and a part type with no
        // relationship stays empty.
        if (ends_with(r.type, "/sharedStrings")) info.shared_strings_part = resolve_target(info.workbook_part, r.target);
        else if (ends_with(r.type, "/styles")) info.styles_part = resolve_target(info.workbook_part, r.target);
        else if (ends_with(r.type, "/theme")) info.theme_part = resolve_target(info.workbook_part, r.target);
    }

    // Sheets find their relationship by id: a lookup, not a walk over all of them.
    boost::unordered_flat_map<std::string_view, const Relationship*> by_id;
    // try_emplace keeps the first relationship for a duplicated Id. The map holds views into
    // relationships.value(), which stays alive and unchanged for the whole scan.
    for (const Relationship& r : relationships.value())
        if (!r.external) by_id.try_emplace(r.id, &r);

    Result<PartBytes> bytes = load(zip, *workbook);
    if (!bytes) return bytes.error();
    XmlScanner scanner(bytes.value().view());
    NamespaceScope namespaces;
    const std::string& part = info.workbook_part;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::Finished) break;
        if (token == XmlScanner::Token::Failed) return xml_error(part, scanner);
        // End tokens pop the namespace scope before the Start filter, so declarations made on an
        // element stop applying once it closes.
        if (token == XmlScanner::Token::End) namespaces.on_end(scanner);
        if (token != XmlScanner::Token::Start) continue;
        // Pushed before the name filter, so declarations on every start element are tracked, not
        // only on the elements read.
        namespaces.on_start(scanner);
        const std::string_view name = scanner.local_name();
        if (name != "workbookPr" && name != "sheet" && name != "definedNames") continue;
        // Extensions reuse these local names (a later version's workbookPr has no date
        // system): only the main namespace's elements count, or elements of none.
        const std::string_view uri = namespaces.element_namespace(scanner);
        if (!uri.empty() && !is_main_namespace(uri)) continue;
        bool ok = true;
        if (name == "workbookPr") {
            const std::string flag = decoded_attribute(scanner, "date1904", ok);
            // Only "1" or "true" selects the 1904 date system; absence or any other value leaves
            // it false, and a later workbookPr overrides an earlier one.
            info.date1904 = flag == "1" || flag == "true";
        } else if (name == "sheet") {
            SheetEntry sheet;
            sheet.name = decoded_attribute(scanner, "name", ok);
            sheet.state = decoded_attribute(scanner, "state", ok);
            // A missing state is stored as visible.
            if (sheet.state.empty()) sheet.state = "visible";
            const std::string id = decoded_attribute(scanner, "id", ok);
            const std::string sheet_id = decoded_attribute(scanner, "sheetId", ok);
            if (!ok) return part_error(part, "holds a malformed entity reference");
            const auto [id_end, id_error] = std::from_chars(sheet_id.data(), sheet_id.data() + sheet_id.size(), sheet.sheet_id);
            // sheetId must be wholly numeric and fit in uint32: "3" gives 3, while "3x", "" or an
            // out-of-range number give 0.
            if (id_error != std::errc{} || id_end != sheet_id.data() + sheet_id.size()) sheet.sheet_id = 0;
            // This check comes before the stub test, so even a stub sheet with a name that is not
            // valid UTF-8 fails the whole read.
            if (!valid_utf8(sheet.name)) return part_error(part, "holds a sheet name that is not valid UTF-8");
            if (id.empty()) continue;  // a stub (macro or dialog sheet) without a part
            const auto found = by_id.find(std::string_view(id));
            // An id that matches no internal relationship is an error rather than a skip, because
            // the sheet's part cannot be located.
            if (found == by_id.end())
                return part_error(part, "names a sheet ('" + sheet.name + "') without a relationship to its part");
            sheet.part = resolve_target(part, found->second->target);
            // Sheets whose relationship type is not a worksheet, such as chart sheets, are still
            // listed, with worksheet left false.
            sheet.worksheet = ends_with(found->second->type, "/worksheet");
            sheet.relationship_id = id;
            info.sheets.push_back(std::move(sheet));
        } else {
            // The whole definedNames subtree is read in one go, and each child's text becomes
            // refers_to as it stands.
            Result<std::unique_ptr<XmlNode>> names = read_xml_tree(scanner, part);
            if (!names) return names.error();
            namespaces.on_end(scanner);  // the tree read through the element's end
            for (const auto& node : names.value()->children) {
                if (node->name != "definedName") continue;
                DefinedNameEntry entry;
                entry.name = std::string(node->attribute("name"));
                entry.refers_to = node->text;
                entry.hidden = xml_flag(node->attribute("hidden"), false);
                // The scope is kept as the position the file gives; it is not checked against the
                // number of sheets here.
                if (node->has_attribute("localSheetId")) {
                    const std::string_view id = node->attribute("localSheetId");
                    std::size_t position = 0;
                    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), position);
                    if (ec != std::errc{} || end != id.data() + id.size()) continue;  // a scope that is no sheet
                    entry.sheet = position;
                }
                // Names with an empty name attribute are dropped.
                if (!entry.name.empty()) info.defined_names.push_back(std::move(entry));
            }
        }
        // By this point only the workbookPr branch can still have left ok false.
        if (!ok) return part_error(part, "holds a malformed entity reference");
    }
    return info;
}

}  // namespace tabulon::xlsx
