// Placeholder entry point; the real work lives in the library.
int trussdecomp_main(int argc, char** argv);
int main(int argc, char** argv) { return trussdecomp_main(argc, argv); }
