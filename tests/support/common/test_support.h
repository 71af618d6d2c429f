// Shared helpers of the test suites (no dependency on either program).
#pragma once
#include <cstdlib>
#include <string>

namespace truss_test {
// Folder of the shared real graphs, or "" when not available.
inline std::string dataDir() { return TRUSS_DATA_DIR; }
inline std::string sourceDir() { return TRUSS_SOURCE_DIR; }
inline std::string trussdecompBin() { return TRUSSDECOMP_BIN; }
inline std::string trussdynBin() { return TRUSSDYN_BIN; }
// Heavier random sweeps run only when TRUSS_HEAVY is set (make test-heavy).
inline bool heavy() {
    const char* v = std::getenv("TRUSS_HEAVY");
    return v && *v && std::string(v) != "0";
}
}  // namespace truss_test
