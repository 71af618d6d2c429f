#!/bin/sh
# k-truss community queries: `trussdyn tcp_query` (answers from the summary of
# the TCP index) against `trussdecomp --truss-search` (lists triangles edge by
# edge) on the same 1,000 random queries per graph (200 on R-MAT, whose
# communities of a million edges would fill gigabytes of files), k drawn from
# the truss levels present. Times are query time only: the sums of the time
# column of each tool's CSV, loading and decomposition excluded. Community
# edges are counted in the community files.
# The triangle-listing search needs about 30 ms per query on BlogCatalog3,
# 75 ms on web230 and 0.4 s on R-MAT scale 18, so on R-MAT it answers only the first
# TCPQ_SEARCH_QUERIES_RMAT (default 10) of the same queries; both rates are
# then taken over that common prefix.
# webN is a web-like graph of N thousand nodes from webgraph_gen (seed 7): a
# copying model with five huge hubs and many small near-cliques; web230 has
# 2.65 M edges and truss numbers up to 86.
# Env: BUILD_DIR (with bin/), SCRATCH; TCPQ_QUERIES overrides the query count,
# TCPQ_GRAPHS the graphs (default "BlogCatalog3 web230 rmat18"), TRUSS_DATA_DIR
# the folder of real graphs; TCPQ_BASELINE an older trussdyn binary, run on the
# same index and queries (its communities must be the same sets, in the same
# order, led by the same seeds) and reported as base_ms/q and the speed-up over
# it. Set-up: the wall time and peak of a run without queries (load and
# summary), fastest of three, of this build and of the baseline. Batch: the wall time of the
# whole query file at TRUSS_THREADS=1 and TCPQ_WALL_THREADS (default 4),
# output written (TCPQ_WALL=0 skips it). TCPQ_PIN prefixes the single-thread
# runs (e.g. "taskset -c 8-14"), TCPQ_PIN_THREADS the threaded one.
# BENCH_QUICK=1: 50 queries on facebook_combined, web20 and R-MAT scale 12.
set -e
BIN="$BUILD_DIR/bin"
WORK="$SCRATCH/tcp_query"
SEED=20261220
DATA=${TRUSS_DATA_DIR:-}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  NQ=${TCPQ_QUERIES:-50}
  NQ_RMAT=$NQ
  GRAPHS=${TCPQ_GRAPHS:-"facebook_combined web20 rmat12"}
else
  NQ=${TCPQ_QUERIES:-1000}
  NQ_RMAT=${TCPQ_QUERIES:-200}
  GRAPHS=${TCPQ_GRAPHS:-"BlogCatalog3 web230 rmat18"}
fi

for tool in trussdecomp trussdyn truss_queries; do
  if [ ! -x "$BIN/$tool" ]; then echo "skip: $BIN/$tool not built"; exit 0; fi
done
TIME=""
[ -x /usr/bin/time ] && TIME="/usr/bin/time -v"

peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1" | tail -n 1; }
# Sum of the time column and number of query lines of a query CSV (header skipped).
csv_ms() { awk -F, '$1 ~ /^[0-9]+$/ { s += $4; c++ } END { printf "%.3f %d\n", s, c }' "$1"; }
# Community edges in a folder of community files.
com_edges() { cat "$1"/*.txt 2>/dev/null | grep -vc '^-1$' || true; }
# Query milliseconds and community edges of the first $2 summary lines of tcp_query.
tcp_prefix() {
  sed -n 's/^tcp_query: .*edges=\([0-9]*\), time(ms)=\(.*\)$/\1 \2/p' "$1" |
    awk -v n="$2" 'NR <= n { e += $1; t += $2; c++ } END { printf "%.3f %d %d\n", t, c, e }'
}

BASE=${TCPQ_BASELINE:-}
PIN=${TCPQ_PIN:-}
PIN_THREADS=${TCPQ_PIN_THREADS:-}
WALL=${TCPQ_WALL:-1}
WALL_THREADS=${TCPQ_WALL_THREADS:-4}
mib() { kb=$(peak_kb "$1"); echo $(( ${kb:-0} / 1024 )); }
# Wall seconds of a /usr/bin/time -v report.
wall_s() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' "$1" | tail -n 1 |
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'; }
# One line per community, "file community seed edges sum1 sum2" (the sums
# of two hashes of its edge lines, order-free): equal for two folders when
# their communities are the same sets in the same order with the same seeds,
# whatever the order inside them.
canon() {
  for f in "$1"/*.txt; do
    [ -e "$f" ] || continue
    awk -v F="${f##*/}" '
      $0 == "-1" { print F, b, seed, c, s1, s2; b++; c = 0; s1 = 0; s2 = 0; next }
      { if (c == 0) seed = $0; c++
        s1 = (s1 + ($1 * 1000003 + $2) % 1000000007) % 1000000007
        s2 = (s2 + ($2 * 999983 + $1 * 7) % 998244353) % 998244353 }' "$f"
  done
}
printf '%-17s %8s %6s %12s %12s %12s %14s %14s %8s %10s %10s\n' graph edges queries com_edges \
  tcp_ms/q search_ms/q tcp_edges/s search_edges/s ratio tcp_MiB search_MiB

run_graph() {
  name=$1; edgefile=$2; nsearch=$3; nq=$4
  w="$WORK/$name"
  rm -rf "$w"
  mkdir -p "$w/static" "$w/root/$name"
  cp "$edgefile" "$w/static/graph.txt"
  "$BIN/trussdecomp" "$w/static/" > "$w/decomp.out"
  cp "$w/static/graph-before.truss" "$w/root/$name/${name}_truss.bin"
  "$BIN/truss_queries" "$w/static/graph-before.truss" "$nq" "$SEED" > "$w/queries.txt"
  head -n "$nsearch" "$w/queries.txt" > "$w/static/truss_querynodes.txt"
  # First run builds and stores the index; the measured run loads it.
  TRUSSDYN_DATA_ROOT="$w/root/" "$BIN/trussdyn" crc "$name" 0 > "$w/crc.out" 2> "$w/crc.err"
  : > "$w/none.txt"
  TRUSSDYN_DATA_ROOT="$w/root/" $PIN $TIME "$BIN/trussdyn" tcp_query "$name" "$w/queries.txt" \
    > "$w/tcp.out" 2> "$w/tcp.err"
  $PIN $TIME "$BIN/trussdecomp" --truss-search "$w/static/" > "$w/search.out" 2> "$w/search.err"

  set -- $(csv_ms "$w/static/truss_query.csv"); sms=$1; sq=$2
  set -- $(tcp_prefix "$w/tcp.out" "$sq"); tms=$1; tq=$2; tedges=$3
  sedges=$(com_edges "$w/static/trusscom")
  set -- $(csv_ms "$w/root/$name/${name}_tcp_query.csv")
  all="  ($name: tcp_query on all $2 queries: $1 ms, $(com_edges "$w/root/$name/tcpcom") community edges)"
  m=$(head -n 1 "$w/static/graph-before.truss" | awk '{print $2}')
  tkb=$(peak_kb "$w/tcp.err"); skb=$(peak_kb "$w/search.err")
  [ "$tedges" = "$sedges" ] || echo "warning: $name: community edges differ: tcp_query $tedges, search $sedges"
  [ "$tq" = "$sq" ] || echo "warning: $name: query counts differ: $tq, $sq"
  awk -v g="$name" -v m="$m" -v q="$tq" -v e="$tedges" -v tms="$tms" -v sms="$sms" -v tkb="${tkb:-0}" \
      -v skb="${skb:-0}" 'BEGIN {
    tr = tms > 0 ? e / (tms / 1000) : 0; sr = sms > 0 ? e / (sms / 1000) : 0
    printf "%-17s %8d %6d %12d %12.4f %12.4f %14.4g %14.4g %7.1fx %10.1f %10.1f\n", g, m, q, e,
      tms / q, sms / q, tr, sr, (tr > 0 ? sr > 0 ? tr / sr : 0 : 0), tkb / 1024, skb / 1024 }'
  echo "$all"
  if [ -n "$BASE" ]; then
    mkdir -p "$w/base/$name"
    cp "$w/root/$name/${name}_truss.bin" "$w/root/$name/${name}_tcp_dy2.bin" "$w/base/$name/"
  fi
  # Set-up: the fastest of three runs without queries, the builds taking turns.
  ts=""; bs=""
  for i in 1 2 3; do
    TRUSSDYN_DATA_ROOT="$w/root/" $PIN $TIME "$BIN/trussdyn" tcp_query "$name" "$w/none.txt" \
      > "$w/setup.out" 2> "$w/setup.err"
    ts="$ts $(wall_s "$w/setup.err")"
    if [ -n "$BASE" ]; then
      TRUSSDYN_DATA_ROOT="$w/base/" $PIN $TIME "$BASE" tcp_query "$name" "$w/none.txt" \
        > "$w/base-setup.out" 2> "$w/base-setup.err"
      bs="$bs $(wall_s "$w/base-setup.err")"
    fi
  done
  best() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | head -n 1; }
  setup="this build $(best $ts) s (of$ts), $(mib "$w/setup.err") MiB"
  if [ -n "$BASE" ]; then
    setup="$setup; baseline $(best $bs) s (of$bs), $(mib "$w/base-setup.err") MiB"
    TRUSSDYN_DATA_ROOT="$w/base/" $PIN $TIME "$BASE" tcp_query "$name" "$w/queries.txt" > "$w/base.out" 2> "$w/base.err"
    set -- $(csv_ms "$w/base/$name/${name}_tcp_query.csv"); bms=$1
    set -- $(csv_ms "$w/root/$name/${name}_tcp_query.csv"); nms=$1; nq=$2
    same=same; canon "$w/base/$name/tcpcom" > "$w/canon.base"; canon "$w/root/$name/tcpcom" > "$w/canon.new"
    cmp -s "$w/canon.base" "$w/canon.new" || same=DIFFERENT
    rm -f "$w/canon.base" "$w/canon.new"
    awk -v g="$name" -v b="$bms" -v t="$nms" -v q="$nq" -v same="$same" -v bmib="$(mib "$w/base.err")" 'BEGIN {
      printf "  (%s: baseline %.4f ms/query, this build %.4f ms/query over all %d queries: %.2fx; baseline peak %d MiB; communities %s)\n",
        g, b / q, t / q, q, (t > 0 ? b / t : 0), bmib, same }'
    rm -rf "$w/base/$name/tcpcom"
  fi
  echo "  ($name: set-up without queries: $setup)"
  if [ "$WALL" = 1 ]; then
    rm -rf "$w/root/$name/tcpcom" "$w/root/$name/${name}_tcp_query.csv"
    sync  # the files of the runs before are not written back during this one
    TRUSSDYN_DATA_ROOT="$w/root/" TRUSS_THREADS=1 $PIN_THREADS $TIME "$BIN/trussdyn" tcp_query "$name" \
      "$w/queries.txt" > "$w/wall1.out" 2> "$w/wall1.err"
    mv "$w/root/$name/tcpcom" "$w/tcpcom.1"
    rm -rf "$w/root/$name/${name}_tcp_query.csv"
    sync
    TRUSSDYN_DATA_ROOT="$w/root/" TRUSS_THREADS=$WALL_THREADS $PIN_THREADS $TIME "$BIN/trussdyn" tcp_query "$name" \
      "$w/queries.txt" > "$w/wallN.out" 2> "$w/wallN.err"
    same=same; diff -r -q "$w/tcpcom.1" "$w/root/$name/tcpcom" > /dev/null || same=DIFFERENT
    rm -rf "$w/tcpcom.1"
    echo "  ($name: batch of $nq queries, wall with output: 1 thread $(wall_s "$w/wall1.err") s," \
      "$WALL_THREADS threads $(wall_s "$w/wallN.err") s, peak $(mib "$w/wallN.err") MiB; communities $same)"
  fi
  # The community files of 1,000 large answers take gigabytes.
  rm -rf "$w/root/$name/tcpcom" "$w/static/trusscom"
}

for g in $GRAPHS; do
  case "$g" in
    web[0-9]*)
      # Web-like: copying model, five huge hubs, many small near-cliques.
      nodes=${g#web}000
      if [ ! -x "$BIN/webgraph_gen" ]; then echo "skip: $g ($BIN/webgraph_gen not built)"; continue; fi
      f="$SCRATCH/$g.txt"
      [ -s "$f" ] || { "$BIN/webgraph_gen" "$nodes" 7 "$f.tmp" && mv "$f.tmp" "$f"; }
      run_graph "$g" "$f" "$NQ" "$NQ" ;;
    rmat[0-9]*)
      scale=${g#rmat}
      if [ ! -x "$BIN/rmat_gen" ]; then echo "skip: R-MAT scale $scale ($BIN/rmat_gen not built)"; continue; fi
      # The same cached edge list as the other benchmarks.
      f="$SCRATCH/rmat$scale-16.txt"
      [ -s "$f" ] || { "$BIN/rmat_gen" "$scale" 16 1 "$f.tmp" && mv "$f.tmp" "$f"; }
      run_graph "$g" "$f" "${TCPQ_SEARCH_QUERIES_RMAT:-10}" "$NQ_RMAT" ;;
    *)
      if [ -n "$DATA" ] && [ -f "$DATA/$g.txt" ]; then
        run_graph "$g" "$DATA/$g.txt" "$NQ" "$NQ"
      else
        echo "skip: $g (not in the folder of real graphs; set TRUSS_DATA_DIR)"
      fi ;;
  esac
done
