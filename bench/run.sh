#!/bin/sh
# Runs every benchmark script bench/bench_*.sh in name order.
# Usage: bench/run.sh BUILD_DIR
#   BENCH_LARGE=1  adds the large graphs.
#   BENCH_QUICK=1  checks the harness in a minute or two instead of hours:
#                  every script runs on small graphs only (facebook_combined
#                  or CA-GrQc, R-MAT at most scale 12) with small batch and
#                  query counts; BENCH_LARGE is then ignored. Its figures are
#                  not the ones the README reports.
#   TRUSS_THREADS  trussdyn's threads in every script but the thread sweep
#                  (bench_45, which sets its own); default 1, the serial
#                  figures.
#   TRUSS_DATA_DIR the folder of real graphs; otherwise the first of
#                  REPO/../shared/data and /work/shared/data that holds
#                  facebook_combined.txt. Exported to every script (empty when
#                  none is found: the scripts then skip the real graphs).
# Every script runs even if an earlier one fails; the exit status is non-zero
# when any failed.
set -e
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
export BUILD_DIR=$(cd "$BUILD" && pwd)
export BENCH_DIR="$HERE"
export SCRATCH="$HERE/scratch"
export TRUSS_THREADS="${TRUSS_THREADS:-1}"
mkdir -p "$SCRATCH"

data=""
for d in "${TRUSS_DATA_DIR:-}" "$REPO/../shared/data" /work/shared/data; do
  if [ -n "$d" ] && [ -f "$d/facebook_combined.txt" ]; then data=$(cd "$d" && pwd); break; fi
done
if [ -n "${TRUSS_DATA_DIR:-}" ] && [ "$data" != "$(cd "$TRUSS_DATA_DIR" 2>/dev/null && pwd)" ]; then
  echo "note: TRUSS_DATA_DIR=$TRUSS_DATA_DIR holds no facebook_combined.txt: not used"
fi
export TRUSS_DATA_DIR="$data"
if [ -n "$data" ]; then
  echo "real graphs from $data"
else
  echo "note: no folder of real graphs found (set TRUSS_DATA_DIR): the scripts skip the real graphs"
fi

if [ "${BENCH_QUICK:-0}" = 1 ]; then
  export BENCH_QUICK=1
  if [ "${BENCH_LARGE:-0}" = 1 ]; then echo "note: BENCH_QUICK=1: BENCH_LARGE is ignored"; fi
  export BENCH_LARGE=0
  echo "quick mode: small graphs and counts, for checking the harness only"
fi

failed=""
for s in "$HERE"/bench_*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  status=0
  sh "$s" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "== $(basename "$s") FAILED (exit status $status)"
    failed="$failed $(basename "$s")"
  fi
done
if [ -n "$failed" ]; then
  echo "failed:$failed"
  exit 1
fi
echo "all benchmark scripts finished"
