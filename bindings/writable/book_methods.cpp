#include "book_methods.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "huge_pages.hpp"
#include "json_writer.hpp"
#include "module/core_errors.hpp"
#include "py/results.hpp"
#include "result.hpp"
#include "writable_objects.hpp"

namespace tabulon::bindings {

namespace {

py::Owned sheet_or_none(SheetRef&& sheet) {
    if (!sheet) return py::none();
    return py::new_instance<SheetObject>(std::move(sheet));
}

// The narrowest str kind for a piece of valid UTF-8 and its length in code points, read
// from the lead bytes alone; false for a byte sequence that is not well-formed UTF-8.
struct PieceShape {
    Py_UCS4 max_char = 127;
    std::size_t length = 0;
};

bool shape_of(std::string_view text, PieceShape& shape) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        std::size_t size;
        Py_UCS4 code;
        if (c < 0x80) {
            ++p;
            ++shape.length;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            size = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            size = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            size = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < size) return false;
        for (std::size_t k = 1; k < size; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not well-formed.
        if ((size == 3 && code < 0x800) || (size == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        shape.max_char = std::max(shape.max_char, code);
        shape.length += 1;
        p += size;
    }
    return true;
}

// Decodes well-formed UTF-8 into code units of width Unit.
template <class Unit>
Unit* decode_into(std::string_view text, Unit* out) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *out++ = c;
            ++p;
        } else if (c < 0xE0) {
            *out++ = static_cast<Unit>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = static_cast<Unit>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            *out++ = static_cast<Unit>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
            p += 4;
        }
    }
    return out;
}

// The export text as one str, written straight into the str's own buffer: one byte per
// character when everything is ASCII (a copy of each piece), else the narrowest kind that
// holds every character, decoded piece by piece. Text that is not well-formed UTF-8 goes
// through CPython's decoder, which reports it.
py::Owned json_str(const std::vector<JsonPiece>& pieces) {
    std::size_t bytes = 0;
    bool ascii = true;
    for (const JsonPiece& piece : pieces) {
        bytes += piece.text.size();
        ascii = ascii && piece.ascii;
    }
    if (ascii) {
        py::Owned result = py::check(PyUnicode_New(static_cast<Py_ssize_t>(bytes), 127));
        char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(result.get()));  // not shared yet
        advise_huge_pages(out, bytes);
        for (const JsonPiece& piece : pieces) out = std::copy(piece.text.begin(), piece.text.end(), out);
        return result;
    }
    PieceShape shape;
    for (const JsonPiece& piece : pieces) {
        if (piece.ascii) {
            shape.length += piece.text.size();
        } else if (!shape_of(piece.text, shape)) {
            std::string joined;
            for (const JsonPiece& p : pieces) joined += p.text;
            return py::str(joined);
        }
    }
    py::Owned result = py::check(PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char));
    void* data = PyUnicode_DATA(result.get());
    advise_huge_pages(data, shape.length * static_cast<std::size_t>(PyUnicode_KIND(result.get())));
    switch (PyUnicode_KIND(result.get())) {
        case PyUnicode_1BYTE_KIND: {
            auto* out = static_cast<Py_UCS1*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
        case PyUnicode_2BYTE_KIND: {
            auto* out = static_cast<Py_UCS2*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
        default: {
            auto* out = static_cast<Py_UCS4*>(data);
            for (const JsonPiece& piece : pieces) out = decode_into(piece.text, out);
            break;
        }
    }
    return result;
}

std::atomic<PyObject*> g_json_module{nullptr};

// The json module, imported once when the module is made: importing inside calls would
// run the import machinery and take its locks, which a thread ended at interpreter exit
// may leave held, so that the exiting main thread waits for ever. `loads` itself is read
// at each call, so a replaced json.loads is honoured.
PyObject* json_module() {
    if (PyObject* json = g_json_module.load(std::memory_order_acquire)) return json;
    py::Owned json = py::check(PyImport_ImportModule("json"));
    PyObject* expected = nullptr;
    // Kept for the life of the runtime; a racing thread's copy is dropped.
    if (g_json_module.compare_exchange_strong(expected, json.get(), std::memory_order_acq_rel)) return json.release();
    return expected;
}

Result<std::vector<JsonPiece>> export_json(const Book& book) {
    return book.read([](const BookContent& content) { return to_json_pieces(content); });
}

}  // namespace

void cache_json_loads() { (void)json_module(); }

void forget_json_loads() noexcept { g_json_module.store(nullptr, std::memory_order_release); }

py::Owned book_add_sheet(Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book.write([&](BookContent& content) { return content.add_sheet(name); }));
}

py::Owned book_copy_sheet(Book& book, const py::Args& args) {
    const SheetRef source = args.instance<SheetObject>(0)->value;
    return sheet_or_none(book.write([&](BookContent& content) { return content.copy_sheet(source); }));
}

py::Owned book_get_sheet_index(const Book& book, const py::Args& args) {
    const std::int32_t idx = args.i32(0);
    return sheet_or_none(book.read([&](const BookContent& content) { return content.get_sheet_index(idx); }));
}

py::Owned book_get_sheet_name(const Book& book, const py::Args& args) {
    const std::string_view name = args.str(0);
    return sheet_or_none(book.read([&](const BookContent& content) { return content.get_sheet_name(name); }));
}

py::Owned book_sheets(const Book& book) {
    std::vector<SheetRef> sheets = book.read([](const BookContent& content) { return content.sheets(); });
    py::Owned list = py::check(PyList_New(static_cast<Py_ssize_t>(sheets.size())));
    Py_ssize_t index = 0;
    for (SheetRef& sheet : sheets) {
        py::Owned handle = py::new_instance<SheetObject>(std::move(sheet));
        PyList_SET_ITEM(list.get(), index++, handle.release());  // the list is not shared yet
    }
    return list;
}

std::size_t book_sheet_count(const Book& book) {
    return book.read([](const BookContent& content) { return content.sheet_count(); });
}

py::Owned book_to_json(const Book& book) {
    Result<std::vector<JsonPiece>> pieces = export_json(book);
    if (!pieces) raise_error(pieces.error());
    return json_str(pieces.value());
}

py::Owned book_to_dict(const Book& book) {
    const py::Owned text = book_to_json(book);
    const py::Owned loads = py::check(PyObject_GetAttrString(json_module(), "loads"));
    return py::check(PyObject_CallOneArg(loads.get(), text.get()));
}

}  // namespace tabulon::bindings
