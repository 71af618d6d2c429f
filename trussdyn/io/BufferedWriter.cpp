#include "io/BufferedWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "io/Error.h"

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
}  // namespace

BufferedWriter::BufferedWriter() = default;

BufferedWriter::~BufferedWriter() {
    if (!file_) return;
    if (owned_) {
        cutBack();
        return;
    }
    // A console stream keeps what was written before the failure.
    if (len_) std::fwrite(buf_.data(), 1, len_, file_);
    std::fflush(file_);
}

void BufferedWriter::open(const char* path, const char* mode) {
    close();
    const std::string name = path ? path : "";
    struct stat before;
    const bool existed = path && ::stat(path, &before) == 0;
    std::FILE* f = path ? std::fopen(path, mode) : nullptr;
    if (!f) stop(kCannotOpen + name);
    // The writer buffers by itself; an unbuffered stream holds nothing back
    // that could land after a cut.
    std::setvbuf(f, nullptr, _IONBF, 0);
    struct stat st;
    file_ = f;
    owned_ = true;
    created_ = !existed;
    startSize_ = ::fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    path_ = name;
    buf_.resize(kWriteBlock);
    len_ = 0;
}

void BufferedWriter::attach(std::FILE* stream, const std::string& name) {
    close();
    file_ = stream;
    owned_ = false;
    created_ = false;
    startSize_ = 0;
    path_ = name;
    buf_.resize(kWriteBlock);
    len_ = 0;
}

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
    if (f) {
        if (::ftruncate(fileno(f), static_cast<off_t>(startSize_)) != 0) {
            // Nothing more can be done; the message still goes out.
        }
        std::fclose(f);
    }
    if (created_) ::unlink(path_.c_str());
}

void BufferedWriter::failWrite() {
    if (owned_) cutBack();
    else file_ = nullptr;
    len_ = 0;
    stop(kCannotWrite + path_);
}

void BufferedWriter::drain() {
    if (!file_) {
        len_ = 0;
        return;
    }
    if (len_) {
        IgnoreFileSizeSignal guard;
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
    if (owned_) {
        std::FILE* f = file_;
        if (std::fflush(f) != 0) failWrite();
        file_ = nullptr;
        if (std::fclose(f) != 0) {
            // Already closed: reopen only to cut back.
            file_ = std::fopen(path_.c_str(), "r+");
            failWrite();
        }
    } else {
        std::fflush(file_);
        file_ = nullptr;
    }
    std::vector<char>().swap(buf_);
}

}  // namespace util
}  // namespace kelo
