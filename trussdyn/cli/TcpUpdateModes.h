// The TCP update modes of trussdyn (update_tcp, update_tcp_dy, delete_tcp,
// delete_tcp_dy): apply a data set's update list to its truss numbers and
// TCP index and write the result as a new data set.
#pragma once

#include <string>

#include "cli/UpdateList.h"
#include "graph/DynamicGraph.h"

namespace kelo {

// Data set N below the data root: truss file <root>N/N_truss.bin (either
// form) and TCP index <root>N/N_tcp_dy2.bin, loaded or built and written as
// crc does (deletions: the graph from <root>N/N_tcp.bin_aux when it exists);
// the list <root>N/graph.inc (insertion) or graph.del (deletion), checked and
// screened as for -i / -d, its node ids shifted down by offset. The batch goes
// through UpdateTCPofInsert / TCPUpdateofMultiInsertMain (oneByOne) or
// UpdateTCPofDelete / TCPUpdateofMultiDeleteMain, and the result replaces
// <root>N_inc/ (N_del/) as a whole: N_inc_truss.bin in the binary form and
// N_inc_tcp_dy2.bin in the compact layout. The source data set's truss file
// and list are never changed.
void tcp_update(const std::string& N, int offset, bool insertion, bool oneByOne);

// Makes room in g for the new nodes an insertion list names: the graph grows
// to one node above the largest id. An id the graph cannot hold (above
// kMaxNodeId, or more nodes than memory allows) stops with
// "<who>: <path>: line L: node id X cannot be held: <bound>".
void admitNewNodes(const std::string& who, const UpdateList& list, DynamicGraph& g);

// The check half of admitNewNodes: stops as it does, changes nothing.
void checkNewNodes(const std::string& who, const UpdateList& list, const DynamicGraph& g);

}  // namespace kelo
