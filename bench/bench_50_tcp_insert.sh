#!/bin/sh
# TCP maintenance on insertion: 10,000 held-out edges inserted back through
# each driver, beside a full index rebuild after the same insertions.
# Figures: the drivers' own timing lines (processor seconds), the "# ... wall"
# line of the bench tool, and peak memory from /usr/bin/time -v.
# Env (set by bench/run.sh): BUILD_DIR, SCRATCH, TRUSS_DATA_DIR. BENCH_QUICK=1:
# facebook_combined and R-MAT scale 12, 100 insertions each.
set -e
TOOL="$BUILD_DIR/bin/trussdyn_tcp_insert_bench"
[ -x "$TOOL" ] || { echo "trussdyn_tcp_insert_bench not built; skipped"; exit 0; }
# On R-MAT scale 18 the truss part alone costs over a second per insertion,
# so 10,000 insertions there (hours per driver) run only with BENCH_LARGE=1;
# the default run inserts 300.
DATA=${TRUSS_DATA_DIR:-}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  K=${TCP_INSERT_K:-100}
  KR=${TCP_INSERT_K_RMAT:-100}
  RMAT="rmat:12:16:1"
  REAL=facebook_combined
else
  K=${TCP_INSERT_K:-10000}
  if [ "${BENCH_LARGE:-0}" = 1 ]; then KR=${TCP_INSERT_K_RMAT:-10000}; else KR=${TCP_INSERT_K_RMAT:-300}; fi
  RMAT="rmat:18:16:1"
  REAL=BlogCatalog3
fi
if [ -n "$TCP_INSERT_GRAPHS" ]; then
  GRAPHS=$TCP_INSERT_GRAPHS
else
  GRAPHS=$RMAT
  if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
    GRAPHS="$GRAPHS $DATA/$REAL.txt"
  else
    echo "skipping $REAL: not in the folder of real graphs (set TRUSS_DATA_DIR)"
  fi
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
