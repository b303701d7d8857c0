/*
 * Writes the columns of an Arrow-exporting object into the sheet as cells. The schema, and either
 * a stream or one array, are moved out of their capsules into owners that release them on every
 * exit. plan_frame plans the columns from the schema alone, and each batch's cells are appended to
 * one CellBatch without the interpreter lock. The rows follow an optional header row and advance
 * by each batch's length. The sheet is written only after every batch has converted, so an error
 * leaves it unchanged.
 */
#include "frames/write_frame.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "arrow/frame_cells.hpp"
#include "py/allow_threads.hpp"
#include "py/errors.hpp"
#include "py/results.hpp"

namespace tabulon::bindings {

namespace {

enum Param { kFrame, kStartRow, kStartCol, kHeader, kIndex };

// Owners of moved Arrow structures: released exactly once, when they go out of scope.
struct OwnedSchema {
    // The structure is zero-initialised, so release stays null until a structure is moved in, and
    // the destructor then does nothing.
    ArrowSchema value{};
    ~OwnedSchema() {
        if (value.release) value.release(&value);
    }
};
struct OwnedArray {
    ArrowArray value{};
    ~OwnedArray() {
        if (value.release) value.release(&value);
    }
};
struct OwnedStream {
    ArrowArrayStream value{};
    ~OwnedStream() {
        if (value.release) value.release(&value);
    }
};

// Moves the structure out of a capsule of that name, as the PyCapsule rules require: the
// capsule's copy is marked released, so its destructor leaves it alone.
template <class Structure>
void move_out_of(PyObject* capsule, const char* name, const char* parameter, Structure& out) {
    // The name is checked first, so a capsule of another kind is a TypeError and is never read as
    // the wrong structure.
    if (!PyCapsule_IsValid(capsule, name))
        py::raise_format(PyExc_TypeError, "argument '%s': expected a PyCapsule named '%s', got %R", parameter, name,
                         capsule);
    auto* source = static_cast<Structure*>(PyCapsule_GetPointer(capsule, name));
    if (!source) py::throw_pending();
    // A null release marks a structure that has already been moved out of this capsule.
    if (!source->release)
        py::raise_format(PyExc_ValueError, "argument '%s': the '%s' capsule was already consumed", parameter, name);
    // The bitwise copy moves ownership: afterwards only `out` may call release, which is why the
    // source's release is cleared.
    std::memcpy(&out, source, sizeof out);
    source->release = nullptr;
}

[[noreturn]] void raise_frame_error(const FrameError& error, const char* parameter) {
    PyObject* type = error.kind == FrameError::Kind::Type       ? PyExc_TypeError
                     : error.kind == FrameError::Kind::Overflow ? PyExc_OverflowError
                                                                : PyExc_ValueError;
    py::raise_format(type, "argument '%s': %s", parameter, error.message.c_str());
}

void add_header(const FramePlan& plan, std::uint32_t row, std::uint64_t first_col, CellBatch& batch) {
    // An empty name leaves its header cell unwritten. Name k goes to column first_col + k, whose
    // range the caller has checked.
    for (std::size_t k = 0; k < plan.names.size(); ++k)
        if (!plan.names[k].empty())
            batch.add(Coordinate{row, static_cast<std::uint16_t>(first_col + k)}, CellValue::text(plan.names[k]));
}

}  // namespace

py::Owned sheet_write_frame(SheetObject* self, py::Args& args) {
    PyObject* frame = args[kFrame];
    const char* parameter = args.name(kFrame);
    const std::uint32_t start_row = args[kStartRow] ? args.u32(kStartRow) : 1;
    const std::uint16_t start_col = args[kStartCol] ? args.u16(kStartCol) : 1;
    const bool header = args[kHeader] ? args.boolean(kHeader) : true;
    const bool keep_index = args[kIndex] ? args.boolean(kIndex) : false;

    OwnedSchema schema;
    OwnedStream stream;
    OwnedArray single;  // the one array of __arrow_c_array__
    bool streaming = false;
    // The stream is preferred when both methods exist. A result of -1 means an exception is set,
    // and the next branch rethrows it instead of treating the attribute as missing.
    if (PyObject_HasAttrStringWithError(frame, "__arrow_c_stream__") == 1) {
        const py::Owned capsule = py::check(PyObject_CallMethod(frame, "__arrow_c_stream__", nullptr));
        move_out_of(capsule.get(), "arrow_array_stream", parameter, stream.value);
        streaming = true;
        if (const int rc = stream.value.get_schema(&stream.value, &schema.value); rc != 0) {
            const char* why = stream.value.get_last_error(&stream.value);
            py::raise_format(PyExc_ValueError, "argument '%s': the frame's stream failed (%s)", parameter,
                             why ? why : std::strerror(rc));
        }
    } else if (PyErr_Occurred()) {
        py::throw_pending();
    } else if (PyObject_HasAttrStringWithError(frame, "__arrow_c_array__") == 1) {
        const py::Owned pair = py::check(PyObject_CallMethod(frame, "__arrow_c_array__", nullptr));
        if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2)
            py::raise_format(PyExc_TypeError, "argument '%s': __arrow_c_array__ must return two capsules, got %R",
                             parameter, pair.get());
        // The schema is moved out first; if the array capsule then fails, the schema's owner still
        // releases it.
        move_out_of(PyTuple_GET_ITEM(pair.get(), 0), "arrow_schema", parameter, schema.value);
        move_out_of(PyTuple_GET_ITEM(pair.get(), 1), "arrow_array", parameter, single.value);
    } else {
        // The second attribute lookup may also have failed with an exception, which takes
        // precedence over the TypeError.
        if (PyErr_Occurred()) py::throw_pending();
        py::raise_format(PyExc_TypeError,
                         "argument '%s': expected an object with __arrow_c_stream__ or __arrow_c_array__, got %T",
                         parameter, frame);
    }

    FramePlan plan;
    // Planning needs only the schema, so a frame whose types cannot be written fails before any
    // batch is read.
    if (auto error = plan_frame(schema.value, keep_index, plan)) raise_frame_error(*error, parameter);

    CellBatch batch;
    std::uint64_t next_row = start_row;
    if (header) {
        // For example, start_col 65530 with 10 names reaches column 65539, which is past 65535, so
        // this raises OverflowError before the narrowing casts in add_header.
        if (!plan.names.empty() && std::uint64_t{start_col} + plan.names.size() - 1 > 0xffff)
            raise_frame_error({FrameError::Kind::Overflow,
                               "column " + std::to_string(std::uint64_t{start_col} + plan.names.size() - 1) +
                                   " is out of range for an unsigned 16-bit integer (0 to 65535)"},
                              parameter);
        add_header(plan, start_row, start_col, batch);
        ++next_row;
    }
    const auto add_batch = [&](const ArrowArray& array) {
        std::optional<FrameError> error = py::allow_threads(
            [&] { return append_batch_cells(schema.value, array, plan, next_row, start_col, batch); });
        if (error) raise_frame_error(*error, parameter);
        // A negative length adds nothing, so next_row never moves backwards.
        next_row += static_cast<std::uint64_t>(array.length > 0 ? array.length : 0);
    };
    if (streaming) {
        for (;;) {
            // Each batch gets a fresh owner, so every array is released at the end of its
            // iteration, once its cells have been converted.
            OwnedArray array;
            if (const int rc = stream.value.get_next(&stream.value, &array.value); rc != 0) {
                const char* why = stream.value.get_last_error(&stream.value);
                py::raise_format(PyExc_ValueError, "argument '%s': the frame's stream failed (%s)", parameter,
                                 why ? why : std::strerror(rc));
            }
            if (!array.value.release) break;  // the end of the stream
            add_batch(array.value);
        }
    } else {
        add_batch(single.value);
    }
    // An empty frame with no header leaves the sheet untouched and does not take its lock.
    if (batch.empty()) return py::none();
    self->value->write([&](SheetContent& sheet) { sheet.write_cells(batch); });
    return py::none();
}

}  // namespace tabulon::bindings
