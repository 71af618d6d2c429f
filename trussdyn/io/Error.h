// The one way trussdyn's library code reports a failure: it throws Error with
// the message the command line prints on standard error and the exit status
// it then ends with. Only the command-line layer catches it.
#pragma once

#include <stdexcept>
#include <string>

namespace kelo {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int status = 1) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

namespace util {
// Throws Error(message, status): the command line prints the message and a
// line end on standard error and ends with status.
[[noreturn]] inline void stop(const std::string& message, int status = 1) { throw Error(message, status); }
}  // namespace util

}  // namespace kelo
