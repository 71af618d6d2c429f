// The one text parser of trussdyn: whitespace-separated decimal integers
// read from a file in large blocks, with line counting.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelo {
namespace util {

// Reads whitespace-separated decimal integers (the "%d" token syntax: an
// optional sign and digits), counting lines. A token that does not end at
// white space or at the end of the file is not an integer ("12a", "1.5", "x").
class TextReader {
public:
    enum Status { Ok = 0, End, NotInteger, OutOfRange };

    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Opens path for reading; false when it cannot be opened (nothing reported).
    bool open(const char* path);
    // Opens path and starts reading at byte offset (lines count from 1 there).
    bool openAt(const char* path, unsigned long long offset);
    void close();
    const std::string& path() const { return path_; }
    // Size of the open file in bytes (0 when unknown).
    unsigned long long fileSize() const { return size_; }

    // Line (1-based) of the last token read, or of the place reading stopped.
    unsigned long long line() const { return line_; }
    // Text of the last token that was not a valid integer (cut to 40 bytes).
    const std::string& badToken() const { return bad_; }

    // Number of tokens on the first line that holds any (blank lines
    // skipped), looking at the current block only and consuming nothing;
    // 0 when the rest of the file is white space. Meant right after open().
    int tokensOnFirstLine();

    // Skips white space and reads one integer. End: no token before the end
    // of the file. value is set only when Ok.
    Status next(long long& value);
    // As next, limited to the signed 32-bit range (OutOfRange beyond).
    Status nextInt(int& value);

    // Reads one 32-bit integer or throws Error: at the end of the file with
    // "<path>: file ends before <what>", on a bad token with
    // "<path>: line L: <what> is not an integer: "<token>"".
    int expectInt(const char* what);
    // Like expectInt but returns false at the end of the file.
    bool optionalInt(int& value, const char* what);

    // Throws Error("<path>: line <L>: <problem>").
    [[noreturn]] void fail(const std::string& problem) const;
    // Throws Error("<path>: <problem>") (for problems not tied to one line).
    [[noreturn]] void failFile(const std::string& problem) const;

private:
    bool refill();
    // The next byte without taking it, -1 at the end of the file.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*pos_);
    }
    // Skips white space, counting lines; the first byte of the next token or -1.
    int skipBlanks();
    // Takes the rest of a bad token, keeping up to 40 bytes of it in bad_.
    Status takeBadToken();
    [[noreturn]] void failToken(const char* what, Status st);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<char> buf_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    unsigned long long line_ = 1;
    unsigned long long size_ = 0;
    std::string bad_;
};

}  // namespace util
}  // namespace kelo
