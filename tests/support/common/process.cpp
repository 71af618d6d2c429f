/*
 * Runs child programs for tests and handles the files and folders they use. runProcess forks,
 * points the child's output at two pipes and reads both until they end before it reaps the child,
 * so a child that prints a lot does not block on a full pipe. startProcess leaves the child
 * running, and waitProcess must later collect the pid it returned. Setup failures inside a child
 * show up only as exit codes 125 to 127. Temporary folders are recorded in one process-wide list
 * that is cleaned at exit.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace truss_test {

ProcResult runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
    ProcOptions options;
    options.cwd = cwd;
    options.env = env;
    return runProcess(argv, options);
}

ProcResult runProcess(const std::vector<std::string>& argv, const ProcOptions& options) {
    const std::string& cwd = options.cwd;
    const std::map<std::string, std::string>& env = options.env;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        // The child leaves through _exit, so it does not run the exit handlers and static
        // destructors it inherited from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv searches no PATH and returns only on failure, which the parent sees as status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    // If the parent kept a write end open, its reads would never reach the end of that pipe and
    // the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    ProcResult r{0, "", ""};
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    const auto start = std::chrono::steady_clock::now();
    bool killed = options.kill_after_seconds < 0;
    while (open > 0) {
        int timeout = -1;
        if (!killed) {
            const double left =
                options.kill_after_seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (left <= 0) {
                // The loop goes on after the kill, so output still in the pipes is collected.
                kill(pid, SIGKILL);
                killed = true;
                continue;
            }
            // Rounded up so that poll does not wake just short of the deadline: 0.5 s left gives
            // 501 ms. Under 2 ms the loop polls without waiting.
            timeout = static_cast<int>(left * 1000) + 1;
            if (left < 0.002) timeout = 0;
        }
        const int ready = poll(fds, 2, timeout);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, got);
            } else {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe drops out while the
                // other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

int startProcess(const std::vector<std::string>& argv, const std::string& cwd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Returns -1 when waitpid fails for a reason other than an interrupting signal, for instance when
// the pid was already collected.
int waitProcess(int pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A file that cannot be opened gives the same empty string as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << content;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {
// Folders made by this process, removed when it exits. Forked children (death
// tests) run the exit handlers too, so only the creating process removes them.
struct TempDirs {
    pid_t owner = getpid();
    std::vector<std::string> paths;
    ~TempDirs() {
        // Any value of TRUSS_KEEP_TEMP, even an empty one, keeps the folders.
        if (getpid() != owner || std::getenv("TRUSS_KEEP_TEMP")) return;
        for (const auto& p : paths) {
            std::error_code ec;
            // The error_code form reports file system errors without throwing, which inside a
            // destructor would end the program.
            std::filesystem::remove_all(p, ec);
        }
    }
};
TempDirs& tempDirs() {
    static TempDirs dirs;
    return dirs;
}
}  // namespace

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/truss-test-XXXXXX";
    // mkdtemp rewrites the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    tempDirs().paths.emplace_back(buf.data());
    return std::string(buf.data());
}

}  // namespace truss_test
