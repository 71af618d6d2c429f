// Checks of the failures that trussdyn's library code throws as kelo::Error:
// the status and the message, matched as the command line prints it (the
// message and a line end on standard error).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "io/Error.h"

namespace truss_test {

// True when the POSIX extended regular expression pattern matches somewhere
// in text (the rule death tests use on standard error).
bool matchesSomewhere(const std::string& text, const std::string& pattern);

// Success when body throws kelo::Error with status and a message that, with
// the line end the command line adds, matches pattern.
template <typename F>
::testing::AssertionResult throwsError(F&& body, int status, const std::string& pattern) {
    try {
        std::forward<F>(body)();
    } catch (const kelo::Error& e) {
        const std::string printed = std::string(e.what()) + "\n";
        if (e.status() != status)
            return ::testing::AssertionFailure() << "status " << e.status() << ", not " << status << ": " << printed;
        if (!matchesSomewhere(printed, pattern))
            return ::testing::AssertionFailure() << "message \"" << printed << "\" does not match \"" << pattern << "\"";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no kelo::Error thrown";
}

// The message of the kelo::Error that body throws ("" when it throws none).
template <typename F>
std::string errorMessage(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const kelo::Error& e) {
        return e.what();
    }
    return std::string();
}

}  // namespace truss_test
