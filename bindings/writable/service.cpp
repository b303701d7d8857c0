// The Python class Service, the subclassable base of report generators: it keeps the
// connection object it was made with (never inspected; visited by the garbage collector)
// and a book of its own, reached only through the underscore methods and the exports.
// The hooks summary_0 and _fmt_0 are for subclasses; the base versions only refuse.
#include <string>

#include "module/types.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "writable/book_methods.hpp"
#include "writable/writable_objects.hpp"
#include "writable/xlsx_output.hpp"

namespace tabulon::bindings {

namespace {

py::Owned service_new(PyTypeObject* type, py::Args& args) {
    // Allocated through the type's own slot, so a Python subclass gets its own instance.
    return py::new_instance_of<ServiceObject>(type, ServicePayload{py::Owned::incref(args[0]), make_ref<Book>()});
}

Book& book_of(ServiceObject* self) { return *self->value.book; }

py::Owned add_sheet(ServiceObject* self, py::Args& args) { return book_add_sheet(book_of(self), args); }
py::Owned copy_sheet(ServiceObject* self, py::Args& args) { return book_copy_sheet(book_of(self), args); }
py::Owned get_sheet_index(ServiceObject* self, py::Args& args) { return book_get_sheet_index(book_of(self), args); }
py::Owned get_sheet_name(ServiceObject* self, py::Args& args) { return book_get_sheet_name(book_of(self), args); }
py::Owned to_json(ServiceObject* self, py::Args&) { return book_to_json(book_of(self)); }
py::Owned to_dict(ServiceObject* self, py::Args&) { return book_to_dict(book_of(self)); }
py::Owned to_xlsx(ServiceObject* self, py::Args& args) { return book_to_xlsx(book_of(self), args); }
py::Owned sheets(ServiceObject* self) { return book_sheets(book_of(self)); }

py::Owned conn_db(ServiceObject* self) {
    PyObject* conn = self->value.conn_db.get();
    return py::Owned::incref(conn ? conn : Py_None);
}

py::Owned summary_0(ServiceObject*, py::Args& args) {
    py::check_list(args[0], "sheets");
    py::raise(PyExc_NotImplementedError, "Method 'summary_0' is not implemented");
}

py::Owned fmt_0(ServiceObject*, py::Args&) { py::raise(PyExc_NotImplementedError, "Method 'fmt_0' is not implemented"); }

py::Owned service_repr(ServiceObject* self) {
    const py::Owned qualname = py::check(PyType_GetQualName(Py_TYPE(self)));
    const std::size_t count = book_sheet_count(book_of(self));
    return py::check(PyUnicode_FromFormat("%U, sheets: %zu", qualname.get(), count));
}

PyMethodDef kMethods[] = {
    py::method<"summary_0($self, sheets, /, **kwargs)\n--\n\n", &summary_0>(),
    py::method<"_fmt_0($self, **kwargs)\n--\n\n", &fmt_0>(),
    py::method<"_add_sheet($self, name)\n--\n\n", &add_sheet>(),
    py::method<"_copy_sheet($self, sheet)\n--\n\n", &copy_sheet>(),
    py::method<"_get_sheet_index($self, idx)\n--\n\n", &get_sheet_index>(),
    py::method<"_get_sheet_name($self, name)\n--\n\n", &get_sheet_name>(),
    py::method<"to_json($self)\n--\n\n", &to_json>(),
    py::method<"to_dict($self)\n--\n\n", &to_dict>(),
    py::method<"to_xlsx($self, file, styles=None)\n--\n\n", &to_xlsx>(),
    py::kMethodsEnd,
};

PyGetSetDef kGetSet[] = {
    py::getter<&conn_db>("_conn_db"),
    py::getter<&sheets>("_sheets"),
    py::kGetSetEnd,
};

}  // namespace

void define_service(py::ClassBuilder& builder) {
    builder.constructor<"Service(conn_db)\n--\n\n", &service_new>();
    builder.instance<ServiceObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&service_repr>();
}

}  // namespace tabulon::bindings
