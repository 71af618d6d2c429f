// Forwarding header for units not yet moved to the focused headers: the stop
// function (io/Error.h), the text reader, the buffered writer, block I/O, the
// random helpers and the pair orders of the graph's sorted lists.
#pragma once

#include "graph/PairOrder.h"
#include "io/BlockIO.h"
#include "io/BufferedWriter.h"
#include "io/Error.h"
#include "io/Sample.h"
#include "io/TextReader.h"
