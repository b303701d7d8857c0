// libFuzzer target: any bytes as a stored form, through every loader. The input is
//   u32 head length, u32 cells length, head, cells, texts (the rest)
// (lengths clamped to what is there); the head's checksum is set right before loading, so
// mutations reach the checks behind it. A form that loads must save again to a form that
// loads to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_form.hpp"

using namespace tabulon;

namespace {

// Builds the FormView that every loader takes, from the form's head, cells and texts in that
// order.
serial::FormView view(const serial::Form& form) { return {form.head, form.cells, form.texts}; }

// An input the loader rejects is skipped. Once one loads, its saved form must load again, and
// saving that second load must give byte-equal head, cells and texts. Comparing the second and
// third saves, not the input with the first save, lets a fuzzed form differ from the form the
// saver writes.
void check_book(const serial::Form& form) {
    Result<serial::LoadedBook> loaded = serial::load_book(view(form));
    if (!loaded) return;
    const serial::Form again = serial::save_book(*loaded.value().book, loaded.value().chosen_sheet);
    Result<serial::LoadedBook> reloaded = serial::load_book(view(again));
    if (!reloaded) std::abort();
    const serial::Form third = serial::save_book(*reloaded.value().book, reloaded.value().chosen_sheet);
    if (third.head != again.head || third.cells != again.cells || third.texts != again.texts) std::abort();
}

void check_snapshots(const serial::Form& form) {
    Result<serial::LoadedSnapshots> loaded = serial::load_snapshots(view(form));
    if (!loaded) return;
    // The saver needs a form kind. Head byte 1 equal to 4 picks ReadableSheet, and any other value
    // picks Finder.
    const auto kind = static_cast<std::uint8_t>(form.head[1]) == 4 ? serial::FormKind::ReadableSheet
                                                                     : serial::FormKind::Finder;
    const serial::Form again = serial::save_snapshots(loaded.value().snapshots, kind, loaded.value().formats.get());
    Result<serial::LoadedSnapshots> reloaded = serial::load_snapshots(view(again));
    if (!reloaded) std::abort();
    const serial::Form third =
        serial::save_snapshots(reloaded.value().snapshots, kind, reloaded.value().formats.get());
    if (third.head != again.head || third.cells != again.cells || third.texts != again.texts) std::abort();
    // Beyond byte equality, each reloaded snapshot's text(i) must equal value_text() of its i-th
    // cell, index by index.
    for (const SnapshotRef& snapshot : reloaded.value().snapshots)
        for (std::size_t i = 0; i < snapshot->size(); ++i)
            if (snapshot->text(i) != snapshot->cells()[i]->value_text()) std::abort();
}

// Cells get a weaker check: a loaded readable cell must save to a form that loads again, with no
// byte comparison.
void check_cell(const serial::Form& form) {
    Result<CellRef> loaded = serial::load_readable_cell(view(form));
    if (!loaded) return;
    const serial::Form again = serial::save_readable_cell(*loaded.value());
    if (!serial::load_readable_cell(view(again))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Two 32-bit lengths are read in host byte order. An input shorter than 8 bytes returns before
    // any loader runs.
    std::uint32_t lengths[2] = {0, 0};
    for (std::uint32_t& length : lengths) {
        if (input.size() < sizeof length) return 0;
        std::memcpy(&length, input.data(), sizeof length);
        input.remove_prefix(sizeof length);
    }
    serial::Form form;
    // Each length is clamped to what remains. With a head length of 1000 and 30 bytes left, the
    // head gets 30 bytes, the cells are empty, and the texts take whatever follows.
    form.head.assign(input.substr(0, std::min<std::size_t>(lengths[0], input.size())));
    input.remove_prefix(form.head.size());
    form.cells.assign(input.substr(0, std::min<std::size_t>(lengths[1], input.size())));
    input.remove_prefix(form.cells.size());
    form.texts.assign(input);
    // For heads of 7 bytes or more, the last 4 bytes are overwritten with the checksum of the rest
    // of the head, the cells and the texts, so a mutated body passes the checksum. Shorter heads
    // go in unchanged.
    if (form.head.size() >= 7) {
        const std::uint32_t crc = serial::form_checksum(std::string_view(form.head).substr(0, form.head.size() - 4),
                                                        form.cells, form.texts);
        std::memcpy(form.head.data() + form.head.size() - 4, &crc, sizeof crc);
    }
    // Every input goes through all three loaders, whatever its kind.
    check_book(form);
    check_snapshots(form);
    check_cell(form);
    return 0;
}
