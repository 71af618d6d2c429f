#!/bin/sh
# The TCP update modes end to end against the rebuild path, in the same run:
# each of update_tcp, delete_tcp, update_tcp_dy, delete_tcp_dy on a data set
# whose TCP index exists, beside trussdecomp on the updated edge list plus crc
# on its truss file (a full index build), at every thread count of
# TCP_MODES_THREADS. Wall seconds and peak memory from /usr/bin/time; the
# modes' phases (wall) from TRUSSDYN_TIMING=1: load (truss file and checked
# index), order (the truss engine's order build), truss (the truss updates),
# forests (repairs and rebuilds), write. Columns:
#   rebuild  = trussdecomp + crc wall;  ratio = mode wall / rebuild (target < 1)
#   bound    = load + order + truss + crc wall: the truss update followed by a
#              full index build and write; to bound = wall / bound (target 1.1)
#   build    = crc's TCP build line (processor seconds: the wall time of a
#              full build at one thread); per update = forests / updates, as a
#              fraction of that build (one-by-one target 1/1,000)
# Single-thread runs are pinned to one of the cores 8-14, the others to
# cores 0..T-1, when the machine has 15 or more (TCP_MODES_PIN=0: never).
# Env (set by bench/run.sh): BUILD_DIR, SCRATCH, TRUSS_DATA_DIR. BENCH_QUICK=1:
# facebook_combined and R-MAT 12, 300 updates. TCP_MODES_K: batch size
# (default 10000); TCP_MODES_DY_K: one-by-one updates (default 300, all K
# with TCP_MODES_FULL=1); TCP_MODES_SCALE: R-MAT scale (default 18);
# TCP_MODES_THREADS (default "1 8"); TCP_MODES_MODES (default all four).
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
  K=${TCP_MODES_K:-10000}; S=${TCP_MODES_SCALE:-18}; REAL=BlogCatalog3
fi
KDY=${TCP_MODES_DY_K:-300}
[ "${TCP_MODES_FULL:-0}" = 1 ] && KDY=$K
THREADS=${TCP_MODES_THREADS:-1 8}
MODES=${TCP_MODES_MODES:-update_tcp delete_tcp update_tcp_dy delete_tcp_dy}
ROOT="$SCRATCH/tcp_modes"
export TRUSSDYN_DATA_ROOT="$ROOT/"
mkdir -p "$ROOT"
CORES=$(nproc 2>/dev/null || echo 1)
echo "cores: $CORES; load average: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"

pin() {  # threads -> command prefix
  if [ "${TCP_MODES_PIN:-1}" = 0 ] || ! command -v taskset >/dev/null || [ "$CORES" -lt 15 ]; then return; fi
  if [ "$1" = 1 ]; then echo "taskset -c 8-14"; else echo "taskset -c 0-$(($1 - 1))"; fi
}

# seconds and peak MB of one command, as "s mb"; its stdout and stderr kept.
timed() {
  /usr/bin/time -f "%e %M" -o "$ROOT/time.txt" "$@" >"$ROOT/out.txt" 2>"$ROOT/err.txt" || {
    echo "failed: $*" >&2; tail -3 "$ROOT/err.txt" >&2; exit 1; }
  awk '{printf "%s %.0f", $1, $2 / 1024}' "$ROOT/time.txt"
}

# A data set for one update list: truss file and index copied from the graph's.
make_set() {  # graph name, set name, list count
  g=$1; set=$2; k=$3
  mkdir -p "$ROOT/$set"
  cp "$ROOT/$g/${g}_truss.bin" "$ROOT/$set/${set}_truss.bin"
  cp "$ROOT/$g/${g}_tcp_dy2.bin" "$ROOT/$set/${set}_tcp_dy2.bin"
  for f in inc del; do
    { echo "$k"; sed -n "2,$((k + 1))p" "$ROOT/p_$g/graph.$f"; } > "$ROOT/$set/graph.$f"
  done
  # The edge lists after the updates, for the rebuild path.
  mkdir -p "$ROOT/e_${set}_inc" "$ROOT/e_${set}_del"
  { cat "$ROOT/p_$g/graph.txt"; tail -n +2 "$ROOT/$set/graph.inc"; } > "$ROOT/e_${set}_inc/graph.txt"
  tail -n +2 "$ROOT/$set/graph.del" | awk 'NR == FNR { gone[$1 " " $2] = 1; gone[$2 " " $1] = 1; next }
    !(($1 " " $2) in gone)' - "$ROOT/p_$g/graph.txt" > "$ROOT/e_${set}_del/graph.txt"
}

run_graph() {  # name, edge list file
  name=$1; edges=$2
  mkdir -p "$ROOT/$name" "$ROOT/p_$name"
  if [ ! -s "$ROOT/$name/${name}_truss.bin" ]; then
    grep -v '^[#%]' "$edges" > "$ROOT/p_$name/graph.txt"
    rm -f "$ROOT/p_$name/graph-before.truss"
    "$DECOMP" "$ROOT/p_$name/" >/dev/null
    cp "$ROOT/p_$name/graph-before.truss" "$ROOT/$name/${name}_truss.bin"
  fi
  [ -s "$ROOT/$name/${name}_tcp_dy2.bin" ] || "$DYN" crc "$name" 0 >/dev/null 2>&1
  "$GEN" "$ROOT/p_$name/graph.txt" "$K" 1 "$ROOT/p_$name/" >/dev/null
  make_set "$name" "${name}b" "$K"
  make_set "$name" "${name}y" "$KDY"
  echo "-- $name: $(sed -n 1p "$ROOT/$name/${name}_truss.bin" | cut -d' ' -f2) edges; $K updates per batch, $KDY one by one"
  echo "| threads | mode | updates | wall s | peak MB | load | order | truss | forests | write | decomp s | crc s | build s | ratio | to bound | per update |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for t in $THREADS; do
    P=$(pin "$t")
    for mode in $MODES; do
      case $mode in *_dy) set=${name}y; k=$KDY ;; *) set=${name}b; k=$K ;; esac
      case $mode in update*) kind=inc ;; *) kind=del ;; esac
      cp "$ROOT/$name/${name}_tcp_dy2.bin" "$ROOT/$set/${set}_tcp_dy2.bin"
      set -- $(timed env TRUSS_THREADS=$t TRUSSDYN_TIMING=1 $P "$DYN" "$mode" "$set"); wall=$1; mb=$2
      phases=$(sed -n 's/.* phases (wall s): //p' "$ROOT/err.txt" | tr -d ',' |
        awk '{print $2, $4, $6, $8, $10}')
      # The rebuild path on the same updates.
      e="$ROOT/e_${set}_$kind"
      rm -f "$e/graph-before.truss"
      set -- $(timed env TRUSS_THREADS=$t $P "$DECOMP" "$e/"); dec=$1
      rb="rb_${set}_$kind"
      mkdir -p "$ROOT/$rb"
      rm -f "$ROOT/$rb/${rb}_tcp_dy2.bin"
      mv "$e/graph-before.truss" "$ROOT/$rb/${rb}_truss.bin"
      set -- $(timed env TRUSS_THREADS=$t $P "$DYN" crc "$rb" 0); crc=$1
      build=$(sed -n 's/^TCP build Ellapsed Time: //p' "$ROOT/out.txt")
      echo "$t $mode $k $wall $mb $phases $dec $crc $build" | awk '{
        rebuild = $11 + $12; bound = $6 + $7 + $8 + $12;
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f | 1/%.0f |\n",
          $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $4 / rebuild, $4 / bound,
          ($9 > 0 ? $13 * $3 / $9 : 0) }'
    done
  done
}

if [ -n "${TRUSS_DATA_DIR:-}" ] && [ -f "$TRUSS_DATA_DIR/$REAL.txt" ]; then
  run_graph "$(echo "$REAL" | tr 'A-Z' 'a-z')" "$TRUSS_DATA_DIR/$REAL.txt"
else
  echo "skipping $REAL: not in the folder of real graphs (set TRUSS_DATA_DIR)"
fi
f="$SCRATCH/rmat$S-16.txt"
[ -s "$f" ] || { "$RMAT" "$S" 16 1 "$f.tmp" && mv "$f.tmp" "$f"; }
run_graph "rmat$S" "$f"
