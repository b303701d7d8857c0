// The Python class Service, the subclassable base of report generators: a connection
// object and a book of its own. Constructor and members arrive with their behaviour; until
// then the class cannot be instantiated.
#include "types.hpp"

namespace tabulon::bindings {

void define_service(py::ClassBuilder& builder) {
    builder.doc("Service(conn_db)\n--\n\n");
}

}  // namespace tabulon::bindings
