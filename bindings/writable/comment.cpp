// The Python class Comment: a handle on one comment record of a writable sheet (made
// only by the module's own methods). Its position is fixed; author and text can be
// replaced, each setter under an exclusive claim of the Python object.
#include <string_view>

#include "module/types.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "writable/writable_objects.hpp"

namespace tabulon::bindings {

namespace {

py::Owned author(CommentObject* self) { return py::str(self->value->author()); }
py::Owned text(CommentObject* self) { return py::str(self->value->text()); }
py::Owned row(CommentObject* self) { return py::unsigned_integer(self->value->row()); }
py::Owned column(CommentObject* self) { return py::unsigned_integer(self->value->column()); }

py::Owned coordinate(CommentObject* self) {
    return py::tuple_of(py::unsigned_integer(self->value->row()), py::unsigned_integer(self->value->column()));
}

void set_author(CommentObject* self, PyObject* value) { self->value->set_author(py::to_str(value, "val")); }
void set_text(CommentObject* self, PyObject* value) { self->value->set_text(py::to_str(value, "val")); }

PyGetSetDef kGetSet[] = {
    py::property<&author, &set_author, py::Claim::Exclusive>("author"),
    py::property<&text, &set_text, py::Claim::Exclusive>("text"),
    py::getter<&coordinate>("coordinate"),
    py::getter<&row>("row"),
    py::getter<&column>("column"),
    py::kGetSetEnd,
};

}  // namespace

void define_comment(py::ClassBuilder& builder) {
    builder.instance<CommentObject>();
    builder.getset(kGetSet);
}

}  // namespace tabulon::bindings
