#include "xlsx/container/atomic_file_writer.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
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

// The file a path names once symbolic links are followed, as open() would follow them; a
// dangling link gives the path it points to, where the file will be created.
Result<std::string> follow_links(const std::string& target) {
    std::string path = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return system_error(errno, "Cannot write", target);
        if (static_cast<std::size_t>(n) >= link.size()) return system_error(ENAMETOOLONG, "Cannot write", target);
        link.resize(static_cast<std::size_t>(n));
        if (!link.empty() && link.front() == '/') {
            path = std::move(link);
        } else {
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return system_error(ELOOP, "Cannot write", target);
}

// ".<name>.tmp-XXXXXX" within the file-name limit: a long name is shortened, at a
// character boundary.
std::string temporary_name(const std::string& base) {
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAdded = 1 + 11;  // "." and ".tmp-XXXXXX"
    std::size_t keep = std::min(base.size(), kNameMax - kAdded);
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    std::string name(".");
    name.append(base, 0, keep);
    name.append(".tmp-XXXXXX");
    return name;
}

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const std::string& given) {
    if (given.empty() || given.find('\0') != std::string::npos) return system_error(ENOENT, "Cannot write", given);
    Result<std::string> followed = follow_links(given);
    if (!followed) return followed.error();
    const std::string target = std::move(followed).value();
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR, "Cannot write", given);
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO, a device or a socket cannot be replaced by renaming a file over it: it
        // is written as open() would write it.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return system_error(errno, "Cannot write", given);
        return std::unique_ptr<AtomicFile>(new AtomicFile(given, std::string(), fd, Mode::Direct));
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + temporary_name(base);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return system_error(errno, "Cannot create a file in the folder of", given);
    // An existing file keeps its mode; a new one gets what open() would give it.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)!::fchown(fd, st.st_uid, st.st_gid);  // where permitted (as root), the owner too
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~current_umask()));
    // A file with other hard links keeps its identity: the finished bytes are copied
    // into it rather than a new file renamed over one of its names.
    const Mode mode = exists && st.st_nlink > 1 ? Mode::CopyInPlace : Mode::Rename;
    auto file = std::unique_ptr<AtomicFile>(new AtomicFile(given, std::move(temporary), fd, mode));
    file->real_target_ = target;
    return file;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (mode_ != Mode::Direct) ::unlink(temporary_.c_str());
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
    if (mode_ == Mode::Direct) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return system_error(errno, "Cannot write", target_);
        return std::monostate{};
    }
    // On disk before it takes the target's name, so a crash leaves the old file or the
    // new one, never an empty one.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        const int number = errno;
        discard();
        return system_error(number, "Cannot write", target_);
    }
    if (mode_ == Mode::CopyInPlace) {
        const int number = copy_into_target();
        discard();
        if (number != 0) return system_error(number, "Cannot write", target_);
        return std::monostate{};
    }
    if (::close(fd_) != 0) {
        const int number = errno;
        fd_ = -1;
        ::unlink(temporary_.c_str());
        return system_error(number, "Cannot write", target_);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), real_target_.c_str()) != 0) {
        const int number = errno;
        ::unlink(temporary_.c_str());
        return system_error(number, "Cannot write", target_);
    }
    // The rename itself is made durable with the folder.
    const std::size_t slash = real_target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : real_target_.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::monostate{};
}

int AtomicFile::copy_into_target() {
    const int out = ::open(real_target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return errno;
    int number = 0;
    std::string chunk(kBufferSize, '\0');
    if (::lseek(fd_, 0, SEEK_SET) != 0) number = errno;
    while (number == 0) {
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno != EINTR) number = errno;
            continue;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n && number == 0;) {
            const ssize_t w = ::write(out, chunk.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno != EINTR) number = errno;
                continue;
            }
            done += w;
        }
    }
    if (number == 0 && ::fsync(out) != 0 && errno != EINVAL) number = errno;
    if (::close(out) != 0 && number == 0 && errno != EINTR) number = errno;
    return number;
}

}  // namespace tabulon::xlsx
