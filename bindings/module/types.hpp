// The module's classes: one heap type each per process, created on first use (the
// module initialiser creates them all, in registration order) and kept until the process
// ends. Each class's file defines define_<class>(py::ClassBuilder&), which fills in its
// constructor, layout, methods, properties and slots; this table fixes its full name
// (and so its __module__) and whether Python may subclass it.
//
// Instance types for a class: using SheetObject = py::Instance<ClassOf<ClassId::Sheet>, Ref<Sheet>>;
#pragma once

#include "py/class_builder.hpp"

namespace tabulon::bindings {

enum class ClassId { Service, Book, Sheet, Cell, Comment, Finder, ReadableSheet, ReadableCell, ArrowTable };
inline constexpr int kClassCount = 9;

// The class's type object (a borrowed reference, kept in the process state), created on
// first use; throws PythonError if creating it fails.
PyTypeObject* class_type(ClassId id);

// The name used in messages ("Sheet") for a class.
constexpr const char* class_name(ClassId id) {
    constexpr const char* names[kClassCount] = {"Service", "Book",          "Sheet",        "Cell",       "Comment",
                                                "Finder",  "ReadableSheet", "ReadableCell", "_ArrowTable"};
    return names[static_cast<int>(id)];
}

// The Class parameter of py::Instance for a class of this module.
template <ClassId Id>
struct ClassOf {
    static constexpr ClassId id = Id;
    static constexpr const char* name = class_name(Id);
    static PyTypeObject* type() { return class_type(Id); }
};

void define_service(py::ClassBuilder& builder);
void define_book(py::ClassBuilder& builder);
void define_sheet(py::ClassBuilder& builder);
void define_cell(py::ClassBuilder& builder);
void define_comment(py::ClassBuilder& builder);
void define_finder(py::ClassBuilder& builder);
void define_readable_sheet(py::ClassBuilder& builder);
void define_readable_cell(py::ClassBuilder& builder);
void define_arrow_table(py::ClassBuilder& builder);

}  // namespace tabulon::bindings
