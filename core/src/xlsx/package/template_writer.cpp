/*
 * Writes an opened package back with the book's changes, reusing stored parts wherever it can.
 * `KeptWriter::run` first reserves every existing part name and the highest image, drawing, table
 * and shape-block numbers. It then plans the sheets and decides which are new or changed, and
 * builds the style table. Only the regenerated sheets are written; in them, elements whose objects
 * are unchanged keep the original bytes through the sheet splice. Next come the workbook and its
 * relationships, then the styles part gets its appended formats. Then `drop_unreachable` removes
 * parts that nothing reaches any more. `assemble` puts out the content types, each stored entry
 * copied or replaced, and the new parts. These steps share the name sets, replacement map and
 * dropped set, so they must run in that order.
 */
#include "xlsx/package/template_writer.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "parallel/pool.hpp"
#include "text/case_folding.hpp"
#include "xlsx/container/part_inflater.hpp"
#include "xlsx/package/kept_package.hpp"
#include "xlsx/package/package_parts_editor.hpp"
#include "xlsx/package/sheet_splice.hpp"
#include "xlsx/package/styles_appender.hpp"
#include "xlsx/package/xml_children.hpp"
#include "xlsx/parts/comments_part_reader.hpp"
#include "xlsx/parts/comments_part_writer.hpp"
#include "xlsx/parts/defined_names_writer.hpp"
#include "xlsx/parts/linked_objects_reader.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_objects_writer.hpp"
#include "xlsx/parts/sheet_part_reader.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kWorksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kCommentsType = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr std::string_view kVmlType = "application/vnd.openxmlformats-officedocument.vmlDrawing";

// Lowers only ASCII letters. Part names are compared in this lower-case form in `used_names_`,
// `replacements_` and `dropped_`.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Compares the last segment of the relationship type. A type ending ".../drawing" matches
// "drawing", but one ending "vmlDrawing" does not.
bool type_is(const RelationshipElement& r, std::string_view last) {
    const std::size_t slash = r.type.rfind('/');
    return slash != std::string::npos && std::string_view(r.type).substr(slash + 1) == last;
}

// Reads the number between a prefix and the start of a suffix. ("xl/media/image12.png",
// "xl/media/image", ".") gives 12. Any other shape, or a missing number, gives 0, which the
// maximums below treat as no match. An empty suffix accepts anything after the digits, so "rId7"
// gives 7.
std::uint32_t number_after(std::string_view text, std::string_view prefix, std::string_view suffix_start) {
    if (!text.starts_with(prefix)) return 0;
    text.remove_prefix(prefix.size());
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || !std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)).starts_with(suffix_start))
        return 0;
    return n;
}

Error loss_error(const std::string& sheet, const std::string& part, std::string_view why) {
    return Error{ErrorCode::ContentInvalid, "Sheet '" + sheet + "': the part '" + part + "' cannot be kept consistent: " +
                                                std::string(why) + " (on_loss='keep' writes it unchanged)"};
}

// What the model's objects of one kind are, in order, for comparing with the file's.
bool same_objects(const SheetObjects& a, const SheetObjects& b, ObjectKind kind) {
    // Objects of the kind are compared pairwise in list order, by area and options only. A
    // reordering therefore counts as a change.
    std::vector<const ReportObject*> x, y;
    for (const ReportObject& o : a.objects)
        if (o.kind == kind) x.push_back(&o);
    for (const ReportObject& o : b.objects)
        if (o.kind == kind) y.push_back(&o);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i]->area == y[i]->area) || !(x[i]->options == y[i]->options)) return false;
    return true;
}

// Comments are sorted by row, column, text and author, so their order in the model does not matter
// to `same_comments`.
std::vector<CommentData> sorted_comments(const SheetContent& sheet) {
    std::vector<CommentData> out;
    for (const CommentRef& c : sheet.comments()) out.push_back(c->snapshot());
    std::sort(out.begin(), out.end(), [](const CommentData& a, const CommentData& b) {
        return std::tie(a.row, a.column, a.text, a.author) < std::tie(b.row, b.column, b.text, b.author);
    });
    return out;
}

bool same_comments(const SheetContent& a, const SheetContent& b) {
    const std::vector<CommentData> x = sorted_comments(a), y = sorted_comments(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].row != y[i].row || x[i].column != y[i].column || x[i].text != y[i].text || x[i].author != y[i].author)
            return false;
    return true;
}

// Columns are compared in order by number, width and hidden state. Any column of the first sheet
// marked fitted makes the lists differ, so its `cols` element is regenerated.
bool same_columns(const SheetContent& a, const SheetContent& b) {
    const std::vector<ColumnDimension> x = a.column_dimensions(), y = b.column_dimensions();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i].col_num != y[i].col_num || x[i].width != y[i].width || x[i].hidden != y[i].hidden || x[i].fitted) return false;
    return true;
}

// Both lists are sorted by their corners before comparing, so the same merges in another order
// count as equal.
bool same_merges(const SheetContent& a, const SheetContent& b) {
    auto key = [](const MergeRange& m) { return std::tie(m.start_row, m.start_col, m.end_row, m.end_col); };
    std::vector<MergeRange> x = a.merge_ranges(), y = b.merge_ranges();
    auto less = [&](const MergeRange& p, const MergeRange& q) { return key(p) < key(q); };
    std::sort(x.begin(), x.end(), less);
    std::sort(y.begin(), y.end(), less);
    return x == y;
}

// Whether a drawing part holds anything but pictures (charts, shapes, groups, ...).
Result<bool> drawing_has_other_objects(std::string_view xml) {
    // Looks at each anchor under the root. A self-closing anchor holds nothing. Any part of an
    // anchor other than its position markers, client data and `pic` means a chart, shape or group.
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    for (const XmlChild& anchor : split.value().children) {
        const std::string_view element = xml.substr(anchor.begin, anchor.end - anchor.begin);
        const std::size_t open_end = start_tag_close(element);
        if (element[open_end - 1] == '/') continue;
        Result<std::vector<XmlChild>> parts =
            split_content(element.substr(open_end + 1, element.rfind("</") - open_end - 1));
        if (!parts) return parts.error();
        for (const XmlChild& p : parts.value()) {
            const std::string_view n = p.local_name;
            if (n != "from" && n != "to" && n != "pos" && n != "ext" && n != "clientData" && n != "pic") return true;
        }
    }
    return false;
}

// The furthest row and column (1-based) each anchor of a drawing reaches, for its
// anchors that hold something other than a picture.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> non_picture_reach(std::string_view xml) {
    // Row and column marker texts are 0-based, so one is added. A `from` at row 2 and a `to` at
    // row 4 reach row 5. Text that fails to parse counts as 0 and so reaches 1.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    Result<XmlRootSplit> split = split_root(xml);
    if (!split) return split.error();
    auto inner = [](std::string_view element) {
        const std::size_t open_end = start_tag_close(element);
        // A self-closing element yields an empty view, which splits into no parts.
        if (element[open_end - 1] == '/') return std::string_view();
        return element.substr(open_end + 1, element.rfind("</") - open_end - 1);
    };
    for (const XmlChild& anchor : split.value().children) {
        const std::string_view content = inner(xml.substr(anchor.begin, anchor.end - anchor.begin));
        Result<std::vector<XmlChild>> parts = split_content(content);
        if (!parts) return parts.error();
        bool other = false;
        std::uint32_t row = 0, col = 0;
        for (const XmlChild& p : parts.value()) {
            const std::string_view n = p.local_name;
            if (n == "from" || n == "to") {
                const std::string_view cell = inner(content.substr(p.begin, p.end - p.begin));
                Result<std::vector<XmlChild>> fields = split_content(cell);
                if (!fields) return fields.error();
                for (const XmlChild& f : fields.value()) {
                    if (f.local_name != "row" && f.local_name != "col") continue;
                    const std::string_view text = inner(cell.substr(f.begin, f.end - f.begin));
                    std::uint32_t v = 0;
                    std::from_chars(text.data(), text.data() + text.size(), v);
                    (f.local_name == "row" ? row : col) = std::max(f.local_name == "row" ? row : col, v + 1);
                }
            } else if (n != "pos" && n != "ext" && n != "clientData" && n != "pic") {
                other = true;
            }
        }
        // Anchors holding only a picture are left out, since pictures are regenerated from the
        // model.
        if (other) out.emplace_back(row, col);
    }
    return out;
}

// Whether a deleted band lies at or before a place reaching `row` and `column`.
bool band_before(const std::vector<DeletedBand>& bands, std::uint32_t row, std::uint32_t column) {
    for (const DeletedBand& band : bands)
        if (band.rows ? row >= band.first : column >= band.first) return true;
    return false;
}

// Whether a legacy drawing holds shapes other than comment notes (form controls, ...).
bool vml_has_other_shapes(std::string_view vml) {
    // Each quoted `ObjectType` value is compared by its first four characters. `ObjectType="Note"`
    // passes, while "Button" reads "Butt" and reports another shape. Unquoted values are passed
    // over.
    std::size_t at = 0;
    while ((at = vml.find("ObjectType=", at)) != std::string_view::npos) {
        at += 11;
        if (at < vml.size() && (vml[at] == '"' || vml[at] == '\'')) {
            const std::string_view value = vml.substr(at + 1, 4);
            if (value != "Note") return true;
        }
    }
    return false;
}

// Carries one write of a kept package. `run` calls the private steps in order; each adds to the
// shared name sets, replacement map, added parts and content-type edit that `assemble` finally
// reads.
class KeptWriter {
public:
    KeptWriter(const BookContent& book, const KeptPackage& package, std::shared_ptr<const KeptSource> owner,
               const StyleTable& given, OnLoss on_loss)
        : book_(book), package_(package), owner_(std::move(owner)), given_(given), on_loss_(on_loss) {}

    Result<std::vector<CompressedPart>> run();

private:
    // One per sheet of the book, in book order. `position` is empty for a sheet the opened file
    // did not have.
    struct SheetPlan {
        SheetRef sheet;
        std::string name;
        std::string state;
        std::optional<std::uint32_t> position;  // in the file's sheet list
        bool regenerate = false;                // changed or new
        std::vector<MergeRange> merges;
        std::string part;                       // the written part of a new sheet
    };

    // A part absent from the package is an empty optional rather than an error, so callers decide
    // whether absence matters. A part that fails to inflate is an error.
    Result<std::optional<PartBytes>> inflated(std::string_view name) const {
        const ZipEntry* entry = package_.zip().find(name);
        if (!entry) return std::optional<PartBytes>();
        Result<PartBytes> bytes = inflate_part(package_.zip(), *entry, package_.limits());
        if (!bytes) return bytes.error();
        return std::optional<PartBytes>(std::move(bytes).value());
    }
    // Takes the first number from 1 whose lower-cased name is free, and reserves it. If
    // "xl/comments1.xml" exists, the result is "xl/comments2.xml".
    std::string fresh_name(std::string_view prefix, std::string_view suffix) {
        for (std::uint32_t n = 1;; ++n) {
            std::string name = std::string(prefix) + std::to_string(n) + std::string(suffix);
            if (used_names_.insert(lower_ascii(name)).second) return name;
        }
    }
    // A name the package already holds is replaced in its stored place by `assemble`; any other
    // name is appended after the stored entries. A content-type override is recorded only when a
    // type is given.
    void add_part(CompressedPart part, std::string_view content_type) {
        used_names_.insert(lower_ascii(part.name));
        if (!content_type.empty()) types_.overrides.emplace_back(part.name, std::string(content_type));
        const std::string key = lower_ascii(part.name);
        if (package_.zip().find(part.name)) replacements_[key] = std::move(part);
        else added_.push_back(std::move(part));
    }
    // Only records a candidate. `drop_unreachable` later drops it, and only if nothing else still
    // reaches it.
    void drop_part(const std::string& name) { drop_candidates_.push_back(name); }

    Result<std::monostate> plan_sheets();
    Result<std::monostate> prepare_styles();
    Result<std::monostate> write_sheet(SheetPlan& plan, std::size_t index);
    Result<std::monostate> write_workbook();
    Result<std::monostate> drop_unreachable();
    Result<std::vector<CompressedPart>> assemble();

    const BookContent& book_;
    const KeptPackage& package_;
    std::shared_ptr<const KeptSource> owner_;
    const StyleTable& given_;
    OnLoss on_loss_;

    std::vector<SheetPlan> plans_;
    // Set by `prepare_styles`. `write_sheet` and `run` dereference it, so it must be built before
    // them.
    std::optional<StyleTable> styles_;
    BookObjectState object_state_;
    // Raised in `run` above every shape block found in the file's legacy drawings. Each sheet's
    // written comments then advance it, so blocks never repeat across sheets.
    std::size_t next_shape_block_ = 1;
    std::set<std::string> used_names_;  // lower-case
    std::map<std::string, CompressedPart> replacements_;  // by lower-case name
    std::vector<CompressedPart> added_;
    std::vector<std::string> drop_candidates_;
    std::set<std::string> dropped_;  // lower-case
    ContentTypeEdit types_;
    std::vector<std::pair<std::size_t, std::string>> new_sheet_relationships_;  // plan index, relationship id
    std::vector<std::string> image_extensions_;
    // The relationships parts written here, by lower-case name. `drop_unreachable` reads these
    // texts instead of the stored versions.
    std::map<std::string, std::string> written_rels_;  // relationships parts written, by lower-case name
    // True when any sheet is new or changed. It decides whether the calculation chain is dropped,
    // whether full calculation on load is asked for, and whether styles are appended.
    bool any_regenerated_ = false;
};

// Builds one plan per sheet of the book. It refuses unknown file positions, invalid names and
// names equal when case-folded, whether to another sheet or to a non-worksheet of the file. It
// also refuses two sheets claiming one file position and an empty book.
Result<std::monostate> KeptWriter::plan_sheets() {
    const WorkbookInfo& info = package_.workbook();
    std::vector<std::string> folded;
    for (const SheetRef& sheet : book_.sheets()) {
        SheetPlan plan;
        plan.sheet = sheet;
        Result<std::vector<MergeRange>> merges = sheet->read([&](const SheetContent& content) {
            plan.name = content.name();
            plan.state = content.sheet_state();
            plan.position = content.kept_position();
            // A sheet is regenerated when it is new or changed since opening. Otherwise its stored
            // part is copied untouched.
            plan.regenerate = !plan.position || content.changed_since_open();
            return check_merge_ranges(content.name(), content.merge_ranges());
        });
        // A kept position must index a worksheet entry of the opened file.
        if (plan.position && (*plan.position >= info.sheets.size() || !info.sheets[*plan.position].worksheet))
            return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': its place in the opened file is unknown"};
        if (const std::string problem = sheet_name_problem(plan.name); !problem.empty())
            return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': " + problem};
        // `folded[i]` belongs to `plans_[i]`, since both grow together, so a clash can name the
        // earlier sheet.
        std::string fold = case_folded(plan.name);
        for (std::size_t i = 0; i < folded.size(); ++i)
            if (folded[i] == fold)
                return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': the name is already used by sheet '" +
                                                            plans_[i].name + "' (names are compared ignoring case)"};
        // A merge problem is reported only after the sheet's place and name have passed their
        // checks.
        if (!merges) return merges.error();
        plan.merges = std::move(merges.value());
        folded.push_back(std::move(fold));
        any_regenerated_ = any_regenerated_ || plan.regenerate;
        plans_.push_back(std::move(plan));
    }
    // The file's chart sheets and other non-worksheets are kept in the listing beside them.
    for (const SheetEntry& kept : info.sheets) {
        if (kept.worksheet) continue;
        const std::string fold = case_folded(kept.name);
        for (std::size_t i = 0; i < folded.size(); ++i)
            if (folded[i] == fold)
                return Error{ErrorCode::ContentInvalid, "Sheet '" + plans_[i].name +
                                                            "': the name is already used by the opened file's sheet '" +
                                                            kept.name + "' (names are compared ignoring case)"};
    }
    // Two sheets of the book cannot both be the file's sheet at one position.
    std::vector<std::uint32_t> positions;
    // Sorting makes equal positions adjacent. For [2, 0, 2] the sorted [0, 2, 2] fails.
    for (const SheetPlan& p : plans_)
        if (p.position) positions.push_back(*p.position);
    std::sort(positions.begin(), positions.end());
    if (std::adjacent_find(positions.begin(), positions.end()) != positions.end())
        return Error{ErrorCode::ContentInvalid, "Two sheets of the book stand for one sheet of the opened file"};
    if (plans_.empty()) return Error{ErrorCode::ContentInvalid, "A book without sheets cannot be written: add a sheet first"};
    return std::monostate{};
}

// Collects the distinct style ids of date-time cells on regenerated sheets, in first-seen order.
// Any date-time cell without a style sets `unstyled_dates`. The style table is built from the
// given table, the file's formats and these.
Result<std::monostate> KeptWriter::prepare_styles() {
    // Date-time cells of the sheets written from the model, by style id: those whose
    // format shows no date get a date-time variant.
    std::vector<std::string> date_styles;
    bool unstyled_dates = false;
    for (const SheetPlan& plan : plans_) {
        if (!plan.regenerate) continue;
        plan.sheet->read([&](const SheetContent& content) {
            for (const CellRef& cell : content.ordered_cells())
                cell->read([&](const CellData& d) {
                    if (d.value.kind() != ValueKind::DateTime) return;
                    const std::optional<std::string_view> style = d.style();
                    if (!style) unstyled_dates = true;
                    else if (std::find(date_styles.begin(), date_styles.end(), *style) == date_styles.end())
                        date_styles.emplace_back(*style);
                });
        });
    }
    const CellFormats& formats = package_.formats();
    styles_.emplace(given_, FileFormats{&formats.formats, &formats.is_date, &formats.differential}, date_styles,
                    unstyled_dates);
    return std::monostate{};
}

Result<std::monostate> KeptWriter::write_sheet(SheetPlan& plan, std::size_t index) {
    const WorkbookInfo& info = package_.workbook();
    // Null for a new sheet. Every step that reads the original part is then skipped, and every
    // element is regenerated.
    const SheetEntry* original = plan.position ? &info.sheets[*plan.position] : nullptr;
    StyleTable& styles = *styles_;

    // The original part, its relationships, and what the model's objects were when read.
    std::optional<PartBytes> xml;
    std::optional<XmlRootSplit> split;
    std::optional<PartBytes> rels_bytes;
    std::vector<RelationshipElement> relationships;
    SnapshotRef layout;
    // For a kept sheet, the stored part and its relationships are read. A missing relationships
    // part means the sheet has no relationships.
    if (original) {
        Result<std::optional<PartBytes>> bytes = inflated(original->part);
        if (!bytes) return bytes.error();
        if (!bytes.value()) return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': the part '" + original->part +
                                                                        "' is missing from the opened file"};
        xml = std::move(*bytes.value());
        Result<XmlRootSplit> parsed = split_root(xml->view(), "sheetData");
        if (!parsed) return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': " + parsed.error().message};
        split = std::move(parsed.value());
        Result<std::optional<PartBytes>> rels = inflated(rels_part_of(original->part));
        if (!rels) return rels.error();
        if (rels.value()) {
            rels_bytes = std::move(*rels.value());
            Result<std::vector<RelationshipElement>> parsed_rels = parse_relationships(rels_bytes->view());
            if (!parsed_rels) return parsed_rels.error();
            relationships = std::move(parsed_rels.value());
        }
        // The part without its cells, read as a file's sheet is read.
        std::string bare(split->root_start_tag);
        if (split->root_empty) bare.replace(bare.size() - 2, 2, ">");
        for (const XmlChild& child : split->children)
            if (child.local_name != "sheetData") bare.append(xml->view().substr(child.begin, child.end - child.begin));
        bare.append("</").append(split->root_qualified_name).append(">");
        SheetTables tables;
        tables.formats = &package_.formats();
        tables.date1904 = info.date1904;
        SheetPartLinks links;
        Result<SnapshotRef> read = read_sheet_part(bare, original->part, plan.name, "visible", tables, &links);
        if (!read) return read.error();
        layout = std::move(read.value());
        // The parts the sheet links to are read into the layout's sheet, so its objects can be
        // compared with the model's.
        Result<std::monostate> linked = layout->sheet()->write([&](SheetContent& content) {
            return read_linked_objects(package_.zip(), package_.limits(), original->part, links, content);
        });
        if (!linked) return linked.error();
    }
    // Finds the first relationship whose id is an attribute value in the start tag of a child with
    // the given local name. It is null for a new sheet or when nothing matches.
    auto relationship_of = [&](std::string_view element_name) -> const RelationshipElement* {
        if (!split) return nullptr;
        for (const XmlChild& child : split->children) {
            if (child.local_name != element_name) continue;
            const std::string_view element = xml->view().substr(child.begin, child.end - child.begin);
            for (const RelationshipElement& r : relationships)
                if (mentions_relationship(element.substr(0, start_tag_close(element) + 1), r.id)) return &r;
        }
        return nullptr;
    };

    return plan.sheet->read([&](const SheetContent& content) -> Result<std::monostate> {
        // Which elements keep the original's bytes: those whose objects are as they were read.
        std::vector<std::string> regenerated = {"dimension", "sheetData"};
        bool keep_drawing = false, keep_tables = false, keep_links = false, keep_comments = false;
        if (layout) {
            const Result<std::monostate> compared = layout->sheet()->read([&](const SheetContent& was) -> Result<std::monostate> {
                const SheetObjects& now = content.objects();
                const SheetObjects& then = was.objects();
                // An element whose objects differ joins `regenerated`. One that is the same keeps
                // its original bytes in the splice.
                auto decide = [&](std::string_view element, bool same) {
                    if (!same) regenerated.emplace_back(element);
                };
                decide("sheetViews", now.freeze_panes == then.freeze_panes && now.split_panes == then.split_panes);
                decide("sheetFormatPr", content.default_height() == was.default_height() &&
                                            content.default_width() == was.default_width());
                decide("cols", same_columns(content, was));
                decide("autoFilter", now.autofilter == then.autofilter);
                decide("mergeCells", same_merges(content, was));
                decide("conditionalFormatting", same_objects(now, then, ObjectKind::ConditionalFormat));
                decide("dataValidations", same_objects(now, then, ObjectKind::DataValidation));
                // `keep_links` and `keep_tables` are remembered so that the generated hyperlink
                // and table relationships and parts can be skipped below.
                keep_links = same_objects(now, then, ObjectKind::Hyperlink);
                decide("hyperlinks", keep_links);
                keep_tables = same_objects(now, then, ObjectKind::Table);
                decide("tableParts", keep_tables);

                // Changed pictures regenerate the drawing, unless the drawing also holds charts or
                // shapes. In that case "raise" fails, and otherwise the stored drawing is kept and
                // the picture changes are not written.
                keep_drawing = same_objects(now, then, ObjectKind::Image);
                if (!keep_drawing) {
                    if (const RelationshipElement* r = relationship_of("drawing"); r && !r->external) {
                        const std::string part = resolve_target(original->part, r->target);
                        Result<std::optional<PartBytes>> drawing = inflated(part);
                        if (!drawing) return drawing.error();
                        if (drawing.value()) {
                            Result<bool> other = drawing_has_other_objects(drawing.value()->view());
                            if (!other) return other.error();
                            if (other.value()) {
                                if (on_loss_ == OnLoss::Raise)
                                    return loss_error(plan.name, part,
                                                      "it holds charts or shapes beside the pictures, and the pictures changed");
                                keep_drawing = true;
                            }
                        }
                    }
                }
                decide("drawing", keep_drawing);
                // What stays as it was but sits where rows or columns were deleted.
                const std::vector<DeletedBand>& bands = content.deleted_bands();
                if (!bands.empty()) {
                    if (const RelationshipElement* r = relationship_of("drawing"); keep_drawing && r && !r->external) {
                        const std::string part = resolve_target(original->part, r->target);
                        Result<std::optional<PartBytes>> drawing = inflated(part);
                        if (!drawing) return drawing.error();
                        if (drawing.value()) {
                            Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> reach =
                                non_picture_reach(drawing.value()->view());
                            if (!reach) return reach.error();
                            // In "raise" mode any such anchor fails. Otherwise the drawing is kept
                            // as it is.
                            for (const auto& [row, column] : reach.value())
                                if (band_before(bands, row, column) && on_loss_ == OnLoss::Raise)
                                    return loss_error(plan.name, part,
                                                      "a chart or shape is anchored where rows or columns were deleted");
                        }
                    }
                    // Pivot tables are checked only in "raise" mode. The `ref` is read from the
                    // tag around the first "location" text. For "A3:C20" the last row is 20 and
                    // the last column 3; a single-cell ref uses that cell. A ref that fails to
                    // parse is passed over.
                    for (const RelationshipElement& r : relationships) {
                        if (r.external || !type_is(r, "pivotTable") || on_loss_ != OnLoss::Raise) continue;
                        const std::string part = resolve_target(original->part, r.target);
                        Result<std::optional<PartBytes>> pivot = inflated(part);
                        if (!pivot) return pivot.error();
                        if (!pivot.value()) continue;
                        const std::string_view text = pivot.value()->view();
                        const std::size_t location = text.find("location");
                        if (location == std::string_view::npos) continue;
                        const std::size_t tag_end = text.find('>', location);
                        const std::optional<std::string_view> ref =
                            attribute_in_tag(text.substr(location - 1, tag_end - location + 2), "ref");
                        std::uint32_t row = 0, last_row = 0;
                        std::uint16_t column = 0, last_column = 0;
                        const std::string_view area = ref ? *ref : std::string_view();
                        const std::size_t colon = area.find(':');
                        if (!parse_cell_reference(area.substr(0, colon), row, column)) continue;
                        if (colon == std::string_view::npos || !parse_cell_reference(area.substr(colon + 1), last_row, last_column)) {
                            last_row = row;
                            last_column = column;
                        }
                        if (band_before(bands, last_row, last_column))
                            return loss_error(plan.name, part, "the pivot table lies where rows or columns were deleted");
                    }
                }

                // Changed comments regenerate the legacy drawing and comments part. If the legacy
                // drawing holds other shapes or the sheet has threaded comments, "raise" fails;
                // otherwise the stored comments are kept.
                keep_comments = same_comments(content, was);
                if (!keep_comments) {
                    std::string blocker;
                    if (const RelationshipElement* r = relationship_of("legacyDrawing"); r && !r->external) {
                        const std::string part = resolve_target(original->part, r->target);
                        Result<std::optional<PartBytes>> vml = inflated(part);
                        if (!vml) return vml.error();
                        if (vml.value() && vml_has_other_shapes(vml.value()->view())) blocker = part;
                    }
                    // The first blocker found is reported, the legacy drawing before any threaded
                    // comments.
                    for (const RelationshipElement& r : relationships)
                        if (blocker.empty() && !r.external && type_is(r, "threadedComment"))
                            blocker = resolve_target(original->part, r.target);
                    if (!blocker.empty()) {
                        if (on_loss_ == OnLoss::Raise)
                            return loss_error(plan.name, blocker,
                                              "the comments changed and the part holds more than the comments "
                                              "(form controls, or threaded comments)");
                        keep_comments = true;
                    }
                }
                decide("legacyDrawing", keep_comments);
                return std::monostate{};
            });
            if (!compared) return compared.error();
        } else {
            // A new sheet has no original, so all these elements come from the model.
            for (const char* name : {"sheetViews", "sheetFormatPr", "cols", "autoFilter", "mergeCells", "conditionalFormatting",
                                     "dataValidations", "hyperlinks", "drawing", "legacyDrawing", "tableParts", "pageMargins"})
                regenerated.emplace_back(name);
        }
        auto is_regenerated = [&](std::string_view name) {
            return std::find(regenerated.begin(), regenerated.end(), name) != regenerated.end();
        };

        // The original's relationships: kept when a kept element may use them, or when no
        // element uses them (but not those of the comments, when they are regenerated).
        std::vector<std::string> used_ids;
        std::vector<std::string_view> kept_relationships;
        std::uint32_t next_id = 1;
        for (const RelationshipElement& r : relationships) {
            bool in_kept = false, in_replaced = false;
            for (const XmlChild& child : split->children) {
                const std::string_view element = xml->view().substr(child.begin, child.end - child.begin);
                if (child.local_name == "sheetData") continue;
                // The whole element is searched, not only its start tag, so ids used in nested
                // elements count too.
                if (!mentions_relationship(element, r.id)) continue;
                (is_regenerated(child.local_name) ? in_replaced : in_kept) = true;
            }
            const bool comment_part = type_is(r, "comments") || type_is(r, "threadedComment");
            const bool keep = in_kept || (!in_replaced && !(comment_part && !keep_comments));
            if (keep) {
                kept_relationships.push_back(r.bytes);
                used_ids.push_back(r.id);
                next_id = std::max(next_id, number_after(r.id, "rId", "") + 1);
            } else if (!r.external) {
                drop_part(resolve_target(original->part, r.target));
            }
        }

        // The model's objects, numbered after the kept relationships; those whose original
        // element stays are not written again.
        Result<SheetObjectOutput> objects = write_sheet_objects(content, plan.merges, styles, object_state_, next_id);
        if (!objects) return objects.error();
        SheetObjectOutput& extra = objects.value();
        // Parsed elements view this text: it must outlive them.
        const std::string generated_xml = relationships_xml({}, extra.relationships);
        Result<std::vector<RelationshipElement>> generated = parse_relationships(generated_xml);
        if (!generated) return generated.error();
        std::string new_relationships;
        for (const RelationshipElement& r : generated.value()) {
            // `next_id` is raised over every generated id, skipped ones included, so the comment
            // relationships added later cannot collide with them.
            next_id = std::max(next_id, number_after(r.id, "rId", "") + 1);
            if ((keep_drawing && type_is(r, "drawing")) || (keep_tables && type_is(r, "table")) ||
                (keep_links && type_is(r, "hyperlink")))
                continue;
            new_relationships.append(r.bytes);
            used_ids.push_back(r.id);
        }
        std::vector<std::string> sheet_extensions;
        for (ExtraPart& part : extra.parts) {
            // A kept drawing keeps its stored drawing and media parts, and kept tables keep
            // theirs, so the generated ones are not added.
            const bool drawing_part = part.name.starts_with("xl/drawings/") || part.name.starts_with("xl/media/");
            if ((keep_drawing && drawing_part) || (keep_tables && part.name.starts_with("xl/tables/"))) continue;
            // Each image extension is recorded once. `assemble` turns it into a content-type
            // default, for example "png" gives "image/png".
            if (part.name.starts_with("xl/media/")) {
                const std::string extension = part.name.substr(part.name.rfind('.') + 1);
                if (std::find(image_extensions_.begin(), image_extensions_.end(), extension) == image_extensions_.end())
                    image_extensions_.push_back(extension);
            }
            Result<CompressedPart> entry = deflated_part(part.name, part.content);
            if (!entry) return entry.error();
            add_part(std::move(entry.value()), part.content_type);
        }

        SheetPartInput input;
        input.sheet = &content;
        input.styles = &styles;
        input.merges = std::move(plan.merges);
        place_objects(extra, input);
        std::string legacy_id;
        // New comment parts are written only when the comments are regenerated and the sheet has
        // any. Their names are fresh, and their shape blocks follow those already used.
        if (!keep_comments && !content.comments().empty()) {
            Result<CommentParts> notes = write_comment_parts(plan.name, content.comments(), next_shape_block_);
            if (!notes) return notes.error();
            next_shape_block_ += notes.value().shape_blocks;
            const std::string comments_name = fresh_name("xl/comments", ".xml");
            const std::string drawing_name = fresh_name("xl/drawings/vmlDrawing", ".vml");
            Result<CompressedPart> comments_entry = deflated_part(comments_name, notes.value().comments_xml);
            Result<CompressedPart> drawing_entry = deflated_part(drawing_name, notes.value().drawing_xml);
            if (!comments_entry) return comments_entry.error();
            if (!drawing_entry) return drawing_entry.error();
            add_part(std::move(comments_entry.value()), kCommentsType);
            // The legacy drawing gets no override; the "vml" default added next gives it its type.
            add_part(std::move(drawing_entry.value()), {});
            types_.defaults.emplace_back("vml", std::string(kVmlType));
            // Fresh ids are taken after every id already used. The legacy drawing's id is also
            // handed to the part writer for its `legacyDrawing` element.
            legacy_id = fresh_relationship_id(used_ids, next_id);
            used_ids.push_back(legacy_id);
            const std::string comments_id = fresh_relationship_id(used_ids, next_id);
            used_ids.push_back(comments_id);
            // Targets are relative to the worksheets folder. "xl/drawings/vmlDrawing2.vml" minus
            // its first three characters gives "../drawings/vmlDrawing2.vml".
            new_relationships += relationship_element(legacy_id, std::string(kRelationshipNamespace) + "/vmlDrawing",
                                                      "../" + drawing_name.substr(3));
            new_relationships +=
                relationship_element(comments_id, std::string(kRelationshipNamespace) + "/comments", "../" + comments_name.substr(3));
            input.has_comments = true;
            input.legacy_drawing_id = legacy_id;
        }

        std::string part_name = original ? original->part : fresh_name("xl/worksheets/sheet", ".xml");
        input.part_name = part_name;
        std::optional<SheetSplice> splice;
        // For a kept sheet, the writer's generated head and tail pass through the splice, which
        // merges in the kept elements. The lambdas capture `splice` by reference; it outlives
        // `write_sheet_part`.
        if (split) {
            Result<SheetSplice> prepared = prepare_sheet_splice(xml->view(), regenerated);
            if (!prepared) return Error{ErrorCode::ContentInvalid, "Sheet '" + plan.name + "': " + prepared.error().message};
            splice = std::move(prepared.value());
            input.rewrite_head = [&](std::string_view head) { return splice_head(*splice, head); };
            input.rewrite_tail = [&](std::string_view tail) { return splice_tail(*splice, tail); };
        }
        Result<CompressedPart> part = write_sheet_part(input, &WorkerPool::global());
        if (!part) return part.error();
        // Only a new worksheet needs a content-type override; a kept part already has its type.
        add_part(std::move(part.value()), original ? std::string_view() : kWorksheetType);
        // The merges handed to the writer are moved back into the plan.
        plan.merges = std::move(input.merges);

        const std::string rels_name = rels_part_of(part_name);
        // Unchanged relationships with a stored part are copied as stored. Otherwise they are
        // written anew. When none remain, an existing relationships part is dropped outright.
        const bool rels_as_they_were = kept_relationships.size() == relationships.size() && new_relationships.empty();
        if (rels_as_they_were && rels_bytes) {
            // Copied as stored.
        } else if (!kept_relationships.empty() || !new_relationships.empty()) {
            std::string rels_xml = relationships_xml(kept_relationships, new_relationships);
            Result<CompressedPart> rels = deflated_part(rels_name, rels_xml);
            if (!rels) return rels.error();
            add_part(std::move(rels.value()), {});
            // Kept so that `drop_unreachable` reads this version rather than the stored one.
            written_rels_[lower_ascii(rels_name)] = std::move(rels_xml);
        } else if (package_.zip().find(rels_name)) {
            dropped_.insert(lower_ascii(rels_name));
        }
        // `write_workbook` uses this name as the target of a new sheet's relationship.
        plans_[index].part = part_name;
        return std::monostate{};
    });
}

// The package-relative target of a relationship from `source` to `part`.
std::string target_from(std::string_view source, std::string_view part) {
    const std::size_t slash = source.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1);
    if (!folder.empty() && part.starts_with(folder)) return std::string(part.substr(folder.size()));
    return "/" + std::string(part);
}

// Updates the workbook relationships and the workbook part. The calculation chain is dropped when
// any sheet was regenerated, and new sheets get relationships and sheet ids. The sheet listing,
// defined names and full-calculation flag are edited only as needed. Parts that end up unchanged
// are copied as stored.
Result<std::monostate> KeptWriter::write_workbook() {
    const WorkbookInfo& info = package_.workbook();
    const std::string& workbook_part = info.workbook_part;
    const std::string rels_name = rels_part_of(workbook_part);
    Result<std::optional<PartBytes>> rels_bytes = inflated(rels_name);
    if (!rels_bytes) return rels_bytes.error();
    if (!rels_bytes.value()) return Error{ErrorCode::ContentInvalid, "The opened file lacks the part '" + rels_name + "'"};
    Result<std::vector<RelationshipElement>> relationships = parse_relationships(rels_bytes.value()->view());
    if (!relationships) return relationships.error();

    std::vector<std::string> used_ids;
    for (const RelationshipElement& r : relationships.value()) used_ids.push_back(r.id);
    std::vector<std::string_view> kept;
    std::string added;
    bool rels_changed = false;
    for (const RelationshipElement& r : relationships.value()) {
        if (any_regenerated_ && type_is(r, "calcChain")) {
            if (!r.external) drop_part(resolve_target(workbook_part, r.target));
            rels_changed = true;
            continue;
        }
        kept.push_back(r.bytes);
    }
    std::uint32_t next_id = 1;
    std::uint32_t next_sheet_id = 1;
    // New sheet ids follow the highest in the file. Ids 1, 2 and 5 give 6.
    for (const SheetEntry& entry : info.sheets) next_sheet_id = std::max(next_sheet_id, entry.sheet_id + 1);
    std::vector<WorkbookSheetItem> items;
    std::vector<std::optional<std::size_t>> written_position(plans_.size());
    bool new_sheets = false;
    // One item per sheet entry of the file, in file order. The plan at that position supplies its
    // name and state, and `written_position` maps each plan to its item's index.
    for (std::size_t i = 0; i < info.sheets.size(); ++i) {
        WorkbookSheetItem item;
        item.original = i;
        for (std::size_t p = 0; p < plans_.size(); ++p) {
            if (plans_[p].position != i) continue;
            item.name = plans_[p].name;
            item.state = plans_[p].state;
            written_position[p] = items.size();
        }
        items.push_back(std::move(item));
    }
    for (std::size_t p = 0; p < plans_.size(); ++p) {
        if (plans_[p].position) continue;
        new_sheets = true;
        WorkbookSheetItem item;
        item.name = plans_[p].name;
        item.state = plans_[p].state;
        item.sheet_id = next_sheet_id++;
        item.relationship_id = fresh_relationship_id(used_ids, next_id);
        used_ids.push_back(item.relationship_id);
        added += relationship_element(item.relationship_id, std::string(kRelationshipNamespace) + "/worksheet",
                                      target_from(workbook_part, plans_[p].part));
        written_position[p] = items.size();
        items.push_back(std::move(item));
        rels_changed = true;
    }
    if (rels_changed) {
        std::string xml = relationships_xml(kept, added);
        Result<CompressedPart> entry = deflated_part(rels_name, xml);
        if (!entry) return entry.error();
        add_part(std::move(entry.value()), {});
        written_rels_[lower_ascii(rels_name)] = std::move(xml);
    }

    WorkbookEdit edit;
    // The sheet listing is rewritten only when the workbook changed or sheets were added.
    const bool listing = book_.workbook_changed() || new_sheets;
    if (listing) edit.sheets = std::move(items);
    // Defined names refer to sheets by their index in the written listing, found by name through
    // `written_position`. Each sheet with an autofilter adds its filter name.
    if (book_.workbook_changed()) {
        // Defined names as the book holds them, and each filtered sheet's hidden name.
        // Not held against table names: an opened file keeps its own names and tables as it has them.
        Result<std::vector<DefinedNamePlan>> planned = plan_defined_names(
            book_.defined_names(),
            [&](std::string_view sheet) -> std::optional<std::size_t> {
                for (std::size_t p = 0; p < plans_.size(); ++p)
                    if (plans_[p].name == sheet && written_position[p]) return written_position[p];
                return std::nullopt;
            },
            {});
        if (!planned) return planned.error();
        std::vector<DefinedNamePlan> names = std::move(planned.value());
        for (std::size_t p = 0; p < plans_.size(); ++p) {
            std::optional<CellArea> filter;
            plans_[p].sheet->read([&](const SheetContent& content) { filter = content.objects().autofilter; });
            if (filter && written_position[p]) names.push_back(filter_name_plan(*written_position[p], plans_[p].name, *filter));
        }
        std::string x;
        append_defined_names(names, x);
        edit.defined_names = std::move(x);
    }
    edit.full_calculation_on_load = any_regenerated_;
    // When nothing needs editing, the stored workbook part is copied.
    if (!edit.sheets && !edit.defined_names && !edit.full_calculation_on_load) return std::monostate{};
    Result<std::optional<PartBytes>> workbook = inflated(workbook_part);
    if (!workbook) return workbook.error();
    if (!workbook.value()) return Error{ErrorCode::ContentInvalid, "The opened file lacks the part '" + workbook_part + "'"};
    Result<std::string> edited = edit_workbook_part(workbook.value()->view(), edit);
    if (!edited) return edited.error();
    if (edited.value() == workbook.value()->view()) return std::monostate{};  // copied as stored
    Result<CompressedPart> entry = deflated_part(workbook_part, edited.value());
    if (!entry) return entry.error();
    add_part(std::move(entry.value()), {});
    return std::monostate{};
}

// Repeats until a pass drops nothing. Each pass gathers the internal targets of every
// relationships part whose source is not dropped. It then drops each candidate that is stored in
// the package and reached by none, along with its own relationships part, whose targets become
// candidates in turn. Dropping a drawing thus also drops a chart only it reached, one pass later.
Result<std::monostate> KeptWriter::drop_unreachable() {
    // A part only the dropped relationships reached goes, with its own relationships and
    // what only they reached; a part something else still reaches stays.
    auto source_of = [](std::string_view rels) -> std::string {
        // "xl/worksheets/_rels/sheet1.xml.rels" gives "xl/worksheets/sheet1.xml". A name without
        // "_rels/" or ".rels" gives an empty source.
        const std::size_t folder = rels.rfind("_rels/");
        if (folder == std::string_view::npos || !rels.ends_with(".rels")) return {};
        return std::string(rels.substr(0, folder)) + std::string(rels.substr(folder + 6, rels.size() - folder - 6 - 5));
    };
    std::vector<std::string> candidates = drop_candidates_;
    for (bool changed = true; changed;) {
        changed = false;
        std::set<std::string> reached;
        auto reach = [&](const std::string& rels_name, std::string_view xml) -> Result<std::monostate> {
            const std::string source = source_of(rels_name);
            // A dropped part's relationships reach nothing, so what only it reached can go.
            if (dropped_.count(lower_ascii(source))) return std::monostate{};
            Result<std::vector<RelationshipElement>> parsed = parse_relationships(xml);
            if (!parsed) return std::monostate{};  // an unreadable part keeps what it may reach
            for (const RelationshipElement& r : parsed.value())
                if (!r.external) reached.insert(lower_ascii(resolve_target(source, r.target)));
            return std::monostate{};
        };
        for (const ZipEntry& entry : package_.zip().entries()) {
            const std::string lower = lower_ascii(entry.name);
            // Stored relationships parts that were dropped or rewritten are skipped; rewritten
            // ones are read from `written_rels_` below.
            if (!lower.ends_with(".rels") || dropped_.count(lower) || written_rels_.count(lower)) continue;
            Result<std::optional<PartBytes>> bytes = inflated(entry.name);
            if (!bytes) return bytes.error();
            if (bytes.value()) (void)reach(entry.name, bytes.value()->view());
        }
        for (const auto& [name, xml] : written_rels_)
            if (!dropped_.count(name)) (void)reach(name, xml);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::string lower = lower_ascii(candidates[i]);
            // Candidates not stored in the package are passed over, so newly added parts are never
            // dropped here.
            if (dropped_.count(lower) || reached.count(lower) || !package_.zip().find(candidates[i])) continue;
            dropped_.insert(lower);
            changed = true;
            const std::string rels = rels_part_of(candidates[i]);
            if (!package_.zip().find(rels)) continue;
            dropped_.insert(lower_ascii(rels));
            Result<std::optional<PartBytes>> bytes = inflated(rels);
            if (!bytes) return bytes.error();
            if (!bytes.value()) continue;
            Result<std::vector<RelationshipElement>> parsed = parse_relationships(bytes.value()->view());
            if (!parsed) continue;
            for (const RelationshipElement& r : parsed.value())
                if (!r.external) candidates.push_back(resolve_target(candidates[i], r.target));
        }
    }
    return std::monostate{};
}

// Edits the content types when anything was dropped, overridden or given a default. It then lists
// the output: the content types first, then each stored entry in its stored order (skipped if
// dropped, replaced if rewritten, otherwise copied raw), then the added parts.
Result<std::vector<CompressedPart>> KeptWriter::assemble() {
    static constexpr std::string_view kContentTypes = "[Content_Types].xml";
    // Dropped names are lower-case; the content-type edit removes their overrides.
    for (const std::string& name : dropped_) types_.dropped.push_back(name);
    for (const std::string& extension : image_extensions_) types_.defaults.emplace_back(extension, "image/" + extension);
    if (!types_.dropped.empty() || !types_.overrides.empty() || !types_.defaults.empty()) {
        Result<std::optional<PartBytes>> types = inflated(kContentTypes);
        if (!types) return types.error();
        if (!types.value()) return Error{ErrorCode::ContentInvalid, "The opened file lacks its content types"};
        Result<std::string> edited = edit_content_types(types.value()->view(), types_);
        if (!edited) return edited.error();
        Result<CompressedPart> entry = deflated_part(std::string(kContentTypes), edited.value());
        if (!entry) return entry.error();
        replacements_[lower_ascii(kContentTypes)] = std::move(entry.value());
    }
    std::vector<CompressedPart> out;
    out.reserve(package_.zip().entries().size() + added_.size());
    auto take = [&](const ZipEntry& entry) -> Result<std::monostate> {
        const std::string lower = lower_ascii(entry.name);
        if (dropped_.count(lower)) return std::monostate{};
        if (const auto found = replacements_.find(lower); found != replacements_.end()) {
            out.push_back(std::move(found->second));
            replacements_.erase(found);
            return std::monostate{};
        }
        // A stored entry with bit 0 of its general-purpose flags set is encrypted in the ZIP
        // format and is refused. Replaced entries are not checked.
        if (entry.flags & 1) return Error{ErrorCode::ContentInvalid, "The part '" + entry.name + "' is encrypted"};
        Result<std::string_view> raw = package_.zip().raw_data(entry);
        if (!raw) return raw.error();
        CompressedPart copy;
        copy.name = entry.name;
        // The copy views the source's compressed bytes. `raw_owner` holds `owner_` so those bytes
        // outlive the output.
        copy.raw = raw.value();
        copy.method = entry.method;
        copy.crc = entry.crc32;
        copy.size = entry.uncompressed_size;
        copy.raw_owner = owner_;
        out.push_back(std::move(copy));
        return std::monostate{};
    };
    // The content types first, as every writer puts them.
    if (const ZipEntry* types = package_.zip().find(kContentTypes)) {
        Result<std::monostate> taken = take(*types);
        if (!taken) return taken.error();
    }
    for (const ZipEntry& entry : package_.zip().entries()) {
        // The content types were taken first, so they are skipped in the stored order.
        if (lower_ascii(entry.name) == lower_ascii(kContentTypes)) continue;
        Result<std::monostate> taken = take(entry);
        if (!taken) return taken.error();
    }
    for (CompressedPart& part : added_) out.push_back(std::move(part));
    return out;
}

// Runs the steps in their needed order. Numbering comes first, so new parts and ids do not clash
// with stored ones. Styles come after the plans, which mark the regenerated sheets, and sheets
// before the workbook, which needs new part names. The styles append needs the style table filled
// by the sheets, and the sweep needs every relationships part written.
Result<std::vector<CompressedPart>> KeptWriter::run() {
    Result<std::monostate> planned = plan_sheets();
    if (!planned) return planned.error();
    // New parts get numbers no part of the file has; new tables ids no table has.
    std::uint32_t max_image = 0, max_drawing = 0, max_table = 0;
    for (const ZipEntry& entry : package_.zip().entries()) {
        const std::string lower = lower_ascii(entry.name);
        // Every stored name is reserved, so `fresh_name` skips them.
        used_names_.insert(lower);
        max_image = std::max(max_image, number_after(lower, "xl/media/image", "."));
        max_drawing = std::max(max_drawing, number_after(lower, "xl/drawings/drawing", "."));
        max_table = std::max(max_table, number_after(lower, "xl/tables/table", "."));
        if (lower.starts_with("xl/tables/") && lower.ends_with(".xml")) {
            Result<std::optional<PartBytes>> table = inflated(entry.name);
            if (!table) return table.error();
            if (table.value()) {
                const std::string_view xml = table.value()->view();
                // The table's root tag is the first '<' after the XML declaration. Its `id` raises
                // `max_table` as part numbers do, so new tables get ids above both.
                const std::size_t root = xml.find("<", xml.find("?>") == std::string_view::npos ? 0 : xml.find("?>"));
                if (root != std::string_view::npos) {
                    const std::string_view tag = xml.substr(root, xml.find('>', root) - root + 1);
                    if (const std::optional<std::string_view> id = attribute_in_tag(tag, "id")) {
                        std::uint32_t n = 0;
                        std::from_chars(id->data(), id->data() + id->size(), n);
                        max_table = std::max(max_table, n);
                    }
                }
            }
        }
        if (lower.ends_with(".vml")) {
            Result<std::optional<PartBytes>> vml = inflated(entry.name);
            if (!vml) return vml.error();
            if (vml.value()) {
                const std::string_view text = vml.value()->view();
                // For each "idmap" followed within 200 characters by "data=", the numbers in the
                // quoted list are read; `data + 6` skips `data=` and its quote. For data="1,3" the
                // next shape block is at least 4. Characters that are not digits are stepped over.
                for (std::size_t at = text.find("idmap"); at != std::string_view::npos; at = text.find("idmap", at + 5)) {
                    const std::size_t data = text.find("data=", at);
                    if (data == std::string_view::npos || data > at + 200) continue;
                    std::size_t i = data + 6;
                    while (i < text.size() && text[i] != '"' && text[i] != '\'') {
                        std::size_t n = 0;
                        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), n);
                        if (ec != std::errc{}) {
                            ++i;
                            continue;
                        }
                        next_shape_block_ = std::max(next_shape_block_, n + 1);
                        i = static_cast<std::size_t>(end - text.data());
                    }
                }
            }
        }
    }
    object_state_.next_image = max_image + 1;
    object_state_.next_drawing = max_drawing + 1;
    object_state_.next_table_id = max_table + 1;
    // Tables on sheets kept as stored have their case-folded names recorded with their sheet in
    // the object state used when regenerated sheets' objects are written.
    for (const SheetPlan& plan : plans_) {
        if (plan.regenerate) continue;
        plan.sheet->read([&](const SheetContent& content) {
            for (const ReportObject& o : content.objects().objects)
                if (o.kind == ObjectKind::Table)
                    object_state_.table_names.emplace_back(fold_ascii(o.options.text("name")), content.name());
        });
    }
    Result<std::monostate> styled = prepare_styles();
    if (!styled) return styled.error();
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        if (!plans_[i].regenerate) continue;
        Result<std::monostate> written = write_sheet(plans_[i], i);
        if (!written) return written.error();
    }
    Result<std::monostate> workbook = write_workbook();
    if (!workbook) return workbook.error();

    // The first appendix, with zero counts, only tests whether anything was added. The second is
    // numbered from the counts read from the stored styles part.
    const StyleTable::Appendix appendix =
        any_regenerated_ ? styles_->appendix(StyleTable::ListCounts{}) : StyleTable::Appendix{};
    if (!appendix.empty()) {
        const std::string& styles_part = package_.workbook().styles_part;
        // An empty styles part name is treated as a missing part, which is refused when formats
        // must be added.
        Result<std::optional<PartBytes>> xml = styles_part.empty() ? Result<std::optional<PartBytes>>(std::optional<PartBytes>())
                                                                   : inflated(styles_part);
        if (!xml) return xml.error();
        if (!xml.value())
            return Error{ErrorCode::ContentInvalid, "The opened file has no styles part, so no formats can be added to it"};
        Result<StyleTable::ListCounts> counts = count_style_lists(xml.value()->view());
        if (!counts) return counts.error();
        // The package's cell and differential format counts are passed along; `append_to_styles`
        // refuses a part whose lists no longer hold those counts.
        Result<std::string> appended = append_to_styles(xml.value()->view(), styles_->appendix(counts.value()),
                                                        package_.cell_format_count(), package_.differential_format_count());
        if (!appended) return appended.error();
        Result<CompressedPart> entry = deflated_part(styles_part, appended.value());
        if (!entry) return entry.error();
        add_part(std::move(entry.value()), {});
    }
    Result<std::monostate> swept = drop_unreachable();
    if (!swept) return swept.error();
    return assemble();
}

}  // namespace

// Each call builds a fresh writer, since its name sets and part lists are filled during a single
// run.
Result<std::vector<CompressedPart>> build_kept_parts(const BookContent& book, const KeptPackage& package,
                                                    std::shared_ptr<const KeptSource> owner, const StyleTable& styles,
                                                    OnLoss on_loss) {
    KeptWriter writer(book, package, std::move(owner), styles, on_loss);
    return writer.run();
}

}  // namespace tabulon::xlsx
