// The Python class tabulon.readable.Finder: snapshots of Python worksheets and the
// sheet lookups over them. Constructor and members arrive with their behaviour; until then
// the class cannot be instantiated.
#include "types.hpp"

namespace tabulon::bindings {

void define_finder(py::ClassBuilder& builder) {
    builder.doc("Finder(sheets)\n--\n\n");
}

}  // namespace tabulon::bindings
