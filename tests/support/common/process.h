// Runs a program as a child process and captures what it prints.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace truss_test {
struct ProcResult {
    int status;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

// How a child runs: its folder, extra environment, a file-size limit
// (RLIMIT_FSIZE, as "ulimit -f" sets it) and a SIGKILL at a given moment.
struct ProcOptions {
    std::string cwd;                          // "" keeps the current folder
    std::map<std::string, std::string> env;   // added to the inherited environment
    long long file_size_limit = -1;           // bytes; -1: none
    double kill_after_seconds = -1;           // -1: never
};

// argv[0] is the program path; stdin is /dev/null.
ProcResult runProcess(const std::vector<std::string>& argv, const ProcOptions& options);

// argv[0] is the program path. cwd "" keeps the current folder; env entries
// are added to (or replace) the inherited environment. stdin is /dev/null.
ProcResult runProcess(const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::map<std::string, std::string>& env = {});

// Starts a child without waiting (stdin, stdout and stderr on /dev/null);
// waitProcess returns its status as ProcResult::status does.
int startProcess(const std::vector<std::string>& argv, const std::string& cwd = "");
int waitProcess(int pid);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// A fresh empty folder under $TMPDIR (or /tmp), path without trailing "/";
// removed with its contents when the process exits (TRUSS_KEEP_TEMP=1 keeps it).
std::string makeTempDir();
}  // namespace truss_test
