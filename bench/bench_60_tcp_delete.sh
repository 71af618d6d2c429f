#!/bin/sh
# TCP index repair after deletions: 10,000 random live edges deleted through
# each driver, beside a full BuildTCPGraphInside rebuild of the graph the same
# deletions leave. Targets: each driver's batch below one rebuild, and the
# per-deletion average at most 1/1,000 of a rebuild. The tool also compares
# every repaired forest with the rebuilt one (edge count and total weight).
# Figures: the drivers' own timing lines (processor seconds), the "#" lines of
# the tool, and peak memory from /usr/bin/time -v.
# The one-by-one driver rebuilds both ends of every deleted edge; on R-MAT its
# hubs make that about a second per deletion, so it runs TCP_DELETE_RMAT_MULTI_K
# (default 300) deletions there unless TCP_DELETE_FULL=1.
# Env (set by bench/run.sh): BUILD_DIR, SCRATCH, TRUSS_DATA_DIR. BENCH_QUICK=1:
# R-MAT scale 12 and facebook_combined, 100 deletions each.
set -e
TOOL="$BUILD_DIR/bin/trussdyn_tcp_delete_bench"
DECOMP="$BUILD_DIR/bin/trussdecomp"
[ -x "$TOOL" ] || { echo "trussdyn_tcp_delete_bench not built; skipped"; exit 0; }
[ -x "$DECOMP" ] || { echo "trussdecomp not built; skipped"; exit 0; }
DATA=${TRUSS_DATA_DIR:-}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  K=${TCP_DELETE_K:-100}
  KRM=${TCP_DELETE_RMAT_MULTI_K:-$K}
  S=12
  REAL=facebook_combined
else
  K=${TCP_DELETE_K:-10000}
  KRM=${TCP_DELETE_RMAT_MULTI_K:-300}
  S=18
  REAL=BlogCatalog3
fi
TIME=""
[ -x /usr/bin/time ] && TIME="/usr/bin/time -v"

# Truss index of one graph, made once per scratch folder.
prepare() {  # name, edge-list producer command...
  name=$1
  shift
  dir="$SCRATCH/tcp_delete_$name/"
  mkdir -p "$dir"
  if [ ! -s "${dir}graph-before.truss" ]; then
    "$@" "${dir}graph.txt"
    rm -f "${dir}graph-before.truss"
    "$DECOMP" "$dir" >/dev/null
  fi
  echo "${dir}graph-before.truss"
}

copy_list() { cp "$1" "$2"; }

INDEXES="$(prepare "rmat$S" "$TOOL" gen "$S" 16 1)"
if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
  INDEXES="$INDEXES $(prepare "$(echo "$REAL" | tr 'A-Z' 'a-z')" copy_list "$DATA/$REAL.txt")"
else
  echo "skipping $REAL: not in the folder of real graphs (set TRUSS_DATA_DIR)"
fi

for IDX in $INDEXES; do
  echo "-- $(basename "$(dirname "$IDX")"), $K deletions"
  for MODE in batch multi; do
    OUT="$SCRATCH/tcp_delete_$MODE.out"
    ERR="$SCRATCH/tcp_delete_$MODE.err"
    KM=$K
    case "$IDX" in
      *rmat*) [ "$MODE" = multi ] && [ "${TCP_DELETE_FULL:-0}" != 1 ] && KM=$KRM ;;
    esac
    status=0
    $TIME "$TOOL" run "$IDX" "$KM" 7 "$MODE" >"$OUT" 2>"$ERR" || status=$?
    echo "   [$MODE]"
    grep -v '^read truss-index' "$OUT" | sed 's/^/     /'
    tr '\r' '\n' <"$ERR" | sed 's/^[[:space:]]*[0-9]*//' |
      grep -E '^(removeQuerySize|connectQuerySize|info_nbr_Edge_update) = ' | sed 's/^/     /' || true
    grep 'Maximum resident' "$ERR" | sed 's/^[[:space:]]*/     /' || true
    [ "$status" -eq 0 ] || echo "     tool exit status $status"
  done
done
