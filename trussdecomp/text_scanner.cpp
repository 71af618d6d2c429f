/*
 * Feeds the parser in next() from a file through one heap buffer, in which [p_, end_) is the
 * unread part. next() calls refill() when that part is empty or might end inside a token, and
 * skip_line() for comment lines. Reading needs a successful open() first; rewind() restarts the
 * same file.
 */
#include "text_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

bool TextScanner::open(const char* path) {
    close();
    path_ = path;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // A folder opens for reading, but is no input: say so instead of reading
    // it as empty or failing at the first read.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        // Set after ::close, which may itself change errno; open_input() prints this value.
        errno = EISDIR;
        return false;
    }
    if (!buf_) buf_ = new char[kBlock + kMaxToken + 1];
    p_ = end_ = buf_;
    eof_ = false;
    at_line_start_ = true;
    line_ = 1;
    tok_line_ = 0;
    return true;
}

void TextScanner::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    delete[] buf_;
    buf_ = nullptr;
    p_ = end_ = tok_ = nullptr;
}

void TextScanner::rewind() {
    if (fd_ < 0) return;
    if (::lseek(fd_, 0, SEEK_SET) < 0) fatal(1, "cannot reread %s: %s", path_.c_str(), std::strerror(errno));
    p_ = end_ = buf_;
    // With eof_ left set, refill() would never read again.
    eof_ = false;
    at_line_start_ = true;
    line_ = 1;
    tok_line_ = 0;
}

// Moves the unread bytes to the front, then reads until kMaxToken bytes are buffered or the file
// ends, so a short read does not split a token below that length. Once eof_ is set it only tells
// whether bytes remain.
bool TextScanner::refill() {
    if (eof_) return p_ < end_;
    std::size_t keep = static_cast<std::size_t>(end_ - p_);
    if (keep && p_ != buf_) std::memmove(buf_, p_, keep);
    p_ = buf_;
    end_ = buf_ + keep;
    std::size_t room = kBlock + kMaxToken - keep;
    while (room > 0 && !eof_) {
        ssize_t got = ::read(fd_, buf_ + (end_ - buf_), room);
        if (got < 0) {
            if (errno == EINTR) continue;
            fatal(1, "%s:%lld: read error: %s", path_.c_str(), line_, std::strerror(errno));
        }
        if (got == 0) {
            eof_ = true;
            break;
        }
        end_ += got;
        room -= static_cast<std::size_t>(got);
        if (end_ - p_ >= kMaxToken) break;
    }
    return p_ < end_;
}

void TextScanner::skip_line() {
    for (;;) {
        const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        if (nl) {
            p_ = static_cast<const char*>(nl);  // the line end is counted by next()
            return;
        }
        p_ = end_;
        if (!refill()) return;
    }
}

// Rereads the buffer from tok_, so a later refill() invalidates it. A 45-digit token shows its
// first 40 digits and "...".
std::string TextScanner::token() const {
    if (!tok_) return std::string();
    const char* q = tok_;
    while (q < end_ && !is_blank(*q) && q - tok_ < 40) ++q;
    // Shown escaped: the token may hold control bytes or a NUL.
    std::string t = printable(tok_, static_cast<std::size_t>(q - tok_));
    if (q < end_ && !is_blank(*q)) t += "...";
    return t;
}

void TextScanner::bad_token(const char* stop) const {
    (void)stop;
    fatal(1, "%s:%lld: '%s' is not a decimal integer", path_.c_str(), line_, token().c_str());
}
