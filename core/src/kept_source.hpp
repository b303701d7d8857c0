// What a book opened from a file keeps of that file, so that saving can reuse what it
// does not model. Opaque here: the data model holds it without knowing the file format.
#pragma once

namespace tabulon {

struct KeptSource {
    virtual ~KeptSource() = default;
};

}  // namespace tabulon
