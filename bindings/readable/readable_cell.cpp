// The Python class tabulon.readable.ReadableCell: a handle on one cell record of a
// snapshot. Made only by the module's own methods (no constructor).
#include "types.hpp"

namespace tabulon::bindings {

void define_readable_cell(py::ClassBuilder& builder) {
    (void)builder;
}

}  // namespace tabulon::bindings
