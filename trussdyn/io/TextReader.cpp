/*
 * Reads whitespace-separated integers from a file through one large buffer, counting lines on the
 * way. The bytes between pos_ and end_ are those not yet taken; peek and skipBlanks call refill
 * when none are left, so a token may span two blocks. next does the parsing, nextInt narrows its
 * range, and expectInt and optionalInt turn bad results into errors that name the file and line. A
 * file must be opened before anything is read.
 */
#include "io/TextReader.h"

#include <sys/stat.h>

#include <limits>

#include "io/Error.h"

namespace kelo {
namespace util {

namespace {
constexpr std::size_t kReadBlock = 1u << 22;  // 4 MiB per refill

// White space as "%d" skips it: blank, \t, \n, \v, \f, \r (and -1, the end).
inline bool endsToken(int c) { return c == -1 || c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

TextReader::TextReader() = default;

TextReader::~TextReader() { close(); }

bool TextReader::open(const char* path) {
    close();
    if (!path) return false;
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    path_ = path;
    struct stat st;
    // fopen can succeed on a directory in read mode, with only the later reads failing, so this
    // case is told apart here. close() keeps path_ for the message.
    if (::fstat(fileno(file_), &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        stop(path_ + ": is a directory");
    }
    size_ = (::fstat(fileno(file_), &st) == 0 && st.st_size > 0) ? static_cast<unsigned long long>(st.st_size) : 0;
    buf_.resize(kReadBlock);
    // An empty range makes the first peek or skipBlanks fill the buffer.
    pos_ = end_ = buf_.data();
    line_ = 1;
    bad_.clear();
    return true;
}

bool TextReader::openAt(const char* path, unsigned long long offset) {
    if (!open(path)) return false;
    // open has read nothing yet, so the first refill starts at offset with no stale bytes in the
    // buffer.
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        close();
        return false;
    }
    return true;
}

void TextReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::vector<char>().swap(buf_);
    pos_ = end_ = nullptr;
}

// Overwrites the whole buffer, so it may be called only when pos_ has reached end_.
bool TextReader::refill() {
    if (!file_) return false;
    std::size_t got = std::fread(buf_.data(), 1, buf_.size(), file_);
    pos_ = buf_.data();
    end_ = pos_ + got;
    return got != 0;
}

// A line end is counted when it is skipped, not when it ends a token, so line_ still names the
// line of the token just read.
int TextReader::skipBlanks() {
    for (;;) {
        while (pos_ != end_) {
            // The cast keeps a byte 0xFF at 255, apart from the -1 that marks the end.
            const int c = static_cast<unsigned char>(*pos_);
            if (c == '\n') ++line_;
            else if (c != ' ' && (c < '\t' || c > '\r')) return c;
            ++pos_;
        }
        if (!refill()) return -1;
    }
}

// Works on a copy of pos_, so the tokens counted here are still delivered by next.
int TextReader::tokensOnFirstLine() {
    if (pos_ == end_ && !refill()) return 0;
    const char* p = pos_;
    while (p != end_ && endsToken(static_cast<unsigned char>(*p))) ++p;
    int tokens = 0;
    while (p != end_ && *p != '\n') {
        if (endsToken(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        ++tokens;
        while (p != end_ && !endsToken(static_cast<unsigned char>(*p))) ++p;
    }
    return tokens;
}

// Appends to what the caller has already put in bad_: for "12a" that is "12", and "a" is added
// here. The whole token is consumed even beyond 40 bytes, so the next read starts after it.
TextReader::Status TextReader::takeBadToken() {
    for (int c = peek(); !endsToken(c); c = peek()) {
        if (bad_.size() < 40) bad_.push_back(static_cast<char>(c));
        ++pos_;
    }
    return NotInteger;
}

TextReader::Status TextReader::next(long long& value) {
    int c = skipBlanks();
    if (c == -1) return End;
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = (c == '-');
        ++pos_;
        c = peek();
    }
    const char* sign = neg ? "-" : "";
    if (!isDigit(c)) {
        bad_.assign(sign);
        return takeBadToken();
    }
    unsigned long long v = 0;
    bool overflow = false;
    while (isDigit(c)) {
        // Tested before multiplying, with 9 set aside for the largest digit: any v up to
        // 1844674407370955160 can take one more digit without wrapping. After an overflow the loop
        // goes on only to consume the rest of the token.
        if (v > (std::numeric_limits<unsigned long long>::max() - 9) / 10) overflow = true;
        v = v * 10 + static_cast<unsigned>(c - '0');
        ++pos_;
        c = pos_ != end_ ? static_cast<unsigned char>(*pos_) : peek();
    }
    if (!endsToken(c)) {
        bad_ = sign + std::to_string(v);
        return takeBadToken();
    }
    // Both signs share the limit of the largest long long, so the negation below cannot overflow.
    if (overflow || v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        bad_ = std::string(sign) + "(too many digits)";
        return OutOfRange;
    }
    value = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    return Ok;
}

TextReader::Status TextReader::nextInt(int& value) {
    long long v = 0;
    const Status st = next(v);
    if (st != Ok) return st;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        // next leaves bad_ alone when it succeeds, so the text of a number such as 3000000000 is
        // set here.
        bad_ = std::to_string(v);
        return OutOfRange;
    }
    value = static_cast<int>(v);
    return Ok;
}

// Each of these calls throws, so a later line is reached only when the earlier cases did not
// apply. End names no line or token, since there is none to show.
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

// Only a clean end of the file gives false; a malformed or too large token still throws.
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

}  // namespace util
}  // namespace kelo
