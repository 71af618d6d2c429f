/*
 * Builds data-set paths by joining strings and probes them before a mode loads anything. The root
 * is read from the environment on each call, and folder and file build on it. A failed probe in
 * require ends in util::stop, which takes the caller's name for the message.
 */
#include "cli/DataSet.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "io/Error.h"

namespace kelo {
namespace dataset {

namespace {
const char kDefaultDataRoot[] = "D:/data/ovaro/datasets/Graph/data/";
const char kDataRootEnv[] = "TRUSSDYN_DATA_ROOT";
}  // namespace

std::string dataRoot() {
    const char* env = std::getenv(kDataRootEnv);
    // A variable set to an empty string counts as unset.
    if (!env || !*env) return kDefaultDataRoot;
    std::string root(env);
    if (root.back() != '/') root += '/';
    return root;
}

std::string folder(const std::string& N) { return dataRoot() + N + "/"; }

std::string file(const std::string& N, const std::string& suffix) { return folder(N) + N + suffix; }

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void require(const std::string& who, const std::string& what, const std::string& path) {
    struct stat st;
    // On Linux fopen can open a directory for reading, so readable alone would let one through.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        util::stop(who + ": " + what + " " + path + " is a directory");
    if (!readable(path)) util::stop(who + ": " + what + " not found: " + path);
}

std::string formatMs(double ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", ms);
    return buf;
}

}  // namespace dataset
}  // namespace kelo
