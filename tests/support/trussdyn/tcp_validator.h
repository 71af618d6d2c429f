// Independent checker of the TCP index: every node's forest against a
// neighbourhood graph recomputed from Edges and the truss numbers alone.
#pragma once

#include <gtest/gtest.h>

#include "graph/DynamicGraph.h"

// Forest[x] is acyclic, holds both copies of every edge with equal weight,
// gives every edge the exact triangle weight of its two ends, touches only
// live positions, and is a maximum spanning forest of x's neighbourhood graph
// (edge count = vertices - components, total weight = a Kruskal forest's).
::testing::AssertionResult checkTCPNode(const kelo::DynamicGraph& g, kelo::NodeIndex x);

// Every list of Forest[x] by non-increasing weight, as a build leaves it and
// every driver run (insertion or deletion) leaves it again.
::testing::AssertionResult checkSortedLists(const kelo::DynamicGraph& g, kelo::NodeIndex x);

// checkTCPNode on every node (Forest must have one forest per node), and
// with HeaviestFirst (after a build, a reload or a driver run) also
// checkSortedLists; reports the first few bad nodes as test failures.
enum class ListOrder { Any, HeaviestFirst };
void checkTCPIndex(const kelo::DynamicGraph& g, ListOrder order = ListOrder::Any);

// Shape a fresh build gives on top of the above: 1 + the largest position
// that takes part in a triangle lists (1 when none), each list sorted by
// non-increasing weight.
::testing::AssertionResult checkFreshForestShape(const kelo::DynamicGraph& g, kelo::NodeIndex x);
