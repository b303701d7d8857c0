// A file written beside its target under a temporary name and renamed over it only when
// complete, so readers see the old file or the new one, never a part. Dropping an
// uncommitted file removes the temporary. The file gets the mode a newly created file
// would get (0666 less the process's umask).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "result.hpp"
#include "xlsx/container/zip_writer.hpp"

namespace tabulon::xlsx {

class AtomicFile final : public ByteSink {
public:
    [[nodiscard]] static Result<std::unique_ptr<AtomicFile>> create(const std::string& target);
    ~AtomicFile() override;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Buffered; a failure is remembered and reported by commit().
    bool write(const char* data, std::size_t size) override;
    // Flushes, closes and renames into place.
    [[nodiscard]] Result<std::monostate> commit();

private:
    AtomicFile(std::string target, std::string temporary, int fd) noexcept
        : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
    bool write_all(const char* data, std::size_t size);
    bool flush();
    void discard() noexcept;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
};

}  // namespace tabulon::xlsx
