/*
 * Gives _ArrowTable its two PyCapsule methods and its repr. Each call allocates a fresh
 * ArrowSchema or ArrowArrayStream and fills it from the shared column table with export_schema or
 * export_stream. It then wraps the structure in a named capsule whose destructor releases whatever
 * the consumer did not move out and deletes the allocation. If the capsule cannot be made, the
 * structure is released and freed before the pending exception is thrown.
 */
#include "frames/arrow_table.hpp"

#include <string>

#include "py/entry_points.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

namespace {

// These are the capsule names the Arrow PyCapsule interface fixes; consumers check them, so they
// must match exactly.
constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kStreamCapsule = "arrow_array_stream";

// Capsule destructors: release what the consumer left (a moved structure has release
// set to null) and free the structure itself.
void free_schema_capsule(PyObject* capsule) {
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, kSchemaCapsule));
    // A capsule of another name gives null with an exception set, and a destructor must not leave
    // one pending, so it is cleared.
    if (!schema) {
        PyErr_Clear();
        return;
    }
    if (schema->release) schema->release(schema);
    delete schema;
}

void free_stream_capsule(PyObject* capsule) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, kStreamCapsule));
    if (!stream) {
        PyErr_Clear();
        return;
    }
    if (stream->release) stream->release(stream);
    delete stream;
}

template <class Structure>
py::Owned capsule_of(Structure* structure, const char* name, PyCapsule_Destructor destructor) {
    PyObject* capsule = PyCapsule_New(structure, name, destructor);
    if (!capsule) {
        if (structure->release) structure->release(structure);
        delete structure;
        py::throw_pending();
    }
    return py::Owned::steal(capsule);
}

// Until capsule_of takes it, the structure has no owner, so a throwing export_schema would leak it
// without this catch.
py::Owned table_schema(ArrowTableObject* self, py::Args&) {
    auto* schema = new ArrowSchema{};
    try {
        export_schema(self->value, schema);
    } catch (...) {
        delete schema;
        throw;
    }
    return capsule_of(schema, kSchemaCapsule, &free_schema_capsule);
}

py::Owned table_stream(ArrowTableObject* self, py::Args&) {
    // A requested schema is a request only: the columns keep the types they were built with.
    auto* stream = new ArrowArrayStream{};
    export_stream(self->value, stream);
    return capsule_of(stream, kStreamCapsule, &free_stream_capsule);
}

py::Owned table_repr(ArrowTableObject* self) {
    return py::str("_ArrowTable (" + std::to_string(self->value->row_count) + " rows, " +
                   std::to_string(self->value->columns.size()) + " columns)");
}

PyMethodDef kMethods[] = {
    py::method<"__arrow_c_schema__($self)\n--\n\n", &table_schema>(),
    py::method<"__arrow_c_stream__($self, requested_schema=None)\n--\n\n", &table_stream>(),
    py::kMethodsEnd,
};

}  // namespace

void define_arrow_table(py::ClassBuilder& builder) {
    builder.instance<ArrowTableObject>();
    builder.methods(kMethods);
    builder.repr<&table_repr>();
}

}  // namespace tabulon::bindings
