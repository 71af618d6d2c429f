#!/bin/sh
# trussdyn's update modes: a batch of random insertions (half of them closing
# a triangle) and a batch of random deletions of existing edges, each applied
# to the truss index trussdecomp wrote for the graph. Reports the average time
# per update from the timing line, trussdecomp's decomposition time on the same
# graph, their ratio (target on R-MAT scale 20: below 1/10,000), the whole
# process times of -i, -d and trussdecomp, the build time of the order the
# insertion batch runs through, the count of the level supports the deletion
# batch runs through, and peak RSS.
# Env (set by bench/run.sh): BUILD_DIR, BENCH_DIR, SCRATCH. BENCH_UPDATES sets
# the batch size (default 10000); BENCH_UPDATE_SCALES the R-MAT scales
# (default "18 20", edge factor 16, seed 1); TRUSS_DATA_DIR the real graphs.
# BENCH_OLD_BIN: a folder holding an earlier trussdyn (e.g. a build from
# before the order-based batches); its -i and -d run on the same lists in the
# same run, the insertions cut to the first BENCH_OLD_INSERTS pairs on R-MAT
# graphs (default 300: a search-based insertion takes a fifth of a second on
# scale 18) and all of them on the real graph.
# BENCH_QUICK=1: facebook_combined and R-MAT scale 12, batches of 100.
set -e
BIN="$BUILD_DIR/bin"
DATA=${TRUSS_DATA_DIR:-}
REAL=BlogCatalog3
OLD=${BENCH_OLD_BIN:-}
OLD_INSERTS=${BENCH_OLD_INSERTS:-300}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  REAL=facebook_combined
  COUNT=${BENCH_UPDATES:-100}
  SCALES=${BENCH_UPDATE_SCALES-"12"}
else
  COUNT=${BENCH_UPDATES:-10000}
  SCALES=${BENCH_UPDATE_SCALES-"18 20"}
fi
for t in trussdecomp trussdyn update_list_gen rmat_gen trussdyn_order_bench trussdyn_support_bench; do
  if [ ! -x "$BIN/$t" ]; then echo "skipping: $BIN/$t is not built"; exit 0; fi
done
if [ ! -x /usr/bin/time ]; then echo "skipping: /usr/bin/time (GNU time) is not installed"; exit 0; fi
if [ -n "$OLD" ] && [ ! -x "$OLD/trussdyn" ]; then echo "note: $OLD/trussdyn not found: no old-engine columns"; OLD=""; fi

graphs=""
if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
  graphs="real:$REAL=$DATA/$REAL.txt"
else
  echo "skipping $REAL: not found (set TRUSS_DATA_DIR)"
fi
for s in $SCALES; do
  f="$SCRATCH/rmat$s-16.txt"
  if [ ! -s "$f" ]; then
    echo "generating R-MAT scale $s, edge factor 16, seed 1 into $f"
    "$BIN/rmat_gen" "$s" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
  fi
  graphs="$graphs rmat:rmat$s-16=$f"
done

rss_mb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1" | awk '{ printf "%.0f", $1 / 1024 }'; }
# Wall-clock seconds of a /usr/bin/time -v log ("h:mm:ss" or "m:ss.cc").
wall_s() { sed -n 's/.*Elapsed (wall clock) time[^:]*: *//p' "$1" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
avg_ms() { sed -n 's/.*Avg Time: \([^m]*\)ms,.*/\1/p' "$1"; }
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

echo "batches of $COUNT updates; avg = milliseconds per update from the timing line;"
echo "ratio = avg / trussdecomp decomposition time (target on scale 20: < 0.0001);"
echo "*_s = whole process wall time; build_s = order build (trussdyn_order_bench);"
echo "sup_s = level supports counted for the deletion batch (trussdyn_support_bench, before the -d clock starts);"
echo "old = $OLD/trussdyn on the same lists (insertions: first $OLD_INSERTS on R-MAT), '-' when not run"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %9s %8s %7s %5s | %9s %8s %9s %8s %8s %6s %7s %7s %5s %5s | %9s %9s %7s %7s\n' \
  graph edges decomp_s td_s td_MB ins_avg ins_ratio del_avg del_ratio build_s sup_s i_s d_s i_MB d_MB \
  old_ins old_del old_i_s old_d_s
for entry in $graphs; do
  kind=${entry%%:*}
  rest=${entry#*:}
  name=${rest%%=*}
  file=${rest#*=}
  work="$SCRATCH/tdu_$name/"
  mkdir -p "$work"
  ln -sf "$file" "${work}graph.txt"
  # trussdecomp appends: start from a fresh index.
  rm -f "${work}graph-before.truss" "${work}graph_inc.truss" "${work}graph_del.truss"
  TRUSSDECOMP_TIMING=1 /usr/bin/time -v "$BIN/trussdecomp" "$work" >"${work}td.out" 2>"${work}td.err"
  dec=$(field decompose "$(sed -n 's/^trussdecomp timing: //p' "${work}td.err")")
  edges=$(head -n 1 "${work}graph-before.truss" | awk '{ print $2 }')
  "$BIN/update_list_gen" "${work}graph.txt" "$COUNT" 1 "$work"
  /usr/bin/time -v "$BIN/trussdyn" -i "$work" >"${work}ins.out" 2>"${work}ins.err"
  /usr/bin/time -v "$BIN/trussdyn" -d "$work" >"${work}del.out" 2>"${work}del.err"
  "$BIN/trussdyn_order_bench" "$work" order >"${work}order.out" 2>&1
  build=$(sed -n 's/^# order build: \([0-9.]*\) s.*/\1/p' "${work}order.out")
  "$BIN/trussdyn_support_bench" "$work" supports >"${work}support.out" 2>&1
  sup=$(sed -n 's/^# supports build: \([0-9.]*\) s.*/\1/p' "${work}support.out")
  ia=$(avg_ms "${work}ins.out"); da=$(avg_ms "${work}del.out")
  oi=-; od=-; ois=-; ods=-
  if [ -n "$OLD" ]; then
    old="$SCRATCH/tdu_${name}_old/"
    mkdir -p "$old"
    ln -sf "${work}graph-before.truss" "${old}graph-before.truss"
    cp "${work}graph.del" "${old}graph.del"
    n=$COUNT
    if [ "$kind" = rmat ] && [ "$OLD_INSERTS" -lt "$COUNT" ]; then n=$OLD_INSERTS; fi
    { echo "$n"; sed -n "2,$((n + 1))p" "${work}graph.inc"; } >"${old}graph.inc"
    rm -f "${old}graph_inc.truss" "${old}graph_del.truss"
    /usr/bin/time -v "$OLD/trussdyn" -i "$old" >"${old}ins.out" 2>"${old}ins.err"
    /usr/bin/time -v "$OLD/trussdyn" -d "$old" >"${old}del.out" 2>"${old}del.err"
    oi=$(avg_ms "${old}ins.out"); od=$(avg_ms "${old}del.out")
    ois=$(wall_s "${old}ins.err"); ods=$(wall_s "${old}del.err")
    # Same lists, same output files.
    if ! cmp -s "${old}graph_del.truss" "${work}graph_del.truss"; then echo "$name: -d outputs differ"; fi
    if [ "$n" = "$COUNT" ] && ! cmp -s "${old}graph_inc.truss" "${work}graph_inc.truss"; then echo "$name: -i outputs differ"; fi
  fi
  awk -v n="$name" -v e="$edges" -v d="$dec" -v ts="$(wall_s "${work}td.err")" -v tm="$(rss_mb "${work}td.err")" \
      -v ia="$ia" -v da="$da" -v b="$build" -v sb="$sup" -v is="$(wall_s "${work}ins.err")" -v ds="$(wall_s "${work}del.err")" \
      -v im="$(rss_mb "${work}ins.err")" -v dm="$(rss_mb "${work}del.err")" \
      -v oi="$oi" -v od="$od" -v ois="$ois" -v ods="$ods" 'BEGIN {
    printf "%-13s %9d %8.3f %7.2f %5d | %9.4f %8.2e %9.4f %8.2e %8.2f %6.2f %7.2f %7.2f %5d %5d | %9s %9s %7s %7s\n",
      n, e, d, ts, tm, ia, ia / (d * 1000), da, da / (d * 1000), b, sb, is, ds, im, dm, oi, od, ois, ods }'
done
