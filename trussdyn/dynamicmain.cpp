// Command-line driver of trussdyn: mode dispatch and the mode functions.
#include <cstdio>

int trussdyn_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "trussdyn: not built yet\n");
    return 2;
}
