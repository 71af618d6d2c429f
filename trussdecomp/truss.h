// Truss decomposition of the loaded graph and the truss index text file.
#pragma once

#include <string>

// Computes truss[e] for every edge, nodetruss and inde for every node with an
// edge, maxsup and maxtruss; prints the summary line; releases sup.
// Requires a graph loaded by Readin_Graph; runs at most once per load.
void truss_decompostion();

// Appends the truss index (header "n E", then "u v truss" per edge id) to
// the file at path, creating it when absent. Stops the program with a
// message when the file cannot be created or written.
void Write_Truss_Index(const std::string& path);
