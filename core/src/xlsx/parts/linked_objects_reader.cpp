/*
 * Resolves the relationship ids that a worksheet scan collected into objects kept in other parts,
 * adding them to the sheet's content in a fixed order. Hyperlink targets come first, then tables,
 * then drawing images, then every comments part among the sheet's relationships. Relationships are
 * indexed once by id. Each linked part is looked up relative to the part that links to it and
 * inflated within the given limits. A missing relationship, an external target or an absent zip
 * entry only skips that object, while an error from inflating or parsing a part ends the whole
 * read.
 */
#include "xlsx/parts/linked_objects_reader.hpp"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "image_info.hpp"
#include "xlsx/parts/comments_part_reader.hpp"
#include "xlsx/parts/drawing_part_reader.hpp"
#include "xlsx/parts/table_part_reader.hpp"
#include "xlsx/parts/workbook_reader.hpp"

namespace tabulon::xlsx {

namespace {

// Relationships by id: a sheet may hold a link per cell, so lookups must not walk the list.
class RelationshipIndex {
public:
    // The keys view the ids stored inside `all`, so that vector must outlive the index. When ids
    // repeat, the first one is kept.
    explicit RelationshipIndex(const std::vector<Relationship>& all) {
        index_.reserve(all.size());
        for (const Relationship& r : all) index_.try_emplace(r.id, &r);
    }
    const Relationship* find(std::string_view id) const {
        const auto it = index_.find(id);
        return it == index_.end() ? nullptr : it->second;
    }

private:
    boost::unordered_flat_map<std::string_view, const Relationship*> index_;
};

// Drops the objects at the marked positions in one pass.
void drop_marked(std::vector<ReportObject>& objects, const std::vector<bool>& marked) {
    // The counter walks the marks alongside the elements, so `marked` needs one entry per object,
    // in the same order.
    std::size_t i = 0;
    std::erase_if(objects, [&](const ReportObject&) { return marked[i++]; });
}

// The inflated part a relationship points to; an empty result when there is none.
Result<std::optional<PartBytes>> linked_part(const ZipReader& zip, const InflateLimits& limits, const std::string& source,
                                             const Relationship* r) {
    // No relationship, an external one, or a target with no zip entry each give an empty optional.
    // Only a failed inflate is an error.
    if (!r || r->external) return std::optional<PartBytes>();
    const ZipEntry* entry = zip.find(resolve_target(source, r->target));
    if (!entry) return std::optional<PartBytes>();
    Result<PartBytes> bytes = inflate_part(zip, *entry, limits);
    if (!bytes) return bytes.error();
    return std::optional<PartBytes>(std::move(bytes).value());
}

}  // namespace

Result<std::monostate> read_linked_objects(const ZipReader& zip, const InflateLimits& limits,
                                           const std::string& sheet_part, const SheetPartLinks& links,
                                           SheetContent& sheet) {
    const std::string rels = rels_part_of(sheet_part);
    // With no links and no relationships part there is nothing to resolve, and the sheet stays as
    // scanned.
    if (links.empty() && !zip.find(rels)) return std::monostate{};
    std::vector<ReportObject>& objects = sheet.edit_objects().objects;
    Result<std::vector<Relationship>> relationships = read_relationships(zip, rels);  // none without the part
    if (!relationships) return relationships.error();
    const std::vector<Relationship>& all = relationships.value();
    const RelationshipIndex by_id(all);

    // Hyperlinks: an external target, with the place inside it if the link has one; a
    // link that leads nowhere goes.
    std::vector<bool> dropped(objects.size(), false);
    bool any_dropped = false;
    // `index` is the position the scan gave the link in `objects`. An external relationship's
    // target is prefixed to the link's "#place" text, so target T and place "#B2" give "T#B2".
    // Without an external target, a link that has no place of its own is marked to go.
    for (const auto& [index, id] : links.hyperlinks) {
        ReportObject& link = objects[index];
        const Relationship* r = by_id.find(id);
        const std::string location(link.options.text("target"));
        if (r && r->external) link.options.set("target", r->target + location);
        else if (location.empty()) dropped[index] = any_dropped = true;
    }
    // Links are removed only after all of them are resolved, because removing earlier would shift
    // the positions that the remaining indices point at.
    if (any_dropped) drop_marked(objects, dropped);

    for (const std::string& id : links.tables) {
        const Relationship* r = by_id.find(id);
        Result<std::optional<PartBytes>> bytes = linked_part(zip, limits, sheet_part, r);
        if (!bytes) return bytes.error();
        if (!bytes.value()) continue;
        // A table part that yields no table adds nothing.
        Result<std::optional<ReportObject>> table = read_table_part(bytes.value()->view(), resolve_target(sheet_part, r->target));
        if (!table) return table.error();
        if (table.value()) sheet.edit_objects().objects.push_back(std::move(*table.value()));
    }

    if (!links.drawing.empty()) {
        const Relationship* r = by_id.find(links.drawing);
        Result<std::optional<PartBytes>> bytes = linked_part(zip, limits, sheet_part, r);
        if (!bytes) return bytes.error();
        if (bytes.value()) {
            const std::string drawing_part = resolve_target(sheet_part, r->target);
            Result<std::vector<DrawnPicture>> pictures = read_drawing_part(bytes.value()->view(), drawing_part);
            if (!pictures) return pictures.error();
            // Image relationships belong to the drawing, so they are read from the drawing's own
            // relationships part and resolved relative to the drawing, not the sheet.
            Result<std::vector<Relationship>> images = read_relationships(zip, rels_part_of(drawing_part));
            if (!images) return images.error();
            const RelationshipIndex image_by_id(images.value());
            for (const DrawnPicture& p : pictures.value()) {
                const Relationship* image = image_by_id.find(p.image_id);
                Result<std::optional<PartBytes>> data = linked_part(zip, limits, drawing_part, image);
                if (!data) return data.error();
                if (!data.value()) continue;
                const std::string_view view = data.value()->view();
                const std::optional<ImageInfo> info = image_info(view);
                if (!info) continue;  // a kind of image the vocabulary lacks
                ReportObject o;
                o.kind = ObjectKind::Image;
                o.area = CellArea::cell(p.row, p.col);
                o.options.set("x_offset", p.x_offset);
                o.options.set("y_offset", p.y_offset);
                o.options.set("width", p.width);
                o.options.set("height", p.height);
                o.options.set("format", std::string(info->format));
                // The image bytes are copied whole into the option. A missing description is
                // stored as an empty option value, not as an empty string.
                o.options.set("data", Bytes{std::string(view)});
                o.options.set("description", p.description.empty() ? OptionValue() : OptionValue(p.description));
                sheet.edit_objects().objects.push_back(std::move(o));
            }
        }
    }

    // Comments are not among the scanned links, so every internal relationship whose type ends in
    // "/comments" is read. Each comment is added at its cell with its author.
    for (const Relationship& r : all) {
        if (r.external || !r.type.ends_with("/comments")) continue;
        Result<std::optional<PartBytes>> bytes = linked_part(zip, limits, sheet_part, &r);
        if (!bytes) return bytes.error();
        if (!bytes.value()) continue;
        Result<std::vector<CommentData>> comments = read_comments_part(bytes.value()->view(), resolve_target(sheet_part, r.target));
        if (!comments) return comments.error();
        for (CommentData& c : comments.value()) sheet.add_comment(c.row, c.column, std::move(c.text), std::move(c.author));
    }
    return std::monostate{};
}

}  // namespace tabulon::xlsx
