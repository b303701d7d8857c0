/*
 * Frames the head of a stored form and walks its sections. open_head writes the version and kind,
 * and callers append sections. seal_form then appends the end tag and a CRC-32 over head, cells
 * and texts. read_head checks all of this and returns a reader over the top-level sections only,
 * which next_section splits into tag and payload.
 */
#include "serial/form_sections.hpp"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

namespace tabulon::serial {

Error form_error(std::string_view problem) {
    std::string message = "not a valid tabulon form: ";
    message.append(problem);
    return Error{ErrorCode::ContentInvalid, std::move(message)};
}

FormWriter open_head(std::string& head, FormKind kind) {
    FormWriter writer(head);
    writer.put(kFormVersion);
    writer.put(static_cast<std::uint8_t>(kind));
    return writer;
}

// The CRC runs on through the three parts in turn, so moving bytes between head, cells and texts
// changes it.
std::uint32_t form_checksum(std::string_view head, std::string_view cells, std::string_view texts) noexcept {
    std::uint32_t crc = libdeflate_crc32(0, head.data(), head.size());
    crc = libdeflate_crc32(crc, cells.data(), cells.size());
    return libdeflate_crc32(crc, texts.data(), texts.size());
}

// The end tag is written before the checksum is taken, so the checksum covers it.
void seal_form(Form& form) {
    FormWriter head(form.head);
    head.put(static_cast<std::uint8_t>(Tag::End));
    head.put(form_checksum(form.head, form.cells, form.texts));
}

Result<FormKind> form_kind(std::string_view head) {
    if (head.empty()) return form_error("the form is empty");
    const auto version = static_cast<std::uint8_t>(head[0]);
    if (version != kFormVersion)
        return form_error("form version " + std::to_string(version) + " cannot be read by this release (it reads version " +
                          std::to_string(kFormVersion) + ")");
    // The version is checked first, so even a one-byte head of another version reports its
    // version.
    if (head.size() < 2) return form_error("the form is cut short");
    const auto kind = static_cast<std::uint8_t>(head[1]);
    if (kind < static_cast<std::uint8_t>(FormKind::Book) || kind > static_cast<std::uint8_t>(FormKind::ReadableCell))
        return form_error("unknown object kind " + std::to_string(kind));
    return static_cast<FormKind>(kind);
}

Result<FormReader> read_head(const FormView& form, std::initializer_list<FormKind> kinds, FormKind& kind) {
    const std::string_view head = form.head;
    Result<FormKind> found = form_kind(head);
    if (!found) return found.error();
    kind = found.value();
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return form_error("a form of another object kind");
    constexpr std::size_t kTrailer = 1 + sizeof(std::uint32_t);  // end tag, checksum
    // The shortest head is version, kind, end tag and checksum: 2 + 5 = 7 bytes. The byte five
    // from the end must be the end tag 0.
    if (head.size() < 2 + kTrailer || static_cast<std::uint8_t>(head[head.size() - kTrailer]) != 0)
        return form_error("the form is cut short");
    std::uint32_t stored;
    std::memcpy(&stored, head.data() + head.size() - sizeof stored, sizeof stored);
    // Checked over every head byte but the checksum itself, the same span seal_form covered.
    if (stored != form_checksum(head.substr(0, head.size() - sizeof stored), form.cells, form.texts))
        return form_error("the checksum does not match (the form was changed or cut short)");
    return FormReader(head.substr(2, head.size() - 2 - kTrailer));
}

bool next_section(FormReader& level, Section& section) {
    // At the level's end this returns false without marking the reader failed, which tells a clean
    // end from a malformed one.
    if (level.at_end()) return false;
    std::uint8_t tag;
    std::uint64_t length;
    std::string_view payload;
    // The length is checked against what is left before the cast, so a huge stored length fails
    // instead of being narrowed.
    if (!level.get(tag) || !level.get(length) || !level.can_hold(length, 1) ||
        !level.bytes(static_cast<std::size_t>(length), payload))
        return false;
    section = {static_cast<Tag>(tag), payload};
    return true;
}

}  // namespace tabulon::serial
