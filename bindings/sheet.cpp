// The Python class Sheet: a handle on one writable core sheet. Made only by the
// module's own methods (no constructor).
#include "types.hpp"

namespace tabulon::bindings {

void define_sheet(py::ClassBuilder& builder) {
    (void)builder;
}

}  // namespace tabulon::bindings
