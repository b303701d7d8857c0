// The Python class Comment: a handle on one comment record of a writable sheet. Made
// only by the module's own methods (no constructor).
#include "types.hpp"

namespace tabulon::bindings {

void define_comment(py::ClassBuilder& builder) {
    (void)builder;
}

}  // namespace tabulon::bindings
