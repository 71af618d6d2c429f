// The "tcp_query" run mode of trussdyn.
#pragma once

#include <string>

// Loads data set N below the data root as "crc" does (truss index
// <root>N/N_truss.bin, TCP index <root>N/N_tcp_dy2.bin loaded or built) and
// answers every (q, k) pair of queryFile from the summary of the TCP index,
// chunks of queries on the threads: appends, in file order,
// "q,k,communities,ms" to <root>N/N_tcp_query.csv and the communities to
// <root>N/tcpcom/q.txt, with one summary line per query on standard output.
// A bad query file stops before any query is answered.
void tcp_query(std::string N, std::string queryFile);
