// Command-line dispatch of trussdecomp.
#include <cstdio>

int trussdecomp_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "trussdecomp: not built yet\n");
    return 2;
}
