// Independent check of an order-based truss engine's state: every live edge
// sits exactly once in the list of its own truss level, labels increase along
// each list, and every stored s+ equals the count recomputed here from the
// graph's live edges (triangles whose two other edges both come later), which
// must be at most truss - 2.
#pragma once
#include <string>

#include "graph/DynamicGraph.h"
#include "truss/OrderTruss.h"

// The first violation as text, "" when the order is valid.
std::string orderViolation(const kelo::AdjGraph& g, const kelo::OrderTruss& order);
