#!/bin/sh
# The TCP update modes end to end (wall seconds, peak memory): each of
# update_tcp, update_tcp_dy, delete_tcp, delete_tcp_dy on a data set whose
# TCP index exists, against the way without them: the truss update alone
# (-i / -d: load, update, dump) plus a full index build of the updated graph
# (crc on the written truss file with its index removed). Target: every batch
# mode at most about 1.1x of that sum.
# The one-by-one modes run TCP_MODES_DY_K updates (default 300) unless
# TCP_MODES_FULL=1: one forest repair per update costs far more than a batch.
# Env (set by bench/run.sh): BUILD_DIR, SCRATCH, TRUSS_DATA_DIR. BENCH_QUICK=1:
# facebook_combined and R-MAT 12, 300 updates. TCP_MODES_K: batch size
# (default 10000), TCP_MODES_SCALE: R-MAT scale (default 16).
set -e
DYN="$BUILD_DIR/bin/trussdyn"
DECOMP="$BUILD_DIR/bin/trussdecomp"
GEN="$BUILD_DIR/bin/update_list_gen"
RMAT="$BUILD_DIR/bin/rmat_gen"
for t in "$DYN" "$DECOMP" "$GEN" "$RMAT"; do
  [ -x "$t" ] || { echo "$(basename "$t") not built; skipped"; exit 0; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) missing; skipped"; exit 0; }
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  K=${TCP_MODES_K:-300}; S=12; REAL=facebook_combined
else
  K=${TCP_MODES_K:-10000}; S=${TCP_MODES_SCALE:-16}; REAL=BlogCatalog3
fi
KDY=${TCP_MODES_DY_K:-300}
[ "${TCP_MODES_FULL:-0}" = 1 ] && KDY=$K
ROOT="$SCRATCH/tcp_modes"
export TRUSSDYN_DATA_ROOT="$ROOT/"
mkdir -p "$ROOT"

# seconds and peak MB of one command, appended as "s mb" to $ROOT/last.
timed() {
  /usr/bin/time -f "%e %M" -o "$ROOT/time.txt" "$@" >"$ROOT/out.txt" 2>"$ROOT/err.txt" || {
    echo "failed: $*"; tail -3 "$ROOT/err.txt"; exit 1; }
  awk '{printf "%s %.0f", $1, $2 / 1024}' "$ROOT/time.txt"
}

run_graph() {  # name, edge list file
  name=$1; edges=$2
  ds="$ROOT/$name"
  mkdir -p "$ds" "$ROOT/p_$name"
  if [ ! -s "$ds/${name}_truss.bin" ]; then
    cp "$edges" "$ROOT/p_$name/graph.txt"
    rm -f "$ROOT/p_$name/graph-before.truss"
    "$DECOMP" "$ROOT/p_$name/" >/dev/null
    cp "$ROOT/p_$name/graph-before.truss" "$ds/${name}_truss.bin"
  fi
  [ -s "$ds/${name}_tcp_dy2.bin" ] || "$DYN" crc "$name" 0 >/dev/null 2>&1
  echo "-- $name: $(sed -n 1p "$ds/${name}_truss.bin" | cut -d' ' -f2) edges, $K updates ($KDY one by one)"
  echo "| mode | updates | wall s | peak MB | truss update s | rebuild s | ratio |"
  for mode in update_tcp update_tcp_dy delete_tcp delete_tcp_dy; do
    case $mode in *_dy) k=$KDY ;; *) k=$K ;; esac
    "$GEN" "$edges" "$k" 1 "$ROOT/p_$name/" >/dev/null
    cp "$ROOT/p_$name/graph.inc" "$ROOT/p_$name/graph.del" "$ds/"
    set -- $(timed "$DYN" "$mode" "$name"); wall=$1; mb=$2
    case $mode in update*) flag=-i; out=${name}_inc ;; *) flag=-d; out=${name}_del ;; esac
    set -- $(timed "$DYN" $flag "$ROOT/p_$name/"); tu=$1
    rm -f "$ROOT/$out/${out}_tcp_dy2.bin"
    set -- $(timed "$DYN" crc "$out" 0); rb=$1
    echo "| $mode | $k | $wall | $mb | $tu | $rb | $(echo "$wall $tu $rb" | awk '{printf "%.2f", $1 / ($2 + $3)}') |"
  done
}

if [ -n "${TRUSS_DATA_DIR:-}" ] && [ -f "$TRUSS_DATA_DIR/$REAL.txt" ]; then
  grep -v '^[#%]' "$TRUSS_DATA_DIR/$REAL.txt" > "$ROOT/$REAL.edges"
  run_graph "$(echo "$REAL" | tr 'A-Z' 'a-z')" "$ROOT/$REAL.edges"
else
  echo "skipping $REAL: not in the folder of real graphs (set TRUSS_DATA_DIR)"
fi
[ -s "$ROOT/rmat$S.edges" ] || "$RMAT" "$S" 16 1 > "$ROOT/rmat$S.edges"
run_graph "rmat$S" "$ROOT/rmat$S.edges"
