// Mode functions of the trussdyn command line and what they share.
#pragma once

#include <string>
#include <vector>

namespace kelo {
// A mode word and the arguments after it (argv[2] ..), as mode handlers get them.
struct ModeArgs {
    std::string word;
    std::vector<std::string> args;
    bool has(std::size_t i) const { return i < args.size(); }
};
// Argument i as a decimal 32-bit integer, dflt when absent; anything else is a
// usage error (exit 2).
int intArg(const ModeArgs& m, std::size_t i, int dflt, const char* what);
// Throws Error("trussdyn: <problem>" and the usage text, status 2).
[[noreturn]] void usageError(const std::string& problem);
// The usage text, generated from the mode table.
std::string usageText();
}  // namespace kelo

// Insertion batch: P + "graph.inc" into P + "graph-before.truss", written to
// P + "graph_inc.truss"; refuses offset != 0. With updatetcp, P names a data
// set and the call is tcp_update(P, offset, true, dy_updatetcp).
void truss_update(std::string P, int offset, int, bool updatetcp, bool dy_updatetcp);
// Deletion batch: P + "graph.del" out of P + "graph-before.truss", written to
// P + "graph_del.truss"; refuses offset != 0. With updatetcp, P names a data
// set and the call is tcp_update(P, offset, false, dy_updatetcp).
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
