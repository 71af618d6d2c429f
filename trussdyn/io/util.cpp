// Stop function, text reader, buffered writer, file opening, block I/O and
// random helpers of trussdyn.
#include "io/util.h"

#include "io/Error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kelo {

namespace {
// Both prefixes are joined with the path as it was given, so the message names the file that
// failed.
const char kCannotOpen[] = "Cannot Open File: ";
const char kCannotWrite[] = "Cannot Write File: ";
constexpr std::size_t kReadBlock = 1u << 22;   // 4 MiB per refill
constexpr std::size_t kWriteBlock = 1u << 20;  // 1 MiB per write

// A null or empty name becomes "binary file", so callers may pass no name and still get a readable
// message.
std::string fileLabel(const char* name) { return name && *name ? std::string(name) : std::string("binary file"); }
}  // namespace

namespace util {

// Throws, so control never returns to the caller. failToken and the file checks below rely on this
// and have no return or else after a failure.
void stop(const std::string& message, int status) { throw Error(message, status); }

// ---------------------------------------------------------------- TextReader

TextReader::TextReader() = default;

TextReader::~TextReader() { close(); }

// A reader can be reused, because any earlier file is closed first. On failure it returns false
// and leaves the reader closed instead of throwing, so the caller decides what a missing file
// means.
bool TextReader::open(const char* path) {
    close();
    if (!path) return false;
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    path_ = path;
    struct stat st;
    // The size stays 0 when fstat fails or reports nothing, so 0 does not prove that the input is
    // empty.
    size_ = (::fstat(fileno(file_), &st) == 0 && st.st_size > 0) ? static_cast<unsigned long long>(st.st_size) : 0;
    buf_.resize(kReadBlock);
    // Equal pointers mark an empty buffer, which makes the first read go through refill().
    pos_ = end_ = buf_.data();
    line_ = 1;
    bad_.clear();
    return true;
}

void TextReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Swapping with an empty vector gives the 4 MiB back; clear() would keep the capacity.
    std::vector<char>().swap(buf_);
    pos_ = end_ = nullptr;
}

// Overwrites the whole buffer, so it may run only when pos_ has reached end_. Pointers into the
// old contents then refer to new bytes.
bool TextReader::refill() {
    if (!file_) return false;
    std::size_t got = std::fread(buf_.data(), 1, buf_.size(), file_);
    pos_ = buf_.data();
    end_ = pos_ + got;
    return got != 0;
}

// Skips white space, then parses one signed decimal token byte by byte, refilling wherever the
// buffer ends, even between two digits. value is written on Ok only; after OutOfRange or
// NotInteger, bad_ holds the text for the message.
TextReader::Status TextReader::next(long long& value) {
    int c;
    // White space as "%d" skips it: blank, \t, \n, \v, \f, \r.
    for (;;) {
        while (pos_ != end_) {
            // The cast keeps bytes above 127 positive, so none of them can be mistaken for the -1
            // that marks the end of input below.
            c = static_cast<unsigned char>(*pos_);
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && (c < '\t' || c > '\r')) {
                goto token;
            }
            ++pos_;
        }
        if (!refill()) return End;
    }
token:
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = (c == '-');
        ++pos_;
        c = peekChar();
    }
    // A sign needs a digit right after it: "-x" and a lone "-" both end up as NotInteger.
    if (c < '0' || c > '9') {
        bad_.assign(neg ? "-" : "");
        goto badtoken;
    }
    {
        unsigned long long v = 0;
        bool overflow = false;
        while (c >= '0' && c <= '9') {
            // Tested before the multiplication, since unsigned arithmetic would wrap silently. The
            // bound leaves room for ten times v plus a digit of up to 9. Digits are still consumed
            // after an overflow, so the token is passed as a whole.
            if (v > (std::numeric_limits<unsigned long long>::max() - 9) / 10) overflow = true;
            v = v * 10 + static_cast<unsigned>(c - '0');
            ++pos_;
            c = pos_ != end_ ? static_cast<unsigned char>(*pos_) : peekChar();
        }
        // The number must end at white space or the end of input, so "12x" is refused and not read
        // as 12. The white space stays unread, which keeps line_ on the token's own line for error
        // messages.
        if (c == -1 || c == ' ' || (c >= '\t' && c <= '\r')) {
            // Both signs share the limit of the largest long long, so the negation below cannot
            // overflow.
            if (overflow || v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
                bad_ = std::string(neg ? "-" : "") + "(too many digits)";
                return OutOfRange;
            }
            value = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
            return Ok;
        }
        // The digits already consumed are put back into the message: for "12x" bad_ starts as "12"
        // and the loop below adds "x".
        bad_ = (neg ? "-" : "") + std::to_string(v);
    }
badtoken:
    // Collect the rest of the token for the message.
    for (;;) {
        c = peekChar();
        if (c == -1 || c == ' ' || (c >= '\t' && c <= '\r')) break;
        // The message text stops growing at 40 characters, but pos_ still moves past the entire
        // token, so the next call starts after it.
        if (bad_.size() < 40) bad_.push_back(static_cast<char>(c));
        ++pos_;
    }
    return NotInteger;
}

namespace {
inline bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Reads one token that must fit an int. pos_, line_ and value change only once the fast path has
// accepted the token, which is what lets next() start over from the same place.
TextReader::Status TextReader::nextInt(int& value) {
    // Fast path for the usual short token well inside the buffer; anything
    // unusual (long runs of blanks, long or bad tokens, the buffer's end)
    // falls back to next(), which starts again from the same place.
    if (end_ - pos_ >= 32) {
        const char* p = pos_;
        // A token starting before lim has at least 16 bytes left, enough for a sign, ten digits
        // and the byte after them, so the digit loop needs no check for the end of the buffer.
        const char* lim = end_ - 16;
        unsigned long long lines = 0;
        while (p < lim && isSpace(static_cast<unsigned char>(*p))) lines += (*p++ == '\n');
        if (p < lim) {
            const bool neg = *p == '-';
            if (neg || *p == '+') ++p;
            const char* q = p;
            unsigned long long v = 0;
            while (q - p < 10 && isDigit(static_cast<unsigned char>(*q))) v = v * 10 + static_cast<unsigned>(*q++ - '0');
            // An eleventh digit is not white space, so longer tokens go to next(). Ten digits
            // cannot overflow v, and the limits differ by one because -2147483648 is a valid int
            // while 2147483648 is not.
            if (q != p && isSpace(static_cast<unsigned char>(*q)) &&
                v <= (neg ? 2147483648ULL : 2147483647ULL)) {
                pos_ = q;
                line_ += lines;
                value = neg ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
                return Ok;
            }
        }
    }
    long long v = 0;
    Status st = next(v);
    if (st != Ok) return st;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        bad_ = std::to_string(v);
        return OutOfRange;
    }
    value = static_cast<int>(v);
    return Ok;
}

// Must be called with a status other than Ok. Each branch throws, so the last line is reached for
// NotInteger only. The end of the file is reported without a line number.
void TextReader::failToken(const char* what, Status st) {
    if (st == End) failFile(std::string("file ends before ") + what);
    if (st == OutOfRange) fail(std::string(what) + " is out of the 32-bit integer range: \"" + bad_ + "\"");
    fail(std::string(what) + " is not an integer: \"" + bad_ + "\"");
}

int TextReader::expectInt(const char* what) {
    int v = 0;
    Status st = nextInt(v);
    if (st != Ok) failToken(what, st);
    return v;
}

// Only a clean end of input gives false, with value untouched; a malformed or oversized token
// still stops the program's read with an error.
bool TextReader::optionalInt(int& value, const char* what) {
    Status st = nextInt(value);
    if (st == End) return false;
    if (st != Ok) failToken(what, st);
    return true;
}

void TextReader::fail(const std::string& problem) const {
    stop(path_ + ": line " + std::to_string(line_) + ": " + problem);
}

void TextReader::failFile(const std::string& problem) const { stop(path_ + ": " + problem); }

// ------------------------------------------------------------ BufferedWriter

BufferedWriter::BufferedWriter() = default;

BufferedWriter::~BufferedWriter() {
    if (file_) {
        drain();
        // A file opened by path is closed here, while an attached stream is only flushed, because
        // it belongs to the caller.
        if (owned_) std::fclose(file_);
        else std::fflush(file_);
    }
}

void BufferedWriter::open(const char* path, const char* mode) {
    close();
    FileHandler fh;
    fh.open(path, mode);
    file_ = fh.fd_;
    // Ownership moves to the writer. Without this the destructor of fh would close the file that
    // file_ now uses.
    fh.fd_ = nullptr;
    owned_ = true;
    path_ = path;
    buf_.resize(kWriteBlock);
    len_ = 0;
}

void BufferedWriter::attach(std::FILE* stream, const std::string& name) {
    close();
    file_ = stream;
    owned_ = false;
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

// Digits come out lowest first and are copied back in reverse: 120 is stored as "021" in tmp. The
// do loop makes 0 print as one digit.
void BufferedWriter::putUInt(unsigned long long v) {
    char tmp[24];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    // A 64-bit value has at most 20 digits, so with 24 bytes free the copy needs no check per
    // character.
    if (buf_.size() - len_ < 24) drain();
    while (k) buf_[len_++] = tmp[--k];
}

void BufferedWriter::putInt(long long v) {
    if (v < 0) {
        put('-');
        // Negating in unsigned arithmetic also gives the right magnitude for the smallest long
        // long, whose plain negation would overflow.
        putUInt(0ULL - static_cast<unsigned long long>(v));
    } else {
        putUInt(static_cast<unsigned long long>(v));
    }
}

void BufferedWriter::drain() {
    if (!file_) {
        len_ = 0;
        return;
    }
    if (len_ && std::fwrite(buf_.data(), 1, len_, file_) != len_) stop(kCannotWrite + path_);
    len_ = 0;
}

// drain() only hands the bytes to stdio; fflush then passes them on to the system.
void BufferedWriter::flush() {
    drain();
    if (file_ && std::fflush(file_) != 0) stop(kCannotWrite + path_);
}

void BufferedWriter::close() {
    if (!file_) return;
    drain();
    std::FILE* f = file_;
    // Cleared before fclose, so if the failure below throws, the destructor does not close the
    // same stream again.
    file_ = nullptr;
    if (owned_) {
        if (std::fclose(f) != 0) stop(kCannotWrite + path_);
    } else {
        std::fflush(f);
    }
    std::vector<char>().swap(buf_);
}

}  // namespace util

// --------------------------------------------------------------- FileHandler

FileHandler::~FileHandler() { close(); }

// Stops on failure, where tryOpen returns false. The unnamed last parameter has no effect.
void FileHandler::open(const char* path, const char* mode, bool) {
    close();
    if (path) fd_ = std::fopen(path, mode);
    if (!fd_) util::stop(std::string(kCannotOpen) + (path ? path : ""));
}

bool FileHandler::tryOpen(const char* path, const char* mode) {
    close();
    if (path) fd_ = std::fopen(path, mode);
    return fd_ != nullptr;
}

void FileHandler::close() {
    if (fd_) std::fclose(fd_);
    fd_ = nullptr;
}

// ------------------------------------------------------------------------ IO

namespace IO {

unsigned long WriteBlock(FileHandler& fh, const void* data, unsigned long size) {
    return WriteBlockN(fh, data, size, 1);
}

unsigned long WriteBlockN(FileHandler& fh, const void* data, unsigned long size, unsigned long count) {
    unsigned long total = size * count, done = 0;
    const char* p = static_cast<const char*>(data);
    while (total > 0) {
        unsigned long chunk = total < kMaxChunk ? total : kMaxChunk;
        // Each chunk is written as one item, so a chunk that fails adds nothing to the returned
        // byte count.
        if (std::fwrite(p, chunk, 1, fh.fd_) != 1) break;
        p += chunk;
        done += chunk;
        total -= chunk;
    }
    return done;
}

unsigned long ReadBlock(FileHandler& fh, void* data, unsigned long size) { return ReadBlockN(fh, data, size, 1); }

unsigned long ReadBlockN(FileHandler& fh, void* data, unsigned long size, unsigned long count) {
    unsigned long total = size * count, done = 0;
    char* p = static_cast<char*>(data);
    while (total > 0) {
        unsigned long chunk = total < kMaxChunk ? total : kMaxChunk;
        // Byte-granular read so that a short read tells how much arrived.
        std::size_t got = std::fread(p, 1, chunk, fh.fd_);
        done += got;
        if (got != chunk) break;
        p += chunk;
        total -= chunk;
    }
    return done;
}

// No bytes at all is a normal end and gives false with count 0, whereas one to three bytes mean a
// truncated file and stop.
bool readCount(FileHandler& fh, int& count, const char* name) {
    std::int32_t c = 0;
    unsigned long got = ReadBlock(fh, &c, sizeof(c));
    if (got == 0) {
        count = 0;
        return false;
    }
    if (got != sizeof(c)) util::stop(fileLabel(name) + ": file ends inside a count");
    if (c < 0) util::stop(fileLabel(name) + ": negative count " + std::to_string(c));
    count = c;
    return true;
}

void readExact(FileHandler& fh, void* data, unsigned long size, unsigned long count, const char* name) {
    unsigned long want = size * count;
    unsigned long got = ReadBlockN(fh, data, size, count);
    if (got != want)
        util::stop(fileLabel(name) + ": file ends inside a block (" + std::to_string(want) + " bytes announced, " +
                   std::to_string(got) + " present)");
}

// Reads the records, then the row starts. Row i covers records offsets[i] up to offsets[i + 1], so
// starts 0, 2, 5 describe two rows over five records. False means that the input ended before the
// first count.
bool read2D(FileHandler& fh, vector2d<_WeightEdge>& out, const char* name) {
    out.data.clear();
    out.offsets.assign(1, 0);
    int r = 0;
    if (!readCount(fh, r, name)) return false;
    if (r != 0) {
        out.data.resize(static_cast<std::size_t>(r));
        readExact(fh, out.data.data(), sizeof(_WeightEdge), static_cast<unsigned long>(r), name);
    }
    int p = 0;
    // The result can be ignored: without row starts offsets stays {0}, which the checks below
    // accept only when there are no records.
    readCount(fh, p, name);
    if (p != 0) {
        out.offsets.resize(static_cast<std::size_t>(p));
        readExact(fh, out.offsets.data(), sizeof(unsigned long), static_cast<unsigned long>(p), name);
    }
    const auto& off = out.offsets;
    if (off[0] != 0) util::stop(fileLabel(name) + ": row starts do not begin at 0");
    for (std::size_t i = 1; i < off.size(); ++i)
        if (off[i] < off[i - 1]) util::stop(fileLabel(name) + ": row starts decrease at row " + std::to_string(i));
    if (off.back() != static_cast<unsigned long>(r))
        util::stop(fileLabel(name) + ": row starts end at " + std::to_string(off.back()) + ", not at the record count " +
                   std::to_string(r));
    return true;
}

void write2D(FileHandler& fh, const vector2d<_WeightEdge>& v) {
    writeVector(fh, v.data);
    writeVector(fh, v.offsets);
}

// Flattens the lists into the form read2D takes: sizes 2, 0 and 3 give row starts 0, 2, 2, 5, an
// empty list repeating its start.
void write2D(FileHandler& fh, const std::vector<std::vector<_WeightEdge>>& lists) {
    std::vector<_WeightEdge> data;
    std::vector<unsigned long> offsets;
    offsets.reserve(lists.size() + 1);
    offsets.push_back(0);
    std::size_t total = 0;
    for (const auto& l : lists) total += l.size();
    data.reserve(total);
    for (const auto& l : lists) {
        data.insert(data.end(), l.begin(), l.end());
        offsets.push_back(data.size());
    }
    writeVector(fh, data);
    writeVector(fh, offsets);
}

}  // namespace IO

// -------------------------------------------------------------------- Sample

std::uint32_t Sample::rand30() {
    // Each draw has its own statement because the operands of | may be evaluated in either order;
    // this way a given seed repeats the same values.
    std::uint32_t r1 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r2 = static_cast<std::uint32_t>(std::rand());
    return (r1 << 30) | r2;
}

std::uint64_t Sample::rand60() {
    std::uint32_t r1 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r2 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r3 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t r4 = static_cast<std::uint32_t>(std::rand());
    std::uint32_t hi = (r1 << 30) | r2;
    std::uint32_t lo = (r3 << 30) | r4;
    return (static_cast<std::uint64_t>(hi) << 30) | lo;
}

}  // namespace kelo
