// The Python class Cell: a handle on one cell record of a writable sheet. Made only by
// the module's own methods (no constructor).
#include "types.hpp"

namespace tabulon::bindings {

void define_cell(py::ClassBuilder& builder) {
    (void)builder;
}

}  // namespace tabulon::bindings
