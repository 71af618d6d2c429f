/*
 * Creates uniquely named temporaries beside a target file and clears away those whose writer has
 * died. The writer's pid is part of the name, so the cleanup can read it back from a directory
 * entry and ask the kernel whether that process exists. Creation runs the cleanup first, and both
 * must agree on the layout of the name.
 */
#include "io/TempFile.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelo {
namespace util {

namespace {

// "a/b" gives "a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b". A path ending
// in a slash has an empty base, which the caller turns away.
void splitPath(const std::string& path, std::string& folder, std::string& base) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        base = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

// The pid of a temporary of base, or 0 when name is not one: base, the
// marker, decimal digits, a dot and exactly six characters.
pid_t temporaryPid(const std::string& base, const char* name) {
    const std::size_t nb = base.size(), nm = std::strlen(kTemporaryMarker);
    if (std::strncmp(name, base.c_str(), nb) != 0 || std::strncmp(name + nb, kTemporaryMarker, nm) != 0) return 0;
    const char* p = name + nb + nm;
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') {
        pid = pid * 10 + (*p - '0');
        // Tested after each digit, so pid cannot overflow and the cast below fits.
        if (pid > 0x7fffffff) return 0;
        ++p;
    }
    if (p == digits || *p != '.' || std::strlen(p + 1) != 6) return 0;
    return static_cast<pid_t>(pid);
}

// Signal 0 only tests for the process; a failure other than ESRCH, such as EPERM, means that it
// exists.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void removeStaleTemporaries(const std::string& target) {
    std::string folder, base;
    splitPath(target, folder, base);
    if (base.empty()) return;
    // The cleanup is best effort, so its failures must not show in the caller's errno.
    const int saved = errno;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        errno = saved;
        return;
    }
    // Names are gathered first and unlinked after the scan, so the directory is not changed while
    // it is read.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = temporaryPid(base, e->d_name);
        if (pid > 0 && pid != ::getpid() && processGone(pid)) stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
    errno = saved;
}

int createTemporaryBeside(const std::string& target, std::string& name) {
    removeStaleTemporaries(target);
    // mkstemp replaces the six X, which gives the six characters temporaryPid insists on.
    std::string pattern = target + kTemporaryMarker + std::to_string(::getpid()) + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd >= 0) name = buf.data();
    return fd;
}

}  // namespace util
}  // namespace kelo
