// The one include of the CPython headers for the binding layer, with the size type that
// every "#" format and length in this code assumes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
