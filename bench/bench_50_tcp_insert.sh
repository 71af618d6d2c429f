#!/bin/sh
# TCP maintenance on insertion: 10,000 held-out edges inserted back through
# each driver, beside a full index rebuild after the same insertions.
# Figures: the drivers' own timing lines (processor seconds), the "# ... wall"
# line of the bench tool, and peak memory from /usr/bin/time -v.
set -e
TOOL="$BUILD_DIR/bin/trussdyn_tcp_insert_bench"
[ -x "$TOOL" ] || { echo "trussdyn_tcp_insert_bench not built; skipped"; exit 0; }
# On R-MAT scale 18 the truss part alone costs over a second per insertion,
# so 10,000 insertions there (hours per driver) run only with BENCH_LARGE=1;
# the default run inserts 300.
K=${TCP_INSERT_K:-10000}
if [ -n "$BENCH_LARGE" ]; then KR=${TCP_INSERT_K_RMAT:-10000}; else KR=${TCP_INSERT_K_RMAT:-300}; fi
DATA=${TRUSS_DATA_DIR:-/work/shared/data}
if [ -n "$TCP_INSERT_GRAPHS" ]; then
  GRAPHS=$TCP_INSERT_GRAPHS
else
  GRAPHS="rmat:18:16:1"
  [ -f "$DATA/BlogCatalog3.txt" ] && GRAPHS="$GRAPHS $DATA/BlogCatalog3.txt"
fi
TIME=""
[ -x /usr/bin/time ] && TIME="/usr/bin/time -v"
for G in $GRAPHS; do
  N=$K
  case "$G" in rmat:*) N=$KR ;; esac
  echo "-- $(basename "$G"), $N insertions"
  for MODE in multi batch rebuild; do
    OUT="$SCRATCH/tcp_insert_$MODE.out"
    ERR="$SCRATCH/tcp_insert_$MODE.err"
    $TIME "$TOOL" "$G" "$N" 7 "$MODE" >"$OUT" 2>"$ERR"
    echo "   [$MODE]"
    grep -v '^ insertEdgesIntoExistingForest $' "$OUT" | grep -v '^read truss-index' | sed 's/^/     /'
    grep 'Maximum resident' "$ERR" | sed 's/^[[:space:]]*/     /' || true
  done
done
