// Mode functions of the trussdyn command line and what they share.
#pragma once

#include <string>

namespace kelo {
// The data root below which the conversion and TCP modes find their data
// sets: "D:/data/ovaro/datasets/Graph/data/", or the value of the environment
// variable TRUSSDYN_DATA_ROOT (a "/" is added when it does not end with one).
std::string dataRoot();
}  // namespace kelo

// Insertion batch: P + "graph.inc" into P + "graph-before.truss", written to
// P + "graph_inc.truss". Refuses offset != 0 and either TCP flag.
void truss_update(std::string P, int offset, int, bool updatetcp, bool dy_updatetcp);
// Deletion batch: P + "graph.del" out of P + "graph-before.truss", written to
// P + "graph_del.truss". Refuses offset != 0; with updatetcp it loads the
// binary graph file and reads the list, then stops.
void truss_update_delete(std::string P, int offset, int, bool updatetcp, bool dy_updatetcp);
// Binary truss file of data set N + "_inc" (N + "_del") to text.
void crc_inc(std::string N, int offset, std::string);
void crc_del(std::string N, int offset, std::string);
// TCP index of data set N: <root>N/N_tcp_dy2.bin is loaded when it opens,
// else built from the truss index <root>N/N_truss.bin and written. The int
// and the string are ignored.
void crc(std::string N, int, std::string);
// Self-test on the folder "../data/" (runSelfTest: any folder D ending in "/").
void run();
void runSelfTest(const std::string& D);
