// The one text parser of trussdecomp: whitespace-separated decimal integers
// read from a file in large blocks, with line numbers for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TextScanner {
public:
    TextScanner() = default;
    TextScanner(const TextScanner&) = delete;
    TextScanner& operator=(const TextScanner&) = delete;
    ~TextScanner() { close(); }

    // Opens the file; false (errno set) when it cannot be opened.
    bool open(const char* path);
    void close();
    // Starts again from the beginning of the file (line 1).
    void rewind();
    // When on, lines whose first non-blank character is '#' or '%' are
    // skipped as comments.
    void allow_comments(bool on) { comments_ = on; }

    // Reads the next token as an integer (an optional sign and decimal
    // digits). Returns false at end of file. A token that is not a decimal
    // integer stops the program with a message naming file and line. Values
    // beyond the 64-bit range saturate; callers check their own limits.
    bool next(long long& value) {
        for (;;) {
            while (p_ < end_ && is_blank(*p_)) {
                if (*p_ == '\n') at_line_start_ = true;
                line_ += (*p_ == '\n');
                ++p_;
            }
            if (p_ == end_) {
                if (!refill()) return false;
                continue;
            }
            if (at_line_start_ && comments_ && (*p_ == '#' || *p_ == '%')) {
                skip_line();
                continue;
            }
            // Keep a whole token inside the buffer.
            if (!eof_ && end_ - p_ < kMaxToken) {
                if (!refill()) return false;
                continue;
            }
            break;
        }
        at_line_start_ = false;
        tok_ = p_;
        tok_line_ = line_;
        const char* q = p_;
        bool neg = false;
        if (*q == '-' || *q == '+') neg = (*q++ == '-');
        const char* digits = q;
        std::uint64_t v = 0;
        while (q < end_ && static_cast<unsigned>(*q - '0') < 10u) {
            if (v < kSaturate) v = v * 10 + static_cast<unsigned>(*q - '0');
            ++q;
        }
        if (q == digits || (q < end_ ? !is_blank(*q) : !eof_)) bad_token(q);
        p_ = q;
        if (v > kSaturate) v = kSaturate;
        value = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
        return true;
    }

    // Line of the token last returned by next().
    long long line() const { return tok_line_; }
    // Text of the token last returned by next() (valid until the next call).
    std::string token() const;
    const std::string& path() const { return path_; }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 22;
    static constexpr std::ptrdiff_t kMaxToken = 64;
    static constexpr std::uint64_t kSaturate = 999999999999999999ull;
    static bool is_blank(char c) {
        return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    }
    bool refill();  // keeps [p_, end_), appends a block; false at end of file
    void skip_line();
    [[noreturn]] void bad_token(const char* stop) const;

    int fd_ = -1;
    std::string path_;
    char* buf_ = nullptr;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* tok_ = nullptr;
    bool eof_ = false;
    bool comments_ = false;
    bool at_line_start_ = true;
    long long line_ = 1;
    long long tok_line_ = 0;
};
