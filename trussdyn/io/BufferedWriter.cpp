#include "io/BufferedWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/Error.h"
#include "io/TempFile.h"

namespace kelo {
namespace util {

namespace {
const char kCannotOpen[] = "Cannot Open File: ";
const char kCannotWrite[] = "Cannot Write File: ";
constexpr std::size_t kWriteBlock = 1u << 20;  // 1 MiB per write

// Past a file size limit the kernel would end the process by SIGXFSZ in the
// middle of a write; ignored for the write, the write fails and is cut back.
struct IgnoreFileSizeSignal {
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ~IgnoreFileSizeSignal() { std::signal(SIGXFSZ, previous); }
};

// The regular file that replacing path would replace (through a link), or ""
// when path is something else (a device, a pipe, a dangling link), which is
// then written in place. Missing: path itself.
std::string replacedFile(const std::string& path, bool& exists, struct stat& st) {
    exists = ::stat(path.c_str(), &st) == 0;
    if (!exists) {
        struct stat link;
        return ::lstat(path.c_str(), &link) == 0 ? std::string() : path;  // a dangling link
    }
    if (!S_ISREG(st.st_mode)) return std::string();
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}
}  // namespace

BufferedWriter::BufferedWriter() = default;

BufferedWriter::~BufferedWriter() { cutBack(); }

void BufferedWriter::open(const char* path, const char* mode) {
    close();
    path_ = path ? path : "";
    temporary_.clear();
    target_.clear();
    created_ = false;
    startSize_ = 0;
    std::FILE* f = nullptr;
    struct stat st;
    bool exists = false;
    const std::string replaced = path && mode[0] == 'w' ? replacedFile(path_, exists, st) : std::string();
    if (path && exists && S_ISDIR(st.st_mode)) stop(kCannotOpen + path_);
    std::string name;
    // A folder that takes no new file still lets an existing file be
    // rewritten in place, as a plain open would.
    const int fd = replaced.empty() ? -1 : createTemporaryBeside(replaced, name);
    if (fd < 0 && !replaced.empty() && !exists) stop(kCannotOpen + path_);
    if (fd >= 0) {
        // mkstemp makes the file private: give it the old file's mode, or
        // the mode a plain create would.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
        f = ::fdopen(fd, "w");
        if (!f) {
            ::close(fd);
            ::unlink(name.c_str());
            stop(kCannotOpen + path_);
        }
        temporary_ = name;
        target_ = replaced;
    } else {
        struct stat before;
        created_ = path && ::stat(path, &before) != 0;
        f = path ? std::fopen(path, mode) : nullptr;
        if (!f) stop(kCannotOpen + path_);
        struct stat now;
        startSize_ = ::fstat(fileno(f), &now) == 0 && S_ISREG(now.st_mode) ? static_cast<long long>(now.st_size) : -1;
    }
    // The writer buffers by itself; an unbuffered stream holds nothing back
    // that could land after a cut.
    std::setvbuf(f, nullptr, _IONBF, 0);
    file_ = f;
    buf_.resize(kWriteBlock);
    len_ = 0;
}

void BufferedWriter::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    if (size < buf_.size() - len_) {
        std::memcpy(buf_.data() + len_, p, size);
        len_ += size;
        return;
    }
    drain();
    if (!file_) return;
    // Large blocks go straight to the file, in pieces below 2^31 bytes.
    IgnoreFileSizeSignal guard;
    while (size > 0) {
        const std::size_t chunk = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        if (std::fwrite(p, 1, chunk, file_) != chunk) failWrite();
        p += chunk;
        size -= chunk;
    }
}

void BufferedWriter::setFailureText(const std::string& text) { failureText_ = text; }

void BufferedWriter::put(const char* s) {
    while (*s) put(*s++);
}

void BufferedWriter::put(const std::string& s) {
    for (char c : s) put(c);
}

void BufferedWriter::putUInt(unsigned long long v) {
    char tmp[24];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (buf_.size() - len_ < 24) drain();
    while (k) buf_[len_++] = tmp[--k];
}

void BufferedWriter::putInt(long long v) {
    if (v < 0) {
        put('-');
        putUInt(0ULL - static_cast<unsigned long long>(v));
    } else {
        putUInt(static_cast<unsigned long long>(v));
    }
}

void BufferedWriter::cutBack() {
    std::FILE* f = file_;
    file_ = nullptr;
    len_ = 0;
    if (!temporary_.empty()) {
        if (f) std::fclose(f);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return;
    }
    if (f) {
        // A device or pipe (start -1) cannot be cut back.
        if (startSize_ >= 0 && ::ftruncate(fileno(f), static_cast<off_t>(startSize_)) != 0) {
            // Nothing more can be done; the message still goes out.
        }
        std::fclose(f);
    }
    if (created_) ::unlink(path_.c_str());
    created_ = false;
}

void BufferedWriter::failWrite() {
    const int err = errno;
    cutBack();
    const std::string what = failureText_.empty() ? kCannotWrite + path_ : failureText_;
    stop(err ? what + ": " + std::strerror(err) : what);
}

void BufferedWriter::drain() {
    if (!file_) {
        len_ = 0;
        return;
    }
    if (len_) {
        IgnoreFileSizeSignal guard;
        errno = 0;
        if (std::fwrite(buf_.data(), 1, len_, file_) != len_) failWrite();
    }
    len_ = 0;
}

void BufferedWriter::flush() {
    drain();
    if (file_ && std::fflush(file_) != 0) failWrite();
}

void BufferedWriter::close() {
    if (!file_) return;
    drain();
    std::FILE* f = file_;
    errno = 0;
    if (std::fflush(f) != 0) failWrite();
    if (!temporary_.empty() && ::fsync(fileno(f)) != 0 && errno != EINVAL && errno != EROFS) failWrite();
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        // Already closed: an appended file is reopened only to be cut back.
        if (temporary_.empty()) file_ = std::fopen(path_.c_str(), "r+");
        failWrite();
    }
    if (!temporary_.empty()) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) failWrite();
        temporary_.clear();
    }
    created_ = false;
    std::vector<char>().swap(buf_);
}

}  // namespace util
}  // namespace kelo
