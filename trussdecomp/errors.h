// The one way trussdecomp stops on bad input or a failed file operation.
#pragma once

// Prints "trussdecomp: ", the formatted message and a line end to standard
// error, flushes standard output, and exits with the given status.
// Messages about input should name the file, the line and the problem.
[[noreturn]] void fatal(int status, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
