// Independent check of a level-support engine's state: every live edge's
// stored sup equals the count recomputed here from the graph's live edges
// (triangles whose two other edges both have truss at least its own), and
// that count is at least truss - 2.
#pragma once
#include <string>

#include "graph/DynamicGraph.h"
#include "truss/SupportTruss.h"

// The first violation as text, "" when every sup is right.
std::string supportViolation(const kelo::AdjGraph& g, const kelo::SupportTruss& engine);
