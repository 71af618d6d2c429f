#include "buffered_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    delete[] buf_;
}

void OutputFile::open_append(const std::string& path) {
    path_ = path;
    struct stat before;
    created_ = ::stat(path.c_str(), &before) != 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) fatal(1, "cannot create output file %s: %s", path.c_str(), std::strerror(errno));
    struct stat st;
    start_size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    if (!buf_) buf_ = new char[kBuf];
    pos_ = 0;
}

void OutputFile::write_all(const char* s, std::size_t len) {
    while (len > 0) {
        ssize_t put = ::write(fd_, s, len);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        s += put;
        len -= static_cast<std::size_t>(put);
    }
}

void OutputFile::flush() {
    write_all(buf_, pos_);
    pos_ = 0;
}

void OutputFile::close() {
    if (fd_ < 0) return;
    flush();
    if (::close(fd_) != 0) {
        int err = errno;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        fail(err);
    }
    fd_ = -1;
}

void OutputFile::fail(int err) {
    if (fd_ >= 0) {
        if (::ftruncate(fd_, start_size_) != 0) { /* nothing more can be done */ }
        ::close(fd_);
        fd_ = -1;
        if (created_) ::unlink(path_.c_str());
    }
    fatal(1, "cannot write output file %s: %s", path_.c_str(), std::strerror(err));
}
