// Placeholder entry point; the real dispatch lives in dynamicmain.cpp.
int trussdyn_main(int argc, char** argv);
int main(int argc, char** argv) { return trussdyn_main(argc, argv); }
