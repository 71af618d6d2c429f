#!/bin/sh
# Runs the main job on the bundled example graph.
set -e
BIN=${1:-build/bin}
echo "demo: not built yet"
