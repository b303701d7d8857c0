/*
 * Hands a finished ColumnTable to Arrow consumers through the C data interface without copying
 * column data, because exported arrays point straight into the table's vectors. Each ArrayOwner
 * and StreamOwner holds a shared reference to the table, so those pointers stay valid until
 * release. A schema is a struct ("+s") with one nullable child field per column, and a batch is a
 * struct array with one child array per column. Each exported structure owns its heap children
 * through a private owner, and its release callback frees the children, then the owner, then
 * clears release.
 */
#include "arrow/arrow_export.hpp"

#include <cerrno>
#include <string>
#include <vector>

namespace tabulon {

namespace {

// Arrow format strings for 64-bit integer, 64-bit float, bit-packed boolean, millisecond timestamp
// without zone, and text with 32-bit ("u") or 64-bit ("U") offsets, picked by which offsets vector
// the column filled.
const char* format_of(const BuiltColumn& column) noexcept {
    switch (column.type) {
        case ColumnType::Null: return "n";
        case ColumnType::Int64: return "l";
        case ColumnType::Float64: return "g";
        case ColumnType::Bool: return "b";
        case ColumnType::Timestamp: return "tsm:";
        case ColumnType::String: return column.offsets64.empty() ? "u" : "U";
    }
    return "n";
}

// --- schemas ----------------------------------------------------------------------------

struct SchemaOwner {
    // The name is stored here so that the exported name pointer stays valid as long as the schema
    // does; format_of returns string literals, so the format needs no copy.
    std::string name;
    std::vector<ArrowSchema*> children;  // owned; each released by its own callback
};

// A second call, or a call on an already released schema, does nothing because release is cleared
// at the end, as the interface requires of a released structure.
void release_schema(ArrowSchema* schema) {
    if (!schema || !schema->release) return;
    auto* owner = static_cast<SchemaOwner*>(schema->private_data);
    for (ArrowSchema* child : owner->children) {
        if (child->release) child->release(child);
        delete child;
    }
    delete owner;
    schema->release = nullptr;
}

void fill_schema(ArrowSchema* out, const char* format, std::string name, std::int64_t flags, SchemaOwner* owner) {
    owner->name = std::move(name);
    out->format = format;
    out->name = owner->name.c_str();
    out->metadata = nullptr;
    out->flags = flags;
    out->n_children = static_cast<std::int64_t>(owner->children.size());
    out->children = owner->children.empty() ? nullptr : owner->children.data();
    out->dictionary = nullptr;
    out->release = &release_schema;
    out->private_data = owner;
}

// --- arrays -------------------------------------------------------------------------------

struct ArrayOwner {
    SharedColumnTable table;
    std::vector<const void*> buffers;
    std::vector<ArrowArray*> children;
};

// Children are released and their ArrowArray structs deleted before the owner, whose table
// reference may be the last one keeping the column storage alive.
void release_array(ArrowArray* array) {
    if (!array || !array->release) return;
    auto* owner = static_cast<ArrayOwner*>(array->private_data);
    for (ArrowArray* child : owner->children) {
        if (child->release) child->release(child);
        delete child;
    }
    delete owner;
    array->release = nullptr;
}

void fill_array(ArrowArray* out, std::int64_t length, std::int64_t null_count, ArrayOwner* owner) {
    out->length = length;
    out->null_count = null_count;
    out->offset = 0;
    out->n_buffers = static_cast<std::int64_t>(owner->buffers.size());
    out->n_children = static_cast<std::int64_t>(owner->children.size());
    out->buffers = owner->buffers.empty() ? nullptr : owner->buffers.data();
    out->children = owner->children.empty() ? nullptr : owner->children.data();
    out->dictionary = nullptr;
    out->release = &release_array;
    out->private_data = owner;
}

// Buffer order follows the Arrow layouts: validity first, then the values, or the offsets and then
// the text. An empty validity vector is exported as a null pointer, which Arrow reads as all
// valid. The Null type exports no buffers.
void export_column(const SharedColumnTable& table, const BuiltColumn& column, ArrowArray* out) {
    auto owner = std::make_unique<ArrayOwner>();
    owner->table = table;
    const void* validity = column.validity.empty() ? nullptr : column.validity.data();
    switch (column.type) {
        case ColumnType::Null: break;
        case ColumnType::Int64:
        case ColumnType::Float64:
        case ColumnType::Timestamp: owner->buffers = {validity, column.words.data()}; break;
        case ColumnType::Bool: owner->buffers = {validity, column.bits.data()}; break;
        case ColumnType::String: {
            const void* offsets = column.offsets64.empty() ? static_cast<const void*>(column.offsets32.data())
                                                           : static_cast<const void*>(column.offsets64.data());
            owner->buffers = {validity, offsets, column.text.data()};
            break;
        }
    }
    // The owner passes to out only after its buffers are set, so a throw above frees it through
    // the unique_ptr.
    fill_array(out, table->row_count, column.null_count, owner.release());
}

// --- the stream ----------------------------------------------------------------------------

struct StreamOwner {
    SharedColumnTable table;
    bool delivered = false;
    std::string last_error;
};

// Exceptions must not cross these C callbacks, so any failure becomes ENOMEM with a message kept
// for get_last_error.
int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    auto* owner = static_cast<StreamOwner*>(stream->private_data);
    try {
        export_schema(owner->table, out);
        return 0;
    } catch (...) {
        owner->last_error = "out of memory";
        return ENOMEM;
    }
}

int stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* owner = static_cast<StreamOwner*>(stream->private_data);
    // After the one batch, each call reports the end with a released array and success. delivered
    // is set only after export succeeded, so a failed call can be retried.
    if (owner->delivered) {
        out->release = nullptr;  // the end of the stream
        return 0;
    }
    try {
        export_batch(owner->table, out);
        owner->delivered = true;
        return 0;
    } catch (...) {
        owner->last_error = "out of memory";
        return ENOMEM;
    }
}

const char* stream_last_error(ArrowArrayStream* stream) {
    auto* owner = static_cast<StreamOwner*>(stream->private_data);
    return owner->last_error.empty() ? nullptr : owner->last_error.c_str();
}

void release_stream(ArrowArrayStream* stream) {
    if (!stream || !stream->release) return;
    delete static_cast<StreamOwner*>(stream->private_data);
    stream->release = nullptr;
}

}  // namespace

// release is cleared first so that, if an allocation throws, out already reads as released and the
// caller has nothing to free.
void export_schema(const SharedColumnTable& table, ArrowSchema* out) {
    out->release = nullptr;
    auto owner = std::make_unique<SchemaOwner>();
    owner->children.reserve(table->columns.size());
    try {
        for (const BuiltColumn& column : table->columns) {
            auto child_owner = std::make_unique<SchemaOwner>();
            auto child = std::make_unique<ArrowSchema>();
            // Each child is recorded before its unique_ptr lets go of it, so from then on the
            // catch block below can free it.
            owner->children.push_back(child.get());
            fill_schema(child.release(), format_of(column), column.name, ARROW_FLAG_NULLABLE, child_owner.release());
        }
        fill_schema(out, "+s", "", 0, owner.get());
        owner.release();
    } catch (...) {
        // A child that was never filled still has a null release from value-initialisation, so
        // release_schema skips it and only the struct is deleted.
        for (ArrowSchema* child : owner->children) {
            release_schema(child);
            delete child;
        }
        throw;
    }
}

void export_batch(const SharedColumnTable& table, ArrowArray* out) {
    out->release = nullptr;
    auto owner = std::make_unique<ArrayOwner>();
    owner->table = table;
    // The struct array has a single buffer, a null validity bitmap, because no row of the table is
    // null as a whole.
    owner->buffers = {nullptr};  // the struct's own validity: no nulls
    owner->children.reserve(table->columns.size());
    try {
        for (const BuiltColumn& column : table->columns) {
            auto child = std::make_unique<ArrowArray>();
            child->release = nullptr;
            owner->children.push_back(child.get());
            export_column(table, column, child.release());
        }
        fill_array(out, table->row_count, 0, owner.get());
        owner.release();
    } catch (...) {
        for (ArrowArray* child : owner->children) {
            release_array(child);
            delete child;
        }
        throw;
    }
}

void export_stream(const SharedColumnTable& table, ArrowArrayStream* out) {
    auto owner = std::make_unique<StreamOwner>();
    owner->table = table;
    out->get_schema = &stream_schema;
    out->get_next = &stream_next;
    out->get_last_error = &stream_last_error;
    out->release = &release_stream;
    out->private_data = owner.release();
}

}  // namespace tabulon
