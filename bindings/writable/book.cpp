// The Python class Book: a handle on one core book. Every member takes a shared claim;
// the work is shared with Service (book_methods).
#include <string>

#include "module/types.hpp"
#include "pickling/pickling.hpp"
#include "py/entry_points.hpp"
#include "py/results.hpp"
#include "writable/book_methods.hpp"
#include "writable/opened_book.hpp"
#include "writable/sheet_objects.hpp"
#include "writable/writable_objects.hpp"
#include "writable/xlsx_output.hpp"

namespace tabulon::bindings {

namespace {

// Any constructor arguments are ignored. Each call makes a new, empty core book and wraps it in an
// instance of `type`, so a Python subclass of Book gets an instance of its own type.
py::Owned book_new(PyTypeObject* type, py::Args&) {
    return py::new_instance_of<BookObject>(type, make_ref<Book>());
}

// Each wrapper hands the core book behind the handle to the book_methods function of the same
// name. Service calls these same functions with its own book.
py::Owned add_sheet(BookObject* self, py::Args& args) { return book_add_sheet(*self->value, args); }
py::Owned copy_sheet(BookObject* self, py::Args& args) { return book_copy_sheet(*self->value, args); }
py::Owned get_sheet_index(BookObject* self, py::Args& args) { return book_get_sheet_index(*self->value, args); }
py::Owned get_sheet_name(BookObject* self, py::Args& args) { return book_get_sheet_name(*self->value, args); }
py::Owned to_json(BookObject* self, py::Args&) { return book_to_json(*self->value); }
py::Owned to_dict(BookObject* self, py::Args&) { return book_to_dict(*self->value); }
py::Owned to_xlsx(BookObject* self, py::Args& args) { return book_to_xlsx(*self->value, args); }
// Getters take no Args. Each read of `sheets` builds a new list of new Sheet objects, so two reads
// never give the identical list.
py::Owned sheets(BookObject* self) { return book_sheets(*self->value); }
py::Owned define_name(BookObject* self, py::Args& args) { return book_define_name(*self->value, args); }
py::Owned defined_names(BookObject* self) { return book_defined_names(*self->value); }
py::Owned styles(BookObject* self) { return book_file_styles(*self->value); }

// The count is taken under the book's read lock, so a book with three sheets shows "Book, sheets:
// 3".
py::Owned book_repr(BookObject* self) {
    return py::str("Book, sheets: " + std::to_string(book_sheet_count(*self->value)));
}

// The text before "\n--\n\n" in each entry is the signature Python reports for it. from_xlsx is a
// class method, so it is called on the type and builds an instance of that type. __reduce_ex__ and
// __deepcopy__ give pickling and copy.deepcopy support.
PyMethodDef kMethods[] = {
    py::class_method<"from_xlsx($type, file)\n--\n\n", &book_from_xlsx>(),
    py::method<"add_sheet($self, name)\n--\n\n", &add_sheet>(),
    py::method<"copy_sheet($self, sheet)\n--\n\n", &copy_sheet>(),
    py::method<"get_sheet_index($self, idx)\n--\n\n", &get_sheet_index>(),
    py::method<"get_sheet_name($self, name)\n--\n\n", &get_sheet_name>(),
    py::method<"to_json($self)\n--\n\n", &to_json>(),
    py::method<"to_dict($self)\n--\n\n", &to_dict>(),
    py::method<"to_xlsx($self, file, styles=None, *, on_loss='keep')\n--\n\n", &to_xlsx>(),
    py::method<"define_name($self, name, refers_to, sheet=None)\n--\n\n", &define_name>(),
    py::method<"__reduce_ex__($self, protocol, /)\n--\n\n", &book_reduce>(),
    py::method<"__deepcopy__($self, memo, /)\n--\n\n", &book_deepcopy>(),
    py::kMethodsEnd,
};

// Only getters are listed here, so sheets, defined_names and styles cannot be assigned.
PyGetSetDef kGetSet[] = {
    py::getter<&sheets>("sheets"),
    py::getter<&defined_names>("defined_names"),
    py::getter<&styles>("styles"),
    py::kGetSetEnd,
};

}  // namespace

// Book() takes no arguments. The instance layout is BookObject, which the members above expect as
// `self`.
void define_book(py::ClassBuilder& builder) {
    builder.constructor<"Book()\n--\n\n", &book_new>();
    builder.instance<BookObject>();
    builder.methods(kMethods);
    builder.getset(kGetSet);
    builder.repr<&book_repr>();
}

}  // namespace tabulon::bindings
