// Command line of trussdecomp.
#pragma once

// Parses the command line and runs the selected job; returns the exit status.
int trussdecomp_main(int argc, char** argv);
