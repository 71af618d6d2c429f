#!/bin/sh
# Runs every benchmark script bench/bench_*.sh in name order.
# Usage: bench/run.sh BUILD_DIR   (BENCH_LARGE=1 adds the large graphs)
set -e
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
export BUILD_DIR=$(cd "$BUILD" && pwd)
export BENCH_DIR="$HERE"
export SCRATCH="$HERE/scratch"
mkdir -p "$SCRATCH"
for s in "$HERE"/bench_*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  sh "$s"
done
