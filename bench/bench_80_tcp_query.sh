#!/bin/sh
# k-truss community queries: `trussdyn tcp_query` (walks the TCP index) against
# `trussdecomp --truss-search` (lists triangles edge by edge) on the same 1,000
# random queries per graph, k drawn from the truss levels present. Times are
# query time only: the sums of the time column of each tool's CSV, loading and
# decomposition excluded. Community edges are counted in the community files.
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
# same index and queries (its answers must be the same files) and reported as
# base_ms/q and the speed-up over it. BENCH_QUICK=1: 50 queries on
# facebook_combined, web20 and R-MAT scale 12.
set -e
BIN="$BUILD_DIR/bin"
WORK="$SCRATCH/tcp_query"
SEED=20261220
DATA=${TRUSS_DATA_DIR:-}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  NQ=${TCPQ_QUERIES:-50}
  GRAPHS=${TCPQ_GRAPHS:-"facebook_combined web20 rmat12"}
else
  NQ=${TCPQ_QUERIES:-1000}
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
printf '%-17s %8s %6s %12s %12s %12s %14s %14s %8s %10s %10s\n' graph edges queries com_edges \
  tcp_ms/q search_ms/q tcp_edges/s search_edges/s ratio tcp_MiB search_MiB

run_graph() {
  name=$1; edgefile=$2; nsearch=$3
  w="$WORK/$name"
  rm -rf "$w"
  mkdir -p "$w/static" "$w/root/$name"
  cp "$edgefile" "$w/static/graph.txt"
  "$BIN/trussdecomp" "$w/static/" > "$w/decomp.out"
  cp "$w/static/graph-before.truss" "$w/root/$name/${name}_truss.bin"
  "$BIN/truss_queries" "$w/static/graph-before.truss" "$NQ" "$SEED" > "$w/queries.txt"
  head -n "$nsearch" "$w/queries.txt" > "$w/static/truss_querynodes.txt"
  # First run builds and stores the index; the measured run loads it.
  TRUSSDYN_DATA_ROOT="$w/root/" "$BIN/trussdyn" crc "$name" 0 > "$w/crc.out" 2> "$w/crc.err"
  TRUSSDYN_DATA_ROOT="$w/root/" $TIME "$BIN/trussdyn" tcp_query "$name" "$w/queries.txt" \
    > "$w/tcp.out" 2> "$w/tcp.err"
  $TIME "$BIN/trussdecomp" --truss-search "$w/static/" > "$w/search.out" 2> "$w/search.err"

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
    TRUSSDYN_DATA_ROOT="$w/base/" "$BASE" tcp_query "$name" "$w/queries.txt" > "$w/base.out" 2> "$w/base.err"
    set -- $(csv_ms "$w/base/$name/${name}_tcp_query.csv"); bms=$1
    set -- $(csv_ms "$w/root/$name/${name}_tcp_query.csv"); nms=$1; nq=$2
    same=same; diff -r -q "$w/base/$name/tcpcom" "$w/root/$name/tcpcom" > /dev/null || same=DIFFERENT
    awk -v g="$name" -v b="$bms" -v t="$nms" -v q="$nq" -v same="$same" 'BEGIN {
      printf "  (%s: baseline %.4f ms/query, this build %.4f ms/query over all %d queries: %.2fx; community files %s)\n",
        g, b / q, t / q, q, (t > 0 ? b / t : 0), same }'
    rm -rf "$w/base/$name/tcpcom"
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
      run_graph "$g" "$f" "$NQ" ;;
    rmat[0-9]*)
      scale=${g#rmat}
      if [ ! -x "$BIN/rmat_gen" ]; then echo "skip: R-MAT scale $scale ($BIN/rmat_gen not built)"; continue; fi
      # The same cached edge list as the other benchmarks.
      f="$SCRATCH/rmat$scale-16.txt"
      [ -s "$f" ] || { "$BIN/rmat_gen" "$scale" 16 1 "$f.tmp" && mv "$f.tmp" "$f"; }
      run_graph "$g" "$f" "${TCPQ_SEARCH_QUERIES_RMAT:-10}" ;;
    *)
      if [ -n "$DATA" ] && [ -f "$DATA/$g.txt" ]; then
        run_graph "$g" "$DATA/$g.txt" "$NQ"
      else
        echo "skip: $g (not in the folder of real graphs; set TRUSS_DATA_DIR)"
      fi ;;
  esac
done
