// Atomic replacement of a data-set folder.
#include "io/FolderSwap.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "io/Error.h"

namespace kelo {

namespace {

// Both tags are followed by the writer's pid. The constructor finds leftovers by these prefixes,
// so a changed tag would hide the folders of earlier runs from it.
const char kTmpTag[] = ".tmp.";
const char kOldTag[] = ".old.";

std::string errnoText() { return std::strerror(errno); }

// Flushes a directory's own entries, so that names made or renamed in it survive a crash. Best
// effort: failing to open or sync the folder is not reported.
void syncDir(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// lstat does not follow links, so a dangling symbolic link counts as existing too.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// With the error_code overload a file that cannot be deleted raises no filesystem_error, which
// matters because the destructor calls this.
void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The pid of "<prefix><digits>", or 0 when entry does not have that shape.
pid_t pidOf(const std::string& entry, const std::string& prefix) {
    // With the prefix ".a.tmp.", the entry ".a.tmp.812" gives 812, while ".a.tmp." has no digits
    // and ".a.tmp.81x" has a stray character, so both give 0.
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
    long long pid = 0;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (c < '0' || c > '9' || pid > 1000000000LL) return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only tests for the process. Just ESRCH counts as gone: with EPERM
// the process exists under another user, and its folder must stay.
bool processGone(pid_t pid) { return pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

FolderSwap::FolderSwap(const std::string& root, const std::string& name) : root_(root), name_(name) {
    target_ = root_ + name_;
    const std::string tmpPrefix = "." + name_ + kTmpTag, oldPrefix = "." + name_ + kOldTag;

    // Temporaries of runs that died: an old folder set aside goes back when
    // nothing took its place, anything else is removed.
    std::vector<std::string> entries;
    // The names are collected before anything is renamed or removed, so the directory does not
    // change while it is being scanned.
    if (DIR* d = ::opendir(root_.empty() ? "." : root_.c_str())) {
        while (const dirent* e = ::readdir(d)) entries.emplace_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string& e : entries) {
        const pid_t old = pidOf(e, oldPrefix);
        if (old > 0 && processGone(old)) {
            if (!exists(target_) && std::rename((root_ + e).c_str(), target_.c_str()) == 0) continue;
            removeTree(root_ + e);
        }
    }
    // Such a folder is either a new one that was never put in place or an old one already
    // exchanged out, so it is never moved to the target.
    for (const std::string& e : entries) {
        const pid_t tmp = pidOf(e, tmpPrefix);
        if (tmp > 0 && processGone(tmp)) removeTree(root_ + e);
    }

    tmpPath_ = root_ + tmpPrefix + std::to_string(getpid());
    // processGone spares this process's own pid, so a leftover from an earlier process with the
    // same number is still here, and mkdir would fail on it.
    if (exists(tmpPath_)) removeTree(tmpPath_);
    if (::mkdir(tmpPath_.c_str(), 0777) != 0)
        throw Error("cannot create the folder " + tmpPath_ + " for the new data set " + target_ + ": " + errnoText());
    tmpDir_ = tmpPath_ + "/";
}

FolderSwap::~FolderSwap() {
    if (!committed_) removeTree(tmpPath_);
}

void FolderSwap::commit() {
    // The new folder's entries are flushed before the rename makes them visible under the final
    // name. The contents of the files are the caller's to sync.
    syncDir(tmpPath_);
    if (!exists(target_)) {
        if (std::rename(tmpPath_.c_str(), target_.c_str()) != 0)
            throw Error("cannot move " + tmpPath_ + " to " + target_ + ": " + errnoText());
    } else if (::renameat2(AT_FDCWD, tmpPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        // The old folder now has the temporary name.
        syncDir(root_.empty() ? "." : root_);
        removeTree(tmpPath_);
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // Without an exchange two renames are needed, and between them the target does not exist.
        // If the run dies there, the pid in this name lets the constructor of a later run put the
        // folder back.
        const std::string aside = root_ + "." + name_ + kOldTag + std::to_string(getpid());
        if (std::rename(target_.c_str(), aside.c_str()) != 0)
            throw Error("cannot move " + target_ + " aside to " + aside + ": " + errnoText());
        if (std::rename(tmpPath_.c_str(), target_.c_str()) != 0) {
            // The text is taken first because the rollback rename below may overwrite errno.
            const std::string why = errnoText();
            std::rename(aside.c_str(), target_.c_str());
            throw Error("cannot move " + tmpPath_ + " to " + target_ + ": " + why);
        }
        // The root is synced before the old data goes, so the new name is on disk by the time its
        // predecessor is deleted.
        syncDir(root_.empty() ? "." : root_);
        removeTree(aside);
    } else {
        throw Error("cannot put " + tmpPath_ + " in place of " + target_ + ": " + errnoText());
    }
    // Reached only when a branch above succeeded, since every failure throws. Until then the
    // destructor removes the new folder.
    committed_ = true;
    syncDir(root_.empty() ? "." : root_);
}

}  // namespace kelo
