// Entry point of trussdecomp; the work lives in the library.
#include "cli.h"

int main(int argc, char** argv) { return trussdecomp_main(argc, argv); }
