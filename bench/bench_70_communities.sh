#!/bin/sh
# Core decomposition against igraph's coreness, and batches of random k-core
# and k-truss community queries answered by trussdecomp's option modes.
# Env (set by bench/run.sh): BUILD_DIR, BENCH_DIR, SCRATCH. TRUSS_DATA_DIR
# overrides the folder of real graphs. COMMUNITY_QUERIES sets the number of
# queries per kind on every graph (default 1000 on BlogCatalog3, 20 on R-MAT
# scale 18, whose low-k communities hold most of its 3.4 million edges, so
# that 1000 queries would write tens of gigabytes; BENCH_LARGE=1 runs 1000
# there too). BENCH_GRAPHS="name ..." runs only the graphs named
# (BlogCatalog3, rmat18-16). BENCH_QUICK=1: facebook_combined and rmat12-16,
# 20 queries per kind.
# Queries: a random edge, one of its ends, k a level present in the graph and
# at most the edge's truss (core) number (bench/tools/community_queries, seed 1).
# They run in batches of QUERY_BATCH (default 100) whose community files are
# counted and removed, to bound the disk space.
# Columns: search seconds are the sum of the per-query processor times logged
# in the CSV (search only); wall seconds cover the whole runs (loading, the
# truss decomposition or the core index read, the search and the writing of
# every community file); edges are the community edges written.
# Then the thread sweep: one batch of every query (not cut in batches of
# QUERY_BATCH) per run, trussdecomp at TRUSS_THREADS = SWEEP (default
# "1 2 4 8"; one thread on core SINGLE_CORE, default 8, more on cores
# MULTI_CORES, default 0-7) beside the baseline build (BASELINE_BIN, default
# /work/baseline3/bin; skipped when missing) on one core: wall seconds, peak
# memory, the sum of the logged per-query times, the speedup over the
# baseline and whether console, community files and log (time column left
# out) are byte for byte the baseline's. Graphs: the real graph, k-truss and
# k-core; R-MAT 18 k-truss with SWEEP_RMAT_QUERIES queries (default 8; 0
# skips it). The load average is printed with every row. SWEEP_ONLY=1 runs
# only the sweep (the graphs and queries are still prepared).
set -e
BIN="$BUILD_DIR/bin"
DATA=${TRUSS_DATA_DIR:-}
REAL=BlogCatalog3
S=18
if [ "${BENCH_QUICK:-0}" = 1 ]; then REAL=facebook_combined; S=12; fi
if [ ! -x /usr/bin/time ]; then
  echo "skipping: /usr/bin/time (GNU time, for peak memory) is not installed"
  exit 0
fi
PEER=1
[ -x "$BIN/igraph_coreness" ] || { PEER=0; echo "note: igraph is absent: the coreness peer column is skipped"; }
BATCH=${QUERY_BATCH:-100}

graphs=""
if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
  graphs="$REAL=$DATA/$REAL.txt"
else
  echo "skipping $REAL: not in the folder of real graphs (set TRUSS_DATA_DIR)"
fi
f="$SCRATCH/rmat$S-16.txt"
want=1
if [ -n "$BENCH_GRAPHS" ]; then case " $BENCH_GRAPHS " in *" rmat$S-16 "*) ;; *) want=0 ;; esac; fi
if [ "$want" = 1 ] && [ ! -s "$f" ]; then
  echo "generating R-MAT scale $S, edge factor 16, seed 1 into $f"
  "$BIN/rmat_gen" "$S" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
fi
graphs="$graphs rmat$S-16=$f"

rss_mb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1" | awk '{printf "%.1f", $1 / 1024}'; }
wall_s() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' "$1" | awk -F: '{s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s}'; }
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# run_queries WORK MODE FOLDER CSV QUERYFILE ALLQUERIES -> "search_s edges wall_s rss_mb"
run_queries() {
  work=$1; mode=$2; folder=$3; csv=$4; qfile=$5; all=$6
  total=$(wc -l < "$all")
  search=0; edges=0; wall=0; rss=0; start=1
  while [ "$start" -le "$total" ]; do
    sed -n "${start},$((start + BATCH - 1))p" "$all" > "$work/$qfile"
    rm -rf "$work/$folder" "$work/$csv"
    /usr/bin/time -v "$BIN/trussdecomp" "$mode" "$work/" > "$work/q.out" 2> "$work/q.err" || { cat "$work/q.err"; exit 1; }
    s=$(awk -F, 'NR > 1 { t += $4 } END { printf "%.6f", t / 1000 }' "$work/$csv")
    e=$(cat "$work/$folder"/*.txt | grep -vc '^-1$' || true)
    w=$(wall_s "$work/q.err"); r=$(rss_mb "$work/q.err")
    search=$(echo "$search $s" | awk '{printf "%.6f", $1 + $2}')
    edges=$((edges + e))
    wall=$(echo "$wall $w" | awk '{printf "%.3f", $1 + $2}')
    rss=$(echo "$rss $r" | awk '{print ($2 > $1) ? $2 : $1}')
    start=$((start + BATCH))
  done
  rm -rf "$work/$folder"
  echo "$search $edges $wall $rss"
}

printf '%-17s | %9s %8s %8s %7s %8s | %6s %7s %10s %8s %9s %8s %7s\n' graph core_ms core_RSS ig_core ratio agree \
  kind queries edges search_s Medges/s wall_s RSS_MB
for entry in $graphs; do
  name=${entry%%=*}; file=${entry#*=}
  if [ -n "$BENCH_GRAPHS" ]; then
    case " $BENCH_GRAPHS " in *" $name "*) ;; *) continue ;; esac
  fi
  work="$SCRATCH/cs_$name"
  mkdir -p "$work"
  ln -sf "$file" "$work/graph.txt"
  rm -f "$work/core_index.txt" "$work/graph-before.truss"
  /usr/bin/time -v "$BIN/trussdecomp" --core-index "$work/" > "$work/core.out" 2> "$work/core.err"
  core_ms=$(sed -n 's/^Index Time (ms): //p' "$work/core.out")
  core_rss=$(rss_mb "$work/core.err")
  ig="-"; ratio="-"; agree="-"
  if [ "$PEER" = 1 ]; then
    p=$("$BIN/igraph_coreness" "$file" "$work/core_index.txt")
    ig=$(field coreness "$p" | awk '{printf "%.1f", $1 * 1000}')
    agree=$(field agree "$p")
    ratio=$(echo "$ig $core_ms" | awk '{ if ($2 > 0) printf "%.1fx", $1 / $2; else print "-" }')
  fi
  "$BIN/trussdecomp" "$work/" > /dev/null
  count=${COMMUNITY_QUERIES:-}
  if [ -z "$count" ]; then
    count=1000
    [ "$name" = "rmat18-16" ] && [ "${BENCH_LARGE:-0}" != "1" ] && count=20
    [ "${BENCH_QUICK:-0}" = 1 ] && count=20
  fi
  "$BIN/community_queries" truss "$work/graph-before.truss" "$count" 1 > "$work/all_truss.txt"
  "$BIN/community_queries" core "$work/core_index.txt" "$count" 1 > "$work/all_core.txt"
  for kind in core truss; do
    [ "${SWEEP_ONLY:-0}" = 1 ] && continue
    if [ "$kind" = core ]; then
      r=$(run_queries "$work" --core-search corecom core_query_index.csv core_querynodes.txt "$work/all_core.txt")
    else
      r=$(run_queries "$work" --truss-search trusscom truss_query.csv truss_querynodes.txt "$work/all_truss.txt")
    fi
    set -- $r
    echo "$name $core_ms $core_rss $ig $ratio $agree $kind $count $1 $2 $3 $4" | awk '{
      printf "%-17s | %9.1f %8.1f %8s %7s %8s | %6s %7d %10d %8.3f %9.2f %8.3f %7.1f\n",
        $1, $2, $3, $4, $5, $6, $7, $8, $10, $9, ($9 > 0 ? $10 / $9 / 1e6 : 0), $11, $12 }'
  done
  rm -f "$work/graph-before.truss"
done
echo "core_ms: our core decomposition (processor ms); ig_core: igraph_coreness (wall ms); ratio: igraph time over ours"
echo "Medges/s: community edges found per second of search time"

# ---- thread sweep -----------------------------------------------------------
BASE=${BASELINE_BIN:-/work/baseline3/bin}
SWEEP=${SWEEP:-"1 2 4 8"}
SINGLE_CORE=${SINGLE_CORE:-8}
MULTI_CORES=${MULTI_CORES:-0-7}
[ -x "$BASE/trussdecomp" ] || { echo "sweep: no baseline at $BASE/trussdecomp: its rows are skipped"; BASE=""; }
command -v taskset > /dev/null || { echo "sweep: skipped (taskset is missing)"; exit 0; }

# One run of a batch: wall, peak and logged search seconds into $sw_*, and a
# digest of console, community files in name order and log without times.
sweep_run() {
  bin=$1; threads=$2; cores=$3; work=$4; mode=$5; folder=$6; csv=$7
  rm -rf "$work/$folder" "$work/$csv"
  TRUSS_THREADS=$threads /usr/bin/time -v -o "$work/sw.time" taskset -c "$cores" "$bin" "$mode" "$work/" \
    > "$work/sw.out" 2> "$work/sw.err" || { cat "$work/sw.err"; exit 1; }
  sw_wall=$(wall_s "$work/sw.time"); sw_rss=$(rss_mb "$work/sw.time")
  sw_search=$(awk -F, 'NR > 1 { t += $4 } END { printf "%.3f", t / 1000 }' "$work/$csv")
  sw_digest=$( (cat "$work/sw.out"; cut -d, -f1-3 "$work/$csv"; cd "$work/$folder" && ls | sort | while read -r f; do
    echo "$f"; cat "$f"; done) | md5sum | cut -c1-32)
  rm -rf "$work/$folder"
}

# sweep NAME WORK MODE FOLDER CSV QFILE QUERIES
sweep() {
  name=$1; work=$2; mode=$3; folder=$4; csv=$5; qfile=$6
  cp "$7" "$work/$qfile"
  nq=$(wc -l < "$work/$qfile")
  ref_wall=""; ref_digest=""
  for run in base $SWEEP; do
    if [ "$run" = base ]; then
      [ -n "$BASE" ] || continue
      label="baseline (main)"; sweep_run "$BASE/trussdecomp" 1 "$SINGLE_CORE" "$work" "$mode" "$folder" "$csv"
    else
      cores=$MULTI_CORES; [ "$run" = 1 ] && cores=$SINGLE_CORE
      label="TRUSS_THREADS=$run"; sweep_run "$BIN/trussdecomp" "$run" "$cores" "$work" "$mode" "$folder" "$csv"
    fi
    [ -z "$ref_wall" ] && { ref_wall=$sw_wall; ref_digest=$sw_digest; }
    same=no; [ "$sw_digest" = "$ref_digest" ] && same=yes
    printf '%-12s %-14s %5d  %-16s %8.2f %8.2f %7.2fx %8.1f  %-4s  load %s\n' "$name" "$mode" "$nq" "$label" \
      "$sw_wall" "$sw_search" "$(echo "$ref_wall $sw_wall" | awk '{print ($2 > 0) ? $1 / $2 : 0}')" "$sw_rss" "$same" \
      "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
}

echo "thread sweep: cores $(nproc) available, $(grep -c ^processor /proc/cpuinfo) online; one thread on core $SINGLE_CORE, more on $MULTI_CORES"
printf '%-12s %-14s %5s  %-16s %8s %8s %8s %8s  %-4s\n' graph mode queries run wall_s search_s speedup RSS_MB same
for entry in $graphs; do
  name=${entry%%=*}; file=${entry#*=}
  if [ -n "$BENCH_GRAPHS" ]; then
    case " $BENCH_GRAPHS " in *" $name "*) ;; *) continue ;; esac
  fi
  work="$SCRATCH/cs_$name"
  if [ "$name" = "$REAL" ]; then
    sweep "$name" "$work" --truss-search trusscom truss_query.csv truss_querynodes.txt "$work/all_truss.txt"
    sweep "$name" "$work" --core-search corecom core_query_index.csv core_querynodes.txt "$work/all_core.txt"
  else
    nr=${SWEEP_RMAT_QUERIES:-8}
    [ "${BENCH_QUICK:-0}" = 1 ] && nr=20
    [ "$nr" -gt 0 ] || continue
    head -n "$nr" "$work/all_truss.txt" > "$work/sweep_truss.txt"
    sweep "$name" "$work" --truss-search trusscom truss_query.csv truss_querynodes.txt "$work/sweep_truss.txt"
  fi
done
echo "speedup: the first row's wall time over the row's; same: console, community files and log without its"
echo "time column are the first row's, byte for byte; search_s: the sum of the logged per-query times"
