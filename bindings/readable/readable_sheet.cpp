// The Python class tabulon.readable.ReadableSheet: a handle on one read-only sheet
// snapshot. Made only by the module's own methods (no constructor).
#include "types.hpp"

namespace tabulon::bindings {

void define_readable_sheet(py::ClassBuilder& builder) {
    (void)builder;
}

}  // namespace tabulon::bindings
