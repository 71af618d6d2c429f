/*
 * Searches text for a POSIX extended pattern; one that does not compile adds a test failure and
 * counts as no match.
 */
#include "error_expect.h"

#include <regex.h>

namespace truss_test {

bool matchesSomewhere(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
        ADD_FAILURE() << "bad regular expression: " << pattern;
        return false;
    }
    const bool hit = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return hit;
}

}  // namespace truss_test
