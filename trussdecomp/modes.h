// The option modes of the trussdecomp command line (everything but the main
// job "trussdecomp P").
#pragma once

// Runs the mode named by argv[1] when it starts with "--" and returns true
// with the exit status in status; returns false for any other argument list.
bool run_option_mode(int argc, char** argv, int& status);

// The usage text printed by --help and on a wrong command line.
extern const char* const kTrussdecompUsage;
