// The one buffered writer of trussdecomp: large block writes to a file opened
// for appending, never per-line stream formatting.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <sys/types.h>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens the file for appending, creating it when absent. Stops the
    // program with a message when that fails.
    void open_append(const std::string& path);
    // Flushes and closes. When any write failed, the file is cut back to the
    // length it had when opened, or removed when this run created it, and the
    // program stops with a message.
    void close();

    void put(char c) {
        if (pos_ == kBuf) flush();
        buf_[pos_++] = c;
    }
    void put(const char* s, std::size_t len) {
        if (kBuf - pos_ < len) flush();
        if (len >= kBuf) {
            write_all(s, len);
            return;
        }
        std::memcpy(buf_ + pos_, s, len);
        pos_ += len;
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put_int(long long v) {
        if (kBuf - pos_ < 24) flush();
        char tmp[24];
        int k = 0;
        unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            tmp[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) buf_[pos_++] = '-';
        while (k) buf_[pos_++] = tmp[--k];
    }

private:
    static constexpr std::size_t kBuf = std::size_t(1) << 20;
    void flush();
    void write_all(const char* s, std::size_t len);
    [[noreturn]] void fail(int err);

    int fd_ = -1;
    std::string path_;
    off_t start_size_ = 0;
    bool created_ = false;
    char* buf_ = nullptr;
    std::size_t pos_ = 0;
};
