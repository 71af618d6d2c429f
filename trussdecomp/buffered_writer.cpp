/*
 * Turns each append into either a rebuilt copy renamed over its target or an in-place write that
 * can be cut back. open_append chooses the way; an empty temp_ marks the in-place one for the
 * methods that follow. Text collects in buf_ and passes through flush, write_all and raw_write to
 * fd_, and close runs prepare, then commit. Failure, discard, destruction and process exit meet in
 * drop, which undoes whatever is still open. The lock table, the list of open appends and the name
 * state are plain globals without a mutex, so calls must not overlap between threads.
 */
#include "buffered_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <tuple>

#include "errors.h"

namespace {

// Folder locks this process holds, by folder identity. Appends in one folder
// share its lock; the flock goes when the last of them is done.
struct FolderLock {
    dev_t dev;
    ino_t ino;
    int fd;      // -1 while not held
    int users;
};
// Entries stay after release, with fd at -1, because callers keep indexes into this vector; the
// same folder later reuses its entry.
std::vector<FolderLock> g_locks;
std::vector<OutputFile*> g_open;  // appends neither committed nor dropped
bool g_exit_hook = false;
std::uint64_t g_name_state = 0;

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", so the result can be opened as a
// folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ".NAME.tmp.PID.XXXXXX", the temporaries of this writer.
bool is_temp_name(const char* name) {
    const std::size_t len = std::strlen(name);
    // The shortest match has 15 characters: a dot, one of NAME, five of ".tmp.", one digit, a dot
    // and six of suffix, as in ".a.tmp.7.AbC123".
    if (len < 15 || name[0] != '.') return false;
    const char* end = name + len;
    for (const char* p = end - 6; p < end; ++p)
        if (!is_alnum(*p)) return false;
    const char* p = end - 7;
    if (*p != '.') return false;
    const char* digits_end = p;
    while (p > name && p[-1] >= '0' && p[-1] <= '9') --p;
    if (p == digits_end || p - name < 7) return false;  // "." NAME ".tmp."
    return std::memcmp(p - 5, ".tmp.", 5) == 0;
}

// Called with the folder locked: every temporary of this writer there was
// left by a run that was killed while writing it.
void sweep_stale(int dirfd) {
    // closedir also closes the descriptor given to fdopendir, so the directory is opened anew and
    // dirfd, which carries the lock, stays open.
    const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    // Names are gathered first and removed after the scan, so the directory does not change while
    // readdir walks it.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        if (!is_temp_name(e->d_name)) continue;
        struct stat st;
        if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : stale) ::unlinkat(dirfd, name.c_str(), 0);
}

// Index of the held lock of folder, or -1 when it cannot be locked (the
// append then goes ahead unlocked, and nothing is swept).
int lock_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    int slot = -1;
    for (std::size_t i = 0; i < g_locks.size(); ++i) {
        if (g_locks[i].dev != st.st_dev || g_locks[i].ino != st.st_ino) continue;
        // A second flock through a new descriptor would wait on this process's own lock, so the
        // held one is shared. Nothing is swept here, since the folder may contain live temporaries
        // of this process.
        if (g_locks[i].fd >= 0) {
            ::close(fd);
            ++g_locks[i].users;
            return static_cast<int>(i);
        }
        slot = static_cast<int>(i);
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    if (slot < 0) {
        g_locks.push_back(FolderLock{st.st_dev, st.st_ino, -1, 0});
        slot = static_cast<int>(g_locks.size()) - 1;
    }
    FolderLock& l = g_locks[static_cast<std::size_t>(slot)];
    l.fd = fd;
    l.users = 1;
    sweep_stale(fd);  // one directory read; cheap beside the sync of an append
    return slot;
}

void unlock_folder(int slot) {
    if (slot < 0) return;
    FolderLock& l = g_locks[static_cast<std::size_t>(slot)];
    if (--l.users == 0) {
        ::close(l.fd);  // releases the flock
        l.fd = -1;
    }
}

std::string random_suffix() {
    // Zero doubles as the unseeded mark: the shifts and xors below would turn a zero state into
    // zero again, and they never bring a nonzero state to zero.
    if (g_name_state == 0)
        g_name_state = (static_cast<std::uint64_t>(std::time(nullptr)) << 20) ^
                       (static_cast<std::uint64_t>(::getpid()) << 40) ^
                       reinterpret_cast<std::uintptr_t>(&g_name_state) ^ 0x9e3779b97f4a7c15ull;
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'x');
    for (char& c : s) {
        g_name_state ^= g_name_state << 13;
        g_name_state ^= g_name_state >> 7;
        g_name_state ^= g_name_state << 17;
        c = kChars[g_name_state % 62];
    }
    return s;
}

void forget(OutputFile* f) {
    auto it = std::find(g_open.begin(), g_open.end(), f);
    if (it != g_open.end()) g_open.erase(it);
}

}  // namespace

// ---- OutputLocks ------------------------------------------------------------

OutputLocks::OutputLocks(std::initializer_list<std::string> paths) {
    std::vector<std::tuple<dev_t, ino_t, std::string>> folders;
    for (const std::string& p : paths) {
        const std::string folder = folder_of(p);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0) folders.emplace_back(st.st_dev, st.st_ino, folder);
    }
    // Sorting gives the common locking order and also puts equal folders side by side: "a/x",
    // "a/y" and "b/z" take two locks, not three.
    std::sort(folders.begin(), folders.end());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0 && std::get<0>(folders[i]) == std::get<0>(folders[i - 1]) &&
            std::get<1>(folders[i]) == std::get<1>(folders[i - 1]))
            continue;
        const int slot = lock_folder(std::get<2>(folders[i]));
        if (slot >= 0) held_.push_back(slot);
    }
}

OutputLocks::~OutputLocks() {
    for (int slot : held_) unlock_folder(slot);
}

// ---- OutputFile -------------------------------------------------------------

OutputFile::~OutputFile() {
    drop();
    delete[] buf_;
}

void OutputFile::open_append(const std::string& path) {
    if (!g_exit_hook) {
        std::atexit(discard_pending_outputs);
        g_exit_hook = true;
    }
    // An object may be reused; an append still open on it is undone before its fields are reset.
    drop();
    path_ = path;
    target_ = path;
    wrote_ = false;
    created_ = false;
    target_existed_ = false;
    start_size_ = 0;
    // The buffer is allocated by the first open and kept until destruction, so put needs an
    // earlier open_append.
    if (!buf_) buf_ = new char[kBuf];
    pos_ = 0;
    // Registered before any file is opened, so the exit handler finds this append wherever opening
    // stops.
    g_open.push_back(this);

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real || ::stat(real, &st) != 0) {
                std::free(real);
                open_direct();  // a dangling link: the file it names is created
                return;
            }
            // Renaming over the link itself would replace the link with a regular file, so the
            // resolved path becomes the target.
            target_ = real;
            std::free(real);
        }
        if (S_ISDIR(st.st_mode)) fail_create(EISDIR);
        // A rename would leave the other hard links with the old content, and would put a regular
        // file in place of a device or pipe.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
            open_direct();
            return;
        }
    } else if (errno != ENOENT) {
        fail_create(errno);
    }
    lock_ = lock_folder(folder_of(target_));
    if (!open_temp()) open_direct();
}

bool OutputFile::open_temp() {
    // Read under the lock: another run may have replaced the target since.
    const int old = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    if (old < 0 && errno != ENOENT) fail_create(errno);
    struct stat st;
    if (old >= 0 && (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1)) {
        ::close(old);
        return false;
    }
    const std::string stem = folder_of(target_) + "/." + base_of(target_) + ".tmp." + std::to_string(::getpid()) + ".";
    // O_EXCL refuses a name already taken; up to 100 such collisions lead to a new suffix before
    // the error counts as final.
    for (int attempt = 0;; ++attempt) {
        temp_ = stem + random_suffix();
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int err = errno;
        // Cleared because this name was not created here: drop must not unlink it, and an empty
        // temp_ is what in-place mode expects.
        temp_.clear();
        if (err == EEXIST && attempt < 100) continue;
        if (old >= 0 && (err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG)) {
            ::close(old);
            return false;  // the file may be writable where its folder is not
        }
        if (old >= 0) ::close(old);
        fail_create(err);
    }
    if (old >= 0) {
        target_existed_ = true;
        if (::fchmod(fd_, st.st_mode & 07777) != 0) { /* keeps the default mode */ }
        if (::geteuid() == 0 && ::fchown(fd_, st.st_uid, st.st_gid) != 0) { /* keeps root's */ }
        const int from = old;
        copy_old(from, st.st_size);
        ::close(from);
    }
    return true;
}

void OutputFile::copy_old(int from, off_t size) {
    start_size_ = size;
    if (size == 0) return;
#ifdef FICLONE
    if (::ioctl(fd_, FICLONE, from) == 0) {  // shares the blocks where the file system can
        // Cloning leaves the file offset at 0, so without this seek the new text would overwrite
        // the copied content.
        if (::lseek(fd_, size, SEEK_SET) < 0) fail(errno);
        return;
    }
#endif
    off_t in = 0, out = 0;
    bool kernel = true;
    while (in < size) {
        if (kernel) {
            const ssize_t got = ::copy_file_range(from, &in, fd_, &out, static_cast<std::size_t>(size - in), 0);
            if (got > 0) continue;
            if (got == 0) break;
            if (errno == EINTR) continue;
            // These errors mean the kernel copy does not work for this pair of files; the loop
            // goes on with pread from the offset reached. Other errors end the append.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF &&
                errno != EPERM)
                fail(errno);
            kernel = false;
            // copy_file_range advanced only the variable out, not the descriptor's own offset,
            // which raw_write relies on.
            if (::lseek(fd_, out, SEEK_SET) < 0) fail(errno);
        }
        // buf_ can serve as copy space because no text has been put yet and pos_ is 0.
        const ssize_t got = ::pread(from, buf_, std::min<off_t>(static_cast<off_t>(kBuf), size - in), in);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (got == 0) break;
        // Bypasses write_all so that copied bytes do not set wrote_, which commit reads as new
        // text.
        raw_write(buf_, static_cast<std::size_t>(got));
        in += got;
        out += got;
    }
    start_size_ = out;
    if (::lseek(fd_, out, SEEK_SET) < 0) fail(errno);
}

void OutputFile::open_direct() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temp_.clear();
    struct stat before;
    // Must be tested before the open below, whose O_CREAT would make the file exist either way.
    created_ = ::stat(target_.c_str(), &before) != 0;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) fail_create(errno);
    struct stat st;
    start_size_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
}

void OutputFile::raw_write(const char* s, std::size_t len) {
    // write may take only part: if 4096 of 10000 bytes are accepted, the next round sends the
    // remaining 5904.
    while (len > 0) {
        const ssize_t put = ::write(fd_, s, len);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        s += put;
        len -= static_cast<std::size_t>(put);
    }
}

void OutputFile::write_all(const char* s, std::size_t len) {
    if (len > 0) wrote_ = true;
    raw_write(s, len);
}

void OutputFile::flush() {
    write_all(buf_, pos_);
    pos_ = 0;
}

void OutputFile::prepare() {
    if (fd_ < 0) return;
    flush();
    // The data must reach the disk before commit renames, or a crash could leave the new name on
    // incomplete content.
    if (!temp_.empty() && ::fsync(fd_) != 0) fail(errno);
}

void OutputFile::commit() {
    if (fd_ < 0) return;
    if (temp_.empty()) {
        if (::close(fd_) != 0) {
            const int err = errno;
            // After a failed close the old descriptor is not used again; drop needs an open one to
            // truncate through.
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);  // to cut back
            fail(err);
        }
        fd_ = -1;
    } else if (!wrote_ && target_existed_) {
        drop();  // nothing to add: the target stays as it is
        return;
    } else {
        // A missing target also comes here when nothing was written, and so ends up as an empty
        // file.
        const int fd = fd_;
        // Cleared before closing, so that drop, reached through fail, does not close the same
        // descriptor twice.
        fd_ = -1;
        if (::close(fd) != 0) fail(errno);
        if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
        temp_.clear();
        // Syncing the folder makes the rename itself durable.
        if (lock_ >= 0 && ::fsync(g_locks[static_cast<std::size_t>(lock_)].fd) != 0) { /* the rename is done */ }
    }
    forget(this);
    // Released only after the rename; a run let in sooner could copy the old content and later
    // rename over this append.
    unlock_folder(lock_);
    lock_ = -1;
}

void OutputFile::close() {
    prepare();
    commit();
}

void OutputFile::close_together(std::initializer_list<OutputFile*> files) {
    for (OutputFile* f : files) f->prepare();
    for (OutputFile* f : files) f->commit();
}

void OutputFile::discard() { drop(); }

// Each step checks its own state and resets it, so a repeated call, or one after a commit, changes
// nothing.
void OutputFile::drop() {
    if (fd_ >= 0) {
        if (temp_.empty()) {
            if (::ftruncate(fd_, start_size_) != 0) { /* nothing more can be done */ }
            ::close(fd_);
            // A file this append created is removed only if it was still empty when opened; text
            // another process put there in between keeps it.
            if (created_ && start_size_ == 0) ::unlink(target_.c_str());
        } else {
            ::close(fd_);
        }
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    // Leaving g_open is also what ends the loop in discard_pending_outputs.
    forget(this);
    unlock_folder(lock_);
    lock_ = -1;
    pos_ = 0;
}

void OutputFile::fail(int err) {
    const std::string shown = path_;
    // Undoing comes before the message, which reports the target as left alone. The error arrives
    // as a parameter because the calls in drop may overwrite errno.
    drop();
    fatal(1, "cannot write output file %s: %s (left as it was)", shown.c_str(), std::strerror(err));
}

void OutputFile::fail_create(int err) {
    const std::string shown = path_;
    drop();
    fatal(1, "cannot create output file %s: %s", shown.c_str(), std::strerror(err));
}

void discard_pending_outputs() {
    while (!g_open.empty()) g_open.back()->drop();
}
