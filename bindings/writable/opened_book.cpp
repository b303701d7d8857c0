#include "writable/opened_book.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "formats/file_styles.hpp"
#include "module/core_errors.hpp"
#include "py/allow_threads.hpp"
#include "readable/xlsx_input.hpp"
#include "writable/writable_objects.hpp"
#include "xlsx/package/book_opener.hpp"
#include "xlsx/package/kept_package.hpp"

namespace tabulon::bindings {

// The file is read, unzipped, parsed and turned into the book with the interpreter lock
// released; only taking the argument before and wrapping the book after hold it.
py::Owned book_from_xlsx(PyTypeObject* type, py::Args& args) {
    XlsxInput input = take_xlsx_input(args[0], args.name(0));
    std::optional<Result<BookRef>> opened = py::allow_threads([&]() -> std::optional<Result<BookRef>> {
        if (!input.fs_path.empty() || input.path) {
            read_path(input);
            if (input.read_errno != 0 || input.too_large) return std::nullopt;
        }
        return xlsx::open_book(owned_bytes(input));
    });
    if (!opened) raise_read_error(input);
    return py::new_instance_of<BookObject>(type, take_result(std::move(*opened)));
}

py::Owned book_file_styles(const Book& book) {
    // The package is immutable and shared: hold it, then build the dict without the lock.
    const std::shared_ptr<const KeptSource> kept = book.read([](const BookContent& b) { return b.kept(); });
    const auto* package = dynamic_cast<const xlsx::KeptPackage*>(kept.get());
    if (!package) return file_styles_dict(nullptr, {});
    return file_styles_dict(&package->formats(), package->used_style_numbers());
}

}  // namespace tabulon::bindings
