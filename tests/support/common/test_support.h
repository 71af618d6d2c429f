// Shared helpers of the test suites (no dependency on either program).
#pragma once
#include <string>

namespace truss_test {
// Folder of the shared real graphs, or "" when not available.
inline std::string dataDir() { return TRUSS_DATA_DIR; }
inline std::string sourceDir() { return TRUSS_SOURCE_DIR; }
}  // namespace truss_test
