// A file written beside its target under a temporary name, synced, and renamed over it
// only when complete, so readers see the old file or the new one, never a part. Dropping
// an uncommitted file removes the temporary. Symbolic links are followed to the real
// target; an existing file keeps its mode (a new one gets 0666 less the umask) and, when
// it has other hard links, its identity (the bytes are copied into it); a FIFO or device
// is written directly, as open() would.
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
    // Rename: a temporary renamed over the target. CopyInPlace: a temporary whose bytes are
    // copied into the existing target (one with other hard links). Direct: the target
    // itself (a FIFO or a device), written as it goes.
    enum class Mode { Rename, CopyInPlace, Direct };
    AtomicFile(std::string target, std::string temporary, int fd, Mode mode) noexcept
        : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), mode_(mode) {}
    bool write_all(const char* data, std::size_t size);
    bool flush();
    void discard() noexcept;
    int copy_into_target();

    std::string target_;       // as given, for messages
    std::string real_target_;  // with symbolic links followed
    std::string temporary_;
    int fd_ = -1;
    Mode mode_ = Mode::Rename;
    int error_ = 0;
    std::string buffer_;
};

}  // namespace tabulon::xlsx
