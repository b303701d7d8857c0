// The JSON export as one Python str, built without a separate UTF-8 decoding pass.
#pragma once

#include <vector>

#include "json_writer.hpp"
#include "py/owned.hpp"

namespace tabulon::bindings {

// The export text as one str, written straight into the str's own buffer: one byte per
// character when everything is ASCII (a copy of each piece), else the narrowest kind that
// holds every character, decoded piece by piece. Text that is not well-formed UTF-8 goes
// through CPython's decoder, which reports it.
py::Owned json_str(const std::vector<JsonPiece>& pieces);

}  // namespace tabulon::bindings
