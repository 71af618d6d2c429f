#!/bin/sh
# TCP maintenance on insertion: 10,000 held-out edges inserted back through
# each driver, beside a full index rebuild after the same insertions.
# Figures: the drivers' own timing lines (processor seconds), the "# ... wall"
# line of the bench tool, and peak memory from /usr/bin/time -v.
set -e
TOOL="$BUILD_DIR/bin/trussdyn_tcp_insert_bench"
[ -x "$TOOL" ] || { echo "trussdyn_tcp_insert_bench not built; skipped"; exit 0; }
K=${TCP_INSERT_K:-10000}
DATA=${TRUSS_DATA_DIR:-/work/shared/data}
GRAPHS="rmat:18:16:1"
[ -f "$DATA/BlogCatalog3.txt" ] && GRAPHS="$GRAPHS $DATA/BlogCatalog3.txt"
TIME=""
[ -x /usr/bin/time ] && TIME="/usr/bin/time -v"
for G in $GRAPHS; do
  echo "-- $(basename "$G"), $K insertions"
  for MODE in multi batch rebuild; do
    OUT="$SCRATCH/tcp_insert_$MODE.out"
    ERR="$SCRATCH/tcp_insert_$MODE.err"
    $TIME "$TOOL" "$G" "$K" 7 "$MODE" >"$OUT" 2>"$ERR"
    echo "   [$MODE]"
    grep -v '^ insertEdgesIntoExistingForest $' "$OUT" | grep -v '^read truss-index' | sed 's/^/     /'
    grep 'Maximum resident' "$ERR" | sed 's/^[[:space:]]*/     /' || true
  done
done
