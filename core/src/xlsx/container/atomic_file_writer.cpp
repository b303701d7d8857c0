#include "xlsx/container/atomic_file_writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tabulon::xlsx {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

Error system_error(int number, const std::string& what, const std::string& path) {
    return Error{ErrorCode::SystemCall, what + " '" + path + "': " + std::strerror(number), number};
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (!status) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) return system_error(ENOENT, "Cannot write", target);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return system_error(EISDIR, "Cannot write", target);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "." + base + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return system_error(errno, "Cannot create a file in the folder of", target);
    ::fchmod(fd, 0666 & ~current_umask());
    return std::unique_ptr<AtomicFile>(new AtomicFile(target, std::move(temporary), fd));
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
    }
}

bool AtomicFile::write_all(const char* p, std::size_t left) {
    while (left > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return error_ == 0;
}

bool AtomicFile::flush() {
    const bool ok = write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool AtomicFile::write(const char* data, std::size_t size) {
    if (error_) return false;
    if (buffer_.size() + size > kBufferSize) {
        if (!flush()) return false;
        if (size >= kBufferSize) return write_all(data, size);  // large chunks go straight through
    }
    if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
    buffer_.append(data, size);
    return true;
}

Result<std::monostate> AtomicFile::commit() {
    if (fd_ < 0) return system_error(EBADF, "Cannot write", target_);
    if (!flush()) {
        const int number = error_;
        discard();
        return system_error(number, "Cannot write", target_);
    }
    if (::close(fd_) != 0) {
        const int number = errno;
        fd_ = -1;
        ::unlink(temporary_.c_str());
        return system_error(number, "Cannot write", target_);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int number = errno;
        ::unlink(temporary_.c_str());
        return system_error(number, "Cannot write", target_);
    }
    return std::monostate{};
}

}  // namespace tabulon::xlsx
