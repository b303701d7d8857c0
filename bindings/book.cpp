// The Python class Book: a handle on one core book. Constructor and members arrive with
// their behaviour; until then the class cannot be instantiated.
#include "types.hpp"

namespace tabulon::bindings {

void define_book(py::ClassBuilder& builder) {
    builder.doc("Book()\n--\n\n");
}

}  // namespace tabulon::bindings
