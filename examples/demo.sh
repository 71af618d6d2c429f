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

echo
echo "== trussdyn -i: insert the pairs of examples/graph.inc (11-13 closes a triangle, 7-9 and 7-10 make a K4)"
"$BIN/trussdyn" -i "$HERE/"
echo "-- examples/graph_inc.truss (no header; u v truss, sorted):"
cat "$HERE/graph_inc.truss"

echo
echo "== trussdyn -d: delete the pairs of examples/graph.del (two edges of the K5)"
"$BIN/trussdyn" -d "$HERE/"
echo "-- examples/graph_del.truss:"
cat "$HERE/graph_del.truss"

echo
echo "== trussdyn crc: build the TCP index of the example, then load it back"
ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/example"
cp "$HERE/graph-before.truss" "$ROOT/example/example_truss.bin"
TRUSSDYN_DATA_ROOT="$ROOT" "$BIN/trussdyn" crc example 0
TRUSSDYN_DATA_ROOT="$ROOT" "$BIN/trussdyn" crc example 0
echo "-- index file: $(wc -c < "$ROOT/example/example_tcp_dy2.bin") bytes"
