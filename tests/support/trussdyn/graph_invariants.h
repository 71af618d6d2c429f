// Structural invariants of a DynamicGraph (twins, RevPos, EdgePos, NbrPos,
// list counts), as gtest failures. Call it after loads and after updates.
#pragma once
#include <string>

#include "graph/DynamicGraph.h"

// Adds one gtest failure describing the first violated invariant, if any.
void checkGraphInvariants(const kelo::DynamicGraph& g);
// The first violated invariant as text, "" when all hold.
std::string graphInvariantViolation(const kelo::DynamicGraph& g);
