// Data sets of the command line: the data root, the files of a data set
// below it, and the "does it open" probes that every mode makes before it
// loads, so that a missing file stops with a message instead of an empty run.
#pragma once

#include <string>

namespace kelo {
namespace dataset {

// "D:/data/ovaro/datasets/Graph/data/", or the value of the environment
// variable TRUSSDYN_DATA_ROOT (a "/" is added when it does not end with one).
std::string dataRoot();
// <root>N/
std::string folder(const std::string& N);
// <root>N/N<suffix>
std::string file(const std::string& N, const std::string& suffix);

// True when path opens for reading.
bool readable(const std::string& path);
// Throws Error("<who>: <what> not found: <path>") unless path opens for reading.
void require(const std::string& who, const std::string& what, const std::string& path);

// Milliseconds as the stream default prints a double (six significant digits).
std::string formatMs(double ms);

}  // namespace dataset
}  // namespace kelo
