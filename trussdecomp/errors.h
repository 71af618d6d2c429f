// The one way trussdecomp stops on bad input or a failed file operation.
#pragma once

#include <cstddef>
#include <string>

// Prints "trussdecomp: ", the formatted message and a line end to standard
// error, flushes standard output, and exits with the given status.
// Messages about input should name the file, the line and the problem.
// Control bytes and bytes that are not UTF-8 are shown escaped (\x01), so a
// bad input cannot drive the terminal.
[[noreturn]] void fatal(int status, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The bytes as they may be shown on a terminal: printable ASCII and
// well-formed UTF-8 text stay, control bytes (C0, DEL, C1), NUL and stray
// bytes become \xHH.
std::string printable(const char* s, std::size_t len);
inline std::string printable(const std::string& s) { return printable(s.data(), s.size()); }
