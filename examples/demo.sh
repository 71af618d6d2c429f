#!/bin/sh
# Runs the main jobs on the bundled example graph (examples/graph.txt).
# Usage: sh examples/demo.sh [BIN_DIR]   (default build/bin)
set -e
BIN=$(cd "${1:-build/bin}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)

echo "== trussdecomp: truss number of every edge of examples/graph.txt"
# The output is appended to, so start from a clean file.
rm -f "$HERE/graph-before.truss"
"$BIN/trussdecomp" "$HERE/"
echo "-- examples/graph-before.truss (header: node-id bound, edge count; then u v truss):"
cat "$HERE/graph-before.truss"
if cmp -s "$HERE/graph-before.truss" "$HERE/graph-before.truss.expected"; then
  echo "-- matches examples/graph-before.truss.expected"
else
  echo "-- DIFFERS from examples/graph-before.truss.expected" >&2
  exit 1
fi
