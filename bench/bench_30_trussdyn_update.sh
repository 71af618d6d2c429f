#!/bin/sh
# trussdyn's update modes: a batch of random insertions (half of them closing
# a triangle) and a batch of random deletions of existing edges, each applied
# to the truss index trussdecomp wrote for the graph. Reports the average time
# per update from the timing line, trussdecomp's decomposition time on the same
# graph, their ratio (target on R-MAT scale 20: below 1/10,000) and peak RSS.
# Env (set by bench/run.sh): BUILD_DIR, BENCH_DIR, SCRATCH. BENCH_UPDATES sets
# the batch size (default 10000); BENCH_UPDATE_SCALES the R-MAT scales
# (default "18 20", edge factor 16, seed 1); TRUSS_DATA_DIR the real graphs.
# BENCH_QUICK=1: facebook_combined and R-MAT scale 12, batches of 100.
set -e
BIN="$BUILD_DIR/bin"
DATA=${TRUSS_DATA_DIR:-}
REAL=BlogCatalog3
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  REAL=facebook_combined
  COUNT=${BENCH_UPDATES:-100}
  SCALES=${BENCH_UPDATE_SCALES-"12"}
else
  COUNT=${BENCH_UPDATES:-10000}
  SCALES=${BENCH_UPDATE_SCALES-"18 20"}
fi
for t in trussdecomp trussdyn update_list_gen rmat_gen; do
  if [ ! -x "$BIN/$t" ]; then echo "skipping: $BIN/$t is not built"; exit 0; fi
done
if [ ! -x /usr/bin/time ]; then echo "skipping: /usr/bin/time (GNU time) is not installed"; exit 0; fi

graphs=""
if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
  graphs="$REAL=$DATA/$REAL.txt"
else
  echo "skipping $REAL: not found (set TRUSS_DATA_DIR)"
fi
for s in $SCALES; do
  f="$SCRATCH/rmat$s-16.txt"
  if [ ! -s "$f" ]; then
    echo "generating R-MAT scale $s, edge factor 16, seed 1 into $f"
    "$BIN/rmat_gen" "$s" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
  fi
  graphs="$graphs rmat$s-16=$f"
done

rss_mb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1" | awk '{ printf "%.0f", $1 / 1024 }'; }
avg_ms() { sed -n 's/.*Avg Time: \([^m]*\)ms,.*/\1/p' "$1"; }
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

echo "batches of $COUNT updates; avg = milliseconds per update from the timing line;"
echo "ratio = avg / trussdecomp decomposition time (target on scale 20: < 0.0001)"
printf '%-17s %10s %9s | %10s %9s %7s | %10s %9s %7s\n' graph edges decomp_s ins_avg_ms ins_ratio ins_MB del_avg_ms del_ratio del_MB
for entry in $graphs; do
  name=${entry%%=*}
  file=${entry#*=}
  work="$SCRATCH/tdu_$name/"
  mkdir -p "$work"
  ln -sf "$file" "${work}graph.txt"
  # trussdecomp appends: start from a fresh index.
  rm -f "${work}graph-before.truss" "${work}graph_inc.truss" "${work}graph_del.truss"
  TRUSSDECOMP_TIMING=1 "$BIN/trussdecomp" "$work" >"${work}td.out" 2>"${work}td.err"
  dec=$(field decompose "$(sed -n 's/^trussdecomp timing: //p' "${work}td.err")")
  edges=$(head -n 1 "${work}graph-before.truss" | awk '{ print $2 }')
  "$BIN/update_list_gen" "${work}graph.txt" "$COUNT" 1 "$work"
  /usr/bin/time -v "$BIN/trussdyn" -i "$work" >"${work}ins.out" 2>"${work}ins.err"
  /usr/bin/time -v "$BIN/trussdyn" -d "$work" >"${work}del.out" 2>"${work}del.err"
  ia=$(avg_ms "${work}ins.out"); da=$(avg_ms "${work}del.out")
  awk -v n="$name" -v e="$edges" -v d="$dec" -v ia="$ia" -v da="$da" \
      -v im="$(rss_mb "${work}ins.err")" -v dm="$(rss_mb "${work}del.err")" 'BEGIN {
    printf "%-17s %10d %9.3f | %10.4f %9.2e %7d | %10.4f %9.2e %7d\n",
      n, e, d, ia, ia / (d * 1000), im, da, da / (d * 1000), dm }'
done
