// The one buffered writer of trussdecomp: large block writes, never per-line
// stream formatting. Every output of the tool is an append that lands whole
// or not at all:
// - A regular target (or a missing one) is rebuilt in a temporary beside it,
//   named ".NAME.tmp.PID.XXXXXX": a copy of the target's content, then the
//   new text. close() syncs the temporary and renames it over the target, so
//   a failure (disk full, size limit), a crash or a kill leaves the target
//   with its old content or with the old content plus the whole append.
//   The target keeps its permission bits; a symbolic link is followed.
// - From open to close the target's folder is locked (flock), so runs
//   appending to the same file take turns and none loses another's lines.
//   Whenever a run takes a folder's lock it removes the temporaries of this
//   pattern there: under the lock, any it finds were left by a killed run.
// - A target that cannot be replaced so (a device, a pipe, a file with
//   several hard links, a folder where no new file may be created) is
//   appended to in place and cut back to its old length on a failure.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

// Holds the folder locks of several targets for appends that must land
// together, taken in one order shared by every run (by folder identity), so
// two runs that append to the same files cannot wait on each other. An
// OutputFile opened in a folder held here shares the lock.
class OutputLocks {
public:
    explicit OutputLocks(std::initializer_list<std::string> paths);
    ~OutputLocks();
    OutputLocks(const OutputLocks&) = delete;
    OutputLocks& operator=(const OutputLocks&) = delete;

private:
    std::vector<int> held_;
};

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An append that was not closed is dropped: the target stays as it was.
    ~OutputFile();

    // Starts an append to path (created when absent; the folder must exist).
    // Stops the program with a message naming path when that fails.
    void open_append(const std::string& path);
    // Writes out and commits the append. On any failure the target is left
    // as it was and the program stops with a message naming path.
    void close();
    // Commits several appends as one: every file is written out and synced
    // before any is renamed, so a failure of one leaves all targets as they
    // were. The renames follow the order given.
    static void close_together(std::initializer_list<OutputFile*> files);
    // Drops the append; the target stays as it was.
    void discard();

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
    void put(const char* s) { put(s, std::strlen(s)); }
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
    void open_direct();
    bool open_temp();
    void copy_old(int from, off_t size);
    void raw_write(const char* s, std::size_t len);
    void prepare();  // flush and sync
    void commit();   // rename over the target
    void drop();
    [[noreturn]] void fail(int err);
    [[noreturn]] void fail_create(int err);

    friend void discard_pending_outputs();

    int fd_ = -1;
    std::string path_;    // as given, for messages
    std::string target_;  // the file the append lands in (links followed)
    std::string temp_;    // empty when appending in place
    int lock_ = -1;       // index of the folder lock held, or -1
    off_t start_size_ = 0;
    bool created_ = false;      // in place: this run created the file
    bool wrote_ = false;        // any new byte was written
    bool target_existed_ = false;
    char* buf_ = nullptr;
    std::size_t pos_ = 0;
};

// Drops every append still open: removes the temporaries, cuts back files
// appended in place. Runs at exit, so a stop on bad input leaves no trace.
void discard_pending_outputs();
