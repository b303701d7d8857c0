/*
 * Turns an in-memory book into the compressed parts of an .xlsx package and writes them as a zip,
 * either into a string or through an atomic file. A book that keeps the package it was read from
 * takes the kept-package path; any other book is built from scratch in build_parts. build_parts
 * first checks names and merges of all sheets, then generates each sheet's objects, comments,
 * relationships and sheet part in order. It then plans the defined names, and last writes the
 * content types, package and workbook relationships, workbook and styles parts. Every per-sheet
 * part name uses the index i + 1, so the numbering in content types, workbook and rels must agree.
 */
#include "xlsx/workbook_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "parallel/pool.hpp"
#include "text/case_folding.hpp"
#include "xlsx/container/atomic_file_writer.hpp"
#include "xlsx/package/kept_package.hpp"
#include "xlsx/package/template_writer.hpp"
#include "xlsx/parts/comments_part_writer.hpp"
#include "xlsx/parts/defined_names_writer.hpp"
#include "xlsx/parts/object_xml.hpp"
#include "xlsx/parts/sheet_objects_writer.hpp"
#include "xlsx/container/deflate_writer.hpp"
#include "xlsx/parts/sheet_part_writer.hpp"
#include "xlsx/xml/xml_text_writer.hpp"

namespace tabulon::xlsx {

namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Writes v in decimal; 24 bytes hold the 20 digits of the largest uint64.
void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// numbered("sheet", 3, ".xml") gives "sheet3.xml". Every indexed part name and relationship id is
// built this way.
std::string numbered(std::string_view prefix, std::size_t n, std::string_view suffix) {
    std::string out(prefix);
    append_uint(out, n);
    out.append(suffix);
    return out;
}

// Per-sheet facts gathered in the first pass. merges is already normalised and checked, and is
// moved into the sheet part input during generation.
struct SheetPlan {
    SheetRef sheet;
    std::string name;
    bool hidden = false;
    bool very_hidden = false;
    std::vector<MergeRange> merges;
};

std::string sheet_error(const std::string& name, std::string_view what) {
    std::string out = "Sheet '" + name + "': ";
    out.append(what);
    return out;
}

// Normalises reversed bounds; refuses a zero or too large bound and overlaps.
Result<std::vector<MergeRange>> check_merges(const std::string& name, const std::vector<MergeRange>& given) {
    std::vector<MergeRange> merges;
    merges.reserve(given.size());
    for (MergeRange m : given) {
        // Swaps so that start is at most end, so rows 5..2 become 2..5 and callers may give the
        // corners in either order.
        if (m.start_row > m.end_row) std::swap(m.start_row, m.end_row);
        if (m.start_col > m.end_col) std::swap(m.start_col, m.end_col);
        // Rows and columns are 1-based. After the swaps, a range is refused only for a zero start
        // or an end past kMaxRows or kMaxColumns.
        if (m.start_row == 0 || m.start_col == 0 || m.end_row > kMaxRows || m.end_col > kMaxColumns)
            return Error{ErrorCode::ContentInvalid, sheet_error(name, "merged range (" + std::to_string(m.start_row) + ", " +
                                               std::to_string(m.end_row) + ", " + std::to_string(m.start_col) + ", " +
                                               std::to_string(m.end_col) +
                                               ") is outside rows 1-1048576 and columns 1-16384")};
        merges.push_back(m);
    }
    // Sweep by first row: only ranges still open at a range's first row can overlap it.
    std::vector<std::size_t> order(merges.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // stable_sort keeps ranges with equal first rows in their given order, so the same input
    // always reports the same overlapping pair.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return merges[a].start_row < merges[b].start_row; });
    std::vector<std::size_t> open;
    for (const std::size_t index : order) {
        const MergeRange& m = merges[index];
        // Later ranges start no higher than m, so a range whose last row is above m's first row
        // can meet none of them and is dropped from the open list.
        std::erase_if(open, [&](std::size_t o) { return merges[o].end_row < m.start_row; });
        for (const std::size_t o : open) {
            const MergeRange& p = merges[o];
            // Rows already meet because p is still open. Columns meet when neither range ends
            // before the other begins, so columns 2..4 and 4..6 share column 4.
            if (p.start_col <= m.end_col && m.start_col <= p.end_col) {
                // The error names the two ranges in their given order, not in sweep order.
                const MergeRange& first = merges[std::min(o, index)];
                const MergeRange& second = merges[std::max(o, index)];
                std::string a, b;
                append_cell_reference(first.start_row, first.start_col, a);
                a.push_back(':');
                append_cell_reference(first.end_row, first.end_col, a);
                append_cell_reference(second.start_row, second.start_col, b);
                b.push_back(':');
                append_cell_reference(second.end_row, second.end_col, b);
                return Error{ErrorCode::ContentInvalid, sheet_error(name, "merged ranges " + a + " and " + b + " overlap")};
            }
        }
        open.push_back(index);
    }
    // Returns the normalised ranges in the caller's original order, not the sorted order.
    return merges;
}

// What the report objects add to the package's content types.
struct ObjectTypes {
    std::vector<std::string> image_extensions;
    std::vector<std::pair<std::string, std::string>> overrides;  // part name, content type
};

// with_comments is indexed like plans: sheet i + 1 gets a worksheet Override and, when flagged, a
// comments Override. Each image extension becomes a Default entry whose content type is "image/"
// plus the extension.
std::string content_types(const std::vector<SheetPlan>& plans, const std::vector<bool>& with_comments,
                          const ObjectTypes& objects) {
    std::string x(kXmlDeclaration);
    x.append("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>");
    for (const std::string& extension : objects.image_extensions)
        x.append("<Default Extension=\"" + extension + "\" ContentType=\"image/" + extension + "\"/>");
    for (const auto& [name, type] : objects.overrides)
        x.append("<Override PartName=\"/" + name + "\" ContentType=\"" + type + "\"/>");
    x.append(
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
    for (std::size_t i = 1; i <= plans.size(); ++i) {
        x.append(numbered("<Override PartName=\"/xl/worksheets/sheet", i, ".xml\" "));
        x.append("ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
        if (with_comments[i - 1]) {
            x.append(numbered("<Override PartName=\"/xl/comments", i, ".xml\" "));
            x.append("ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>");
        }
    }
    x.append("</Types>");
    return x;
}

std::string workbook_xml(const std::vector<SheetPlan>& plans, std::vector<DefinedNamePlan>& names) {
    // At least one sheet must stay visible; the first visible one is the active tab.
    std::size_t active = plans.size();
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (!plans[i].hidden && !plans[i].very_hidden) {
            active = i;
            break;
        }
    std::string x(kXmlDeclaration);
    x.append("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"");
    x.append(kRelationships);
    x.append("\"><workbookPr/><bookViews><workbookView activeTab=\"");
    append_uint(x, active == plans.size() ? 0 : active);
    x.append("\"/></bookViews><sheets>");
    for (std::size_t i = 0; i < plans.size(); ++i) {
        x.append("<sheet name=\"");
        append_xml_markup_text(plans[i].name, x);
        x.append("\" sheetId=\"");
        // sheetId and r:id both follow position, so sheet i + 1 links to rId i + 1, the worksheet
        // relationship built in build_parts.
        append_uint(x, i + 1);
        x.append("\"");
        // When every sheet is hidden, the first sheet drops its state: three hidden sheets give
        // activeTab 0 with sheet 1 written visible.
        const bool keep_visible = active == plans.size() && i == 0;
        if (!keep_visible) {
            if (plans[i].very_hidden)
                x.append(" state=\"veryHidden\"");
            else if (plans[i].hidden)
                x.append(" state=\"hidden\"");
        }
        x.append(numbered(" r:id=\"rId", i + 1, "\"/>"));
    }
    x.append("</sheets>");
    if (!names.empty()) {
        x.append("<definedNames>");
        append_defined_names(names, x);
        x.append("</definedNames>");
    }
    x.append("</workbook>");
    return x;
}

// relationship(4, "styles", "styles.xml") gives an element with Id "rId4" and a type URI ending in
// "/styles".
std::string relationship(std::size_t id, std::string_view type, std::string_view target) {
    std::string x = numbered("<Relationship Id=\"rId", id, "\" Type=\"");
    x.append(kRelationships).append("/").append(type).append("\" Target=\"").append(target).append("\"/>");
    return x;
}

std::string relationships(const std::string& items) {
    std::string x(kXmlDeclaration);
    x.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    x.append(items);
    x.append("</Relationships>");
    return x;
}

// Fails with ContentInvalid for a book with no sheets, a bad or case-insensitively repeated sheet
// name, or invalid merges. It also passes on any error from objects, comments, defined names or
// compression.
Result<std::vector<CompressedPart>> build_parts(const BookContent& book, const StyleTable& given) {
    // A copy the conditional formats can add their differential formats to.
    StyleTable styles = given;
    const std::vector<SheetRef>& sheets = book.sheets();
    if (sheets.empty()) return Error{ErrorCode::ContentInvalid, "A book without sheets cannot be written: add a sheet first"};

    // Names and merges of every sheet first, before any part is generated.
    std::vector<SheetPlan> plans;
    plans.reserve(sheets.size());
    std::vector<std::string> folded;
    for (const SheetRef& sheet : sheets) {
        SheetPlan plan;
        plan.sheet = sheet;
        Result<std::vector<MergeRange>> merges = sheet->read([&](const SheetContent& content) {
            plan.name = content.name();
            // Only the exact states "hidden" and "veryHidden" hide a sheet; any other state is
            // written visible.
            plan.hidden = content.sheet_state() == "hidden";
            plan.very_hidden = content.sheet_state() == "veryHidden";
            return check_merges(content.name(), content.merge_ranges());
        });
        // The name checks run before the merge result is tested, so a name problem is reported
        // ahead of a merge problem on the same sheet.
        if (const std::string problem = sheet_name_problem(plan.name); !problem.empty())
            return Error{ErrorCode::ContentInvalid, sheet_error(plan.name, problem)};
        // Names are compared after case folding, so "Data" after "DATA" is refused, and the error
        // quotes the earlier sheet's name as written.
        std::string fold = case_folded(plan.name);
        for (std::size_t i = 0; i < folded.size(); ++i)
            if (folded[i] == fold)
                return Error{ErrorCode::ContentInvalid, sheet_error(plan.name, "the name is already used by sheet '" + plans[i].name +
                                                        "' (names are compared ignoring case)")};
        if (!merges) return merges.error();
        plan.merges = std::move(merges.value());
        folded.push_back(std::move(fold));
        plans.push_back(std::move(plan));
    }

    std::vector<CompressedPart> sheet_parts;
    std::vector<CompressedPart> comment_parts;
    std::vector<bool> with_comments(plans.size(), false);
    BookObjectState object_state;
    ObjectTypes object_types;
    std::vector<DefinedNamePlan> names;
    WorkerPool& pool = WorkerPool::global();
    // Shared across sheets and advanced by each sheet's shape_blocks, so each comment drawing
    // starts after the blocks that earlier sheets used.
    std::size_t next_shape_block = 1;  // drawings number their shapes in blocks of 1024
    for (std::size_t i = 0; i < plans.size(); ++i) {
        SheetPlan& plan = plans[i];
        Result<std::monostate> done = plan.sheet->read([&](const SheetContent& content) -> Result<std::monostate> {
            // Objects first: they are checked against the merges and add cell formulas.
            Result<SheetObjectOutput> objects = write_sheet_objects(content, plan.merges, styles, object_state, 3);
            if (!objects) return objects.error();
            const SheetObjectOutput& extra = objects.value();
            SheetPartInput input;
            input.sheet = &content;
            input.styles = &styles;
            // The merges are moved out of the plan here, after write_sheet_objects read them; no
            // later step reads plan.merges.
            input.merges = std::move(plan.merges);
            input.has_comments = !content.comments().empty();
            input.part_name = numbered("xl/worksheets/sheet", i + 1, ".xml");
            place_objects(extra, input);
            if (extra.filter_range) {
                // A sheet's filter adds a sheet-scoped name plan, placed before the book's own
                // defined names.
                names.push_back(filter_name_plan(i, plan.name, *extra.filter_range));
            }
            // Object parts join the comment parts, and a non-empty content type also adds an
            // Override for that part.
            for (const ExtraPart& part : extra.parts) {
                Result<CompressedPart> entry = deflated_part(part.name, part.content);
                if (!entry) return entry.error();
                comment_parts.push_back(std::move(entry.value()));
                if (!part.content_type.empty()) object_types.overrides.emplace_back(part.name, part.content_type);
            }
            // Image extensions are deduplicated across sheets, so each gets a single Default
            // entry.
            for (const std::string& extension : extra.image_extensions)
                if (std::find(object_types.image_extensions.begin(), object_types.image_extensions.end(), extension) ==
                    object_types.image_extensions.end())
                    object_types.image_extensions.push_back(extension);
            std::string sheet_relationships = extra.relationships;
            if (input.has_comments) {
                Result<CommentParts> notes = write_comment_parts(plan.name, content.comments(), next_shape_block);
                if (!notes) return notes.error();
                next_shape_block += notes.value().shape_blocks;
                with_comments[i] = true;
                for (auto [name, xml] : {std::pair{numbered("xl/comments", i + 1, ".xml"), &notes.value().comments_xml},
                                         std::pair{numbered("xl/drawings/vmlDrawing", i + 1, ".vml"),
                                                   &notes.value().drawing_xml}}) {
                    Result<CompressedPart> entry = deflated_part(std::move(name), *xml);
                    if (!entry) return entry.error();
                    comment_parts.push_back(std::move(entry.value()));
                }
                // Comments take rId1 and rId2, placed ahead of the object relationships. Their
                // targets are relative to xl/worksheets, hence the "../" prefix.
                sheet_relationships = relationship(1, "vmlDrawing", numbered("../drawings/vmlDrawing", i + 1, ".vml")) +
                                      relationship(2, "comments", numbered("../comments", i + 1, ".xml")) +
                                      sheet_relationships;
            }
            // A sheet with neither objects nor comments gets no rels part.
            if (!sheet_relationships.empty()) {
                Result<CompressedPart> rels =
                    deflated_part(numbered("xl/worksheets/_rels/sheet", i + 1, ".xml.rels"), relationships(sheet_relationships));
                if (!rels) return rels.error();
                comment_parts.push_back(std::move(rels.value()));
            }
            // The sheet part is generated last, after place_objects filled the input, and is given
            // the global worker pool.
            Result<CompressedPart> part = write_sheet_part(input, &pool);
            if (!part) return part.error();
            sheet_parts.push_back(std::move(part.value()));
            return std::monostate{};
        });
        if (!done) return done.error();
    }

    // Defined names: valid, their sheet there, unique in their scope and apart from tables.
    {
        // Sheet names in book-level defined names are matched exactly, with case, to positions in
        // plans. The names are also checked against the table names that the objects registered.
        Result<std::vector<DefinedNamePlan>> book_names = plan_defined_names(
            book.defined_names(),
            [&](std::string_view sheet) -> std::optional<std::size_t> {
                for (std::size_t i = 0; i < plans.size(); ++i)
                    if (plans[i].name == sheet) return i;
                return std::nullopt;
            },
            object_state.table_names);
        if (!book_names) return book_names.error();
        for (DefinedNamePlan& plan : book_names.value()) names.push_back(std::move(plan));
    }

    std::string workbook_rels;
    for (std::size_t i = 1; i <= plans.size(); ++i)
        workbook_rels += relationship(i, "worksheet", numbered("worksheets/sheet", i, ".xml"));
    // Styles takes the id after the last worksheet, so a book of three sheets gives rId4.
    workbook_rels += relationship(plans.size() + 1, "styles", "styles.xml");

    std::vector<CompressedPart> parts;
    // The zip holds five fixed parts first, then the sheet parts, then comment, drawing, object
    // and rels parts.
    parts.reserve(5 + sheet_parts.size() + comment_parts.size());
    // styles_xml is taken only after every sheet has been generated, so it includes the
    // differential formats the conditional formats added to the copy.
    for (auto [name, xml] : {std::pair{std::string("[Content_Types].xml"), content_types(plans, with_comments, object_types)},
                             std::pair{std::string("_rels/.rels"),
                                       relationships(relationship(1, "officeDocument", "xl/workbook.xml"))},
                             std::pair{std::string("xl/workbook.xml"), workbook_xml(plans, names)},
                             std::pair{std::string("xl/_rels/workbook.xml.rels"), relationships(workbook_rels)},
                             std::pair{std::string("xl/styles.xml"), styles.styles_xml()}}) {
        Result<CompressedPart> entry = deflated_part(std::move(name), xml);
        if (!entry) return entry.error();
        parts.push_back(std::move(entry.value()));
    }
    for (CompressedPart& e : sheet_parts) parts.push_back(std::move(e));
    for (CompressedPart& e : comment_parts) parts.push_back(std::move(e));
    return parts;
}

// Adds each part in order, then finishes the archive; any failure reported by the ZipWriter
// becomes a WriteFailed error.
Result<std::monostate> write_container(const std::vector<CompressedPart>& parts, ByteSink& sink) {
    ZipWriter zip(sink);
    for (const CompressedPart& part : parts)
        if (!zip.add(part)) return Error{ErrorCode::WriteFailed, "Writing the file failed"};
    if (!zip.finish()) return Error{ErrorCode::WriteFailed, "Writing the file failed"};
    return std::monostate{};
}

}  // namespace

std::string sheet_name_problem(std::string_view name) {
    if (name.empty()) return "a sheet name cannot be empty";
    // The limit of 31 is counted by utf16_length, not in bytes.
    if (utf16_length(name) > 31) return "a sheet name cannot be longer than 31 characters";
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return "a sheet name cannot contain any of : \\ / ? * [ ]";
    // Emptiness was checked first, so front() and back() always have a character to read.
    if (name.front() == '\'' || name.back() == '\'') return "a sheet name cannot start or end with an apostrophe";
    if (has_control_characters(name)) return "a sheet name cannot contain control characters";
    // An empty string means the name is acceptable.
    return {};
}

// Exposes the writer's own merge check, with the same normalisation and error messages.
Result<std::vector<MergeRange>> check_merge_ranges(const std::string& sheet_name, const std::vector<MergeRange>& given) {
    return check_merges(sheet_name, given);
}

// A book whose kept object is a KeptPackage is rewritten through build_kept_parts, and any other
// book is built fresh. A std::length_error thrown while building is reported as ContentInvalid
// instead of escaping.
Result<std::vector<CompressedPart>> build_workbook_parts(const Book& book, const StyleTable& styles, OnLoss on_loss) {
    try {
        return book.read([&](const BookContent& content) -> Result<std::vector<CompressedPart>> {
            if (const auto* package = dynamic_cast<const KeptPackage*>(content.kept().get()))
                return build_kept_parts(content, *package, content.kept(), styles, on_loss);
            return build_parts(content, styles);
        });
    } catch (const std::length_error&) {
        return Error{ErrorCode::ContentInvalid, "The book is too large to be written"};
    }
}

Result<std::string> write_workbook_bytes(const Book& book, const StyleTable& styles, OnLoss on_loss) {
    Result<std::vector<CompressedPart>> parts = build_workbook_parts(book, styles, on_loss);
    if (!parts) return parts.error();
    StringSink sink;
    std::uint64_t total = 0;
    // Reserves about the compressed bytes plus room for each name and header, so the sink seldom
    // grows. A 1000-byte part named "xl/styles.xml" adds 1000 + 2 × 13 + 128 = 1154.
    for (const CompressedPart& e : parts.value()) total += e.compressed_size() + 2 * e.name.size() + 128;
    sink.bytes.reserve(total + 64);
    Result<std::monostate> done = write_container(parts.value(), sink);
    if (!done) return done.error();
    return std::move(sink.bytes);
}

Result<std::monostate> write_workbook_file(const Book& book, const StyleTable& styles, const std::string& path,
                                           OnLoss on_loss) {
    Result<std::vector<CompressedPart>> parts = build_workbook_parts(book, styles, on_loss);
    if (!parts) return parts.error();
    // All parts are built before the file is created, so a content error returns before any file
    // is opened.
    Result<std::unique_ptr<AtomicFile>> file = AtomicFile::create(path);
    if (!file) return file.error();
    // A failed write is remembered by the file and reported by commit().
    (void)write_container(parts.value(), *file.value());
    return file.value()->commit();
}

}  // namespace tabulon::xlsx
