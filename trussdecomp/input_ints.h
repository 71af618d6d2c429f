// Integer inputs of the query entry points and the evaluation reader, read
// through the tool's text parser; every problem stops the program with the
// file, the line and what is wrong.
#pragma once

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "errors.h"
#include "text_scanner.h"

inline void open_input(TextScanner& in, const std::string& path) {
    if (!in.open(path.c_str())) fatal(1, "cannot open input file %s: %s", path.c_str(), std::strerror(errno));
}

// Next integer of the input into v; false at the end of the input.
inline bool next_int(TextScanner& in, int& v) {
    long long x = 0;
    if (!in.next(x)) return false;
    if (x < INT_MIN || x > INT_MAX)
        fatal(1, "%s:%lld: %s is out of the integer range", in.path().c_str(), in.line(), in.token().c_str());
    v = static_cast<int>(x);
    return true;
}
