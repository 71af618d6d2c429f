#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fatal(int status, const char* fmt, ...) {
    std::fflush(stdout);
    std::fputs("trussdecomp: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(status);
}
