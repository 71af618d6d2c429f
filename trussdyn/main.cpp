// Entry point of trussdyn: the command-line layer (cli/dynamicmain.cpp) runs
// the mode and turns a failure into its message and exit status.
int trussdyn_main(int argc, char** argv);
int main(int argc, char** argv) { return trussdyn_main(argc, argv); }
