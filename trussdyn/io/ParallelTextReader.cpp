/*
 * Parses a file of integers window by window, with several threads reading and parsing each window
 * while one caller takes the values in order. slowNext hands out the values of the current chunk,
 * moves to the next chunk and calls nextWindow when none is left. nextWindow reads the bytes in
 * parallel, cuts them at line ends so that no token is split, and has each chunk parsed by
 * parseChunk. Chunks only record where a bad token starts; a serial TextReader opened at that byte
 * then supplies its status and text. The parallel parts write to separate ranges and chunks, so
 * they need no locks.
 */
#include "io/ParallelTextReader.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "io/Error.h"
#include "par/Region.h"

namespace kelo {
namespace util {

namespace {
// The white space of "%d": blank, \t, \n, \v, \f, \r.
inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The default share, 4 MiB, keeps a window a modest part of the memory a
// load needs and makes the threads meet rarely.
ParallelTextReader::ParallelTextReader(int threads, std::size_t bytesPerThread)
    : threads_(threads < 1 ? 1 : threads),
      windowBytes_((bytesPerThread < 1 ? 1 : bytesPerThread) * static_cast<std::size_t>(threads_)) {}

// stat follows symbolic links, so a link to a regular file suits as well. Windows are planned from
// the file size and read by offset, which a pipe cannot offer.
bool ParallelTextReader::suits(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

ParallelTextReader::~ParallelTextReader() { close(); }

bool ParallelTextReader::open(const char* path) {
    close();
    if (!path) return false;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = path;
    struct stat st;
    // With size 0, for an empty file or a failed fstat, nextWindow returns false at once and the
    // first read gives End.
    size_ = (::fstat(fd_, &st) == 0 && st.st_size > 0) ? static_cast<unsigned long long>(st.st_size) : 0;
    windowStart_ = nextStart_ = 0;
    nextLine_ = 1;
    chunks_.clear();
    chunk_ = at_ = 0;
    atBad_ = atEnd_ = false;
    bad_.clear();
    return true;
}

// A separate reader looks at the start of the file, so the position and windows of this one are
// not disturbed. Gives 0 when the file cannot be opened again.
int ParallelTextReader::tokensOnFirstLine() const {
    TextReader one;
    return one.open(path_.c_str()) ? one.tokensOnFirstLine() : 0;
}

// Swapping with empty vectors gives the memory back, which clear() would not. path_ is kept, so
// messages can still name the file.
void ParallelTextReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::vector<char>().swap(buf_);
    std::vector<Chunk>().swap(chunks_);
    chunk_ = at_ = 0;
}

// Parses one chunk up to its end or its first bad token. It touches nothing but its own Chunk and
// reads the shared buffer, so chunks can be parsed at the same time.
void ParallelTextReader::parseChunk(const char* buf, Chunk& c) {
    c.values.clear();
    // The extra one is for a last value with no separator after it: "1 2 3 4" has 7 bytes and 4
    // values, and 7 / 2 + 1 = 4.
    c.values.reserve((c.end - c.begin) / 2 + 1);  // a value takes two bytes at least
    c.bad = false;
    const char* p = buf + c.begin;
    const char* const e = buf + c.end;
    unsigned long long lineEnds = 0;
    for (;;) {
        while (p != e && isBlank(*p)) lineEnds += (*p++ == '\n');
        if (p == e) break;
        const char* const token = p;
        bool neg = false;
        if (*p == '-' || *p == '+') neg = (*p++ == '-');
        bool ok = p != e && isDigit(*p);
        std::uint64_t v = 0;
        while (p != e && isDigit(*p)) {
            // Once v is above 2^31 it stops growing, so a token of any length cannot overflow 64
            // bits, yet stays too large for the range test below. The remaining digits are still
            // stepped over.
            if (v <= 0x80000000ull) v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (ok && p != e && !isBlank(*p)) ok = false;
        // The negative side reaches one further: 2147483648 is accepted only after a minus sign.
        if (ok && v > (neg ? 0x80000000ull : 0x7fffffffull)) ok = false;
        if (!ok) {
            c.bad = true;
            c.badAt = static_cast<std::size_t>(token - buf);
            c.badLine = lineEnds;
            break;
        }
        // The negation is done in 64 bits because 2147483648 does not fit an int before its sign
        // is changed.
        c.values.push_back(neg ? static_cast<int>(-static_cast<std::int64_t>(v)) : static_cast<int>(v));
    }
    c.lineEnds = lineEnds;
}

bool ParallelTextReader::nextWindow() {
    if (fd_ < 0 || nextStart_ >= size_) return false;
    windowStart_ = nextStart_;
    std::size_t cut = 0;
    for (;;) {
        const std::size_t len = static_cast<std::size_t>(std::min<unsigned long long>(windowBytes_, size_ - windowStart_));
        if (buf_.size() < len) buf_.resize(len);
        // Rounded up so that the shares cover the window: 10 bytes for 4 threads give shares of 3,
        // 3, 3 and 1. The min calls below clip shares that would pass the end, possibly to
        // nothing.
        const std::size_t part = (len + static_cast<std::size_t>(threads_) - 1) / static_cast<std::size_t>(threads_);
        std::atomic<bool> shortRead{false};
        par::forStatic(threads_, 0, threads_, 1, [&](int t) {
            std::size_t b = std::min(len, static_cast<std::size_t>(t) * part), e = std::min(len, b + part);
            while (b < e) {
                // pread takes its own offset, so the threads share one descriptor without moving a
                // common file position. It may return fewer bytes than asked, hence the loop; 0
                // means the file is now shorter than its recorded size.
                const ssize_t got = ::pread(fd_, buf_.data() + b, e - b, static_cast<off_t>(windowStart_ + b));
                if (got <= 0) {
                    shortRead = true;
                    break;
                }
                b += static_cast<std::size_t>(got);
            }
        });
        // The workers only set a flag; the exception is thrown here, after the parallel call has
        // returned.
        if (shortRead) failFile("read error (was the file changed while it was read?)");
        // The last window is taken whole, as the final line may lack a line end.
        if (windowStart_ + len == size_) {
            cut = len;
            break;
        }
        // Bytes after the last line end are left out of this window and read again as the start of
        // the next.
        const char* last = static_cast<const char*>(memrchr(buf_.data(), '\n', len));
        if (last) {
            cut = static_cast<std::size_t>(last - buf_.data()) + 1;
            break;
        }
        // The same start is then read again with twice the size. This ends at the latest when the
        // window reaches the end of the file, and the larger size is kept for later windows.
        windowBytes_ *= 2;  // a line longer than the window
    }

    // Chunk bounds: the even split points, each moved to just past a line end.
    chunks_.resize(static_cast<std::size_t>(threads_));
    std::size_t from = 0;
    for (int t = 0; t < threads_; ++t) {
        std::size_t to = cut;
        if (t + 1 < threads_) {
            // A long line can carry a chunk past the next split point, so the search never starts
            // before from. With cut 100, 4 threads and line ends at 29, 79 and 99, the chunks are
            // 0-30, 30-80, 80-100 and an empty one.
            to = std::max(from, cut / static_cast<std::size_t>(threads_) * static_cast<std::size_t>(t + 1));
            const void* nl = to < cut ? std::memchr(buf_.data() + to, '\n', cut - to) : nullptr;
            to = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) + 1 : cut;
        }
        chunks_[static_cast<std::size_t>(t)].begin = from;
        chunks_[static_cast<std::size_t>(t)].end = to;
        from = to;
    }
    par::forStatic(threads_, 0, threads_, 1,
                   [&](int t) { parseChunk(buf_.data(), chunks_[static_cast<std::size_t>(t)]); });

    // A chunk cannot know its line number while it is parsed, so the counts are summed here in
    // file order.
    unsigned long long lineAt = nextLine_;
    for (Chunk& c : chunks_) {
        c.firstLine = lineAt;
        lineAt += c.lineEnds;
    }
    nextLine_ = lineAt;
    nextStart_ = windowStart_ + cut;
    return true;
}

TextReader::Status ParallelTextReader::slowNext(int& value) {
    for (;;) {
        if (chunk_ < chunks_.size()) {
            const Chunk& c = chunks_[chunk_];
            if (at_ < c.values.size()) {
                value = c.values[at_++];
                return TextReader::Ok;
            }
            if (c.bad) {
                // The serial reader itself tells what is wrong with the token.
                TextReader one;
                // badAt is relative to the window, so the window's file offset is added.
                if (!one.openAt(path_.c_str(), windowStart_ + c.badAt)) failFile("cannot be read again");
                int v = 0;
                const Status st = one.nextInt(v);
                bad_ = one.badToken();
                atBad_ = true;
                // The chunk parser refused this token, so a valid integer here means that the
                // bytes on disk are no longer the same.
                if (st == TextReader::Ok) failFile("changed while it was read");
                return st;
            }
            ++chunk_;
            at_ = 0;
            continue;
        }
        if (!nextWindow()) {
            atEnd_ = true;
            return TextReader::End;
        }
        chunk_ = at_ = 0;
    }
}

// Finds the line by scanning the current chunk again, which spares the normal path any counting
// per value.
unsigned long long ParallelTextReader::line() const {
    if (atEnd_) return nextLine_;
    if (chunk_ >= chunks_.size()) return nextLine_;
    const Chunk& c = chunks_[chunk_];
    if (atBad_) return c.firstLine + c.badLine;
    if (at_ == 0) return c.firstLine;
    // Count the line ends before value at_ - 1 of the chunk.
    const std::size_t want = at_ - 1;
    // For a chunk "5\n6 7\n" with at_ 3, want is 2: the scan passes 5 and 6, crosses one line end
    // and stops at 7, on firstLine + 1.
    std::size_t seen = 0;
    unsigned long long line = c.firstLine;
    const char* p = buf_.data() + c.begin;
    const char* const e = buf_.data() + c.end;
    for (;;) {
        while (p != e && isBlank(*p)) line += (*p++ == '\n');
        if (p == e || seen == want) return line;
        while (p != e && !isBlank(*p)) ++p;
        ++seen;
    }
}

void ParallelTextReader::fail(const std::string& problem) const {
    stop(path_ + ": line " + std::to_string(line()) + ": " + problem);
}

void ParallelTextReader::failFile(const std::string& problem) const { stop(path_ + ": " + problem); }

}  // namespace util
}  // namespace kelo
