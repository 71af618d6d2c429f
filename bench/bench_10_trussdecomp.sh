#!/bin/sh
# trussdecomp against igraph's trussness on the same edge-list files.
# Env (set by bench/run.sh): BUILD_DIR, BENCH_DIR, SCRATCH; BENCH_LARGE=1 adds
# R-MAT scale 20 and 22 (igraph is not run on those unless BENCH_IGRAPH_LARGE=1:
# it needs hours and tens of GiB there); TRUSS_DATA_DIR overrides the folder
# of real graphs; BENCH_GRAPHS="name ..." runs only the graphs named (for
# example "rmat20-16 rmat22-16"). BENCH_QUICK=1: facebook_combined, CA-GrQc
# and R-MAT scale 12 only.
# One row per graph: distinct edges, max truss, our load / decomposition /
# write / total seconds and peak RSS, igraph's load / trussness / total and
# peak RSS, the ratios (igraph time over ours), and whether both agree.
# Then the thread sweep: per graph, one row per TRUSS_THREADS value of
# BENCH_THREADS (default "1 2 4 8") and one for the serial baseline build
# (TRUSS_BASELINE_BIN, default /work/baseline/bin/trussdecomp; skipped when
# absent), each with its phase seconds, peak memory, speedup over one thread
# and whether its output file is byte-identical to the one-thread run. The
# machine's core count and load (uptime) are printed with every row, since
# the level-synchronous peeling waits for its slowest thread at every round.
# BENCH_CPUS (for example "0-7") pins every trussdecomp run of the script to
# those cores with taskset, so that a shared machine's other jobs keep off
# them.
set -e
BIN="$BUILD_DIR/bin"
DATA=${TRUSS_DATA_DIR:-}
QUICK=${BENCH_QUICK:-0}

if [ ! -x /usr/bin/time ]; then
  echo "skipping: /usr/bin/time (GNU time, for peak memory) is not installed"
  exit 0
fi
PEER=1
if [ ! -x "$BIN/igraph_truss" ]; then
  PEER=0
  echo "note: igraph (libigraph-dev, found through pkg-config) is absent: the igraph columns and ratios are skipped"
fi

graphs=""
real="facebook_combined CA-HepPh BlogCatalog3"
[ "$QUICK" = 1 ] && real="facebook_combined CA-GrQc"
if [ -n "$DATA" ]; then
  for g in $real; do
    if [ -f "$DATA/$g.txt" ]; then graphs="$graphs $g=$DATA/$g.txt"; else echo "skipping $g: not in $DATA"; fi
  done
else
  echo "skipping the real graphs ($real): no folder of real graphs found (set TRUSS_DATA_DIR)"
fi
scales="18"
[ "${BENCH_LARGE:-0}" = "1" ] && scales="18 20 22"
[ "$QUICK" = 1 ] && scales="12"
for s in $scales; do
  f="$SCRATCH/rmat$s-16.txt"
  want=1
  if [ -n "$BENCH_GRAPHS" ]; then case " $BENCH_GRAPHS " in *" rmat$s-16 "*) ;; *) want=0 ;; esac; fi
  if [ "$want" = 1 ] && [ ! -s "$f" ]; then
    echo "generating R-MAT scale $s, edge factor 16, seed 1 into $f"
    "$BIN/rmat_gen" "$s" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
  fi
  graphs="$graphs rmat$s-16=$f"
done
if [ "${BENCH_LARGE:-0}" = "1" ] && [ "${BENCH_IGRAPH_LARGE:-0}" != 1 ]; then
  echo "note: igraph is skipped on R-MAT scale 20 and 22 (set BENCH_IGRAPH_LARGE=1 to run it; hours, tens of GiB)"
fi

PIN=""
if [ -n "${BENCH_CPUS:-}" ]; then
  if command -v taskset >/dev/null 2>&1; then PIN="taskset -c $BENCH_CPUS"; else echo "note: no taskset: BENCH_CPUS is ignored"; fi
fi

rss_kb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1"; }
field() { echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

printf '%-18s %10s %5s | %7s %7s %7s %7s %8s %6s | %7s %8s %8s %8s | %6s %6s %6s %s\n' \
  graph edges maxt load decomp write total RSS_MB B/edge ig_load ig_truss ig_total ig_RSS \
  decomp total memory agree
for entry in $graphs; do
  name=${entry%%=*}
  file=${entry#*=}
  if [ -n "$BENCH_GRAPHS" ]; then
    case " $BENCH_GRAPHS " in *" $name "*) ;; *) continue ;; esac
  fi
  work="$SCRATCH/td_$name"
  mkdir -p "$work"
  ln -sf "$file" "$work/graph.txt"
  rm -f "$work/graph-before.truss"
  TRUSS_THREADS=1 TRUSSDECOMP_TIMING=1 $PIN /usr/bin/time -v "$BIN/trussdecomp" "$work/" >"$work/ours.out" 2>"$work/ours.err"
  t=$(sed -n 's/^trussdecomp timing: //p' "$work/ours.err")
  ours_rss=$(rss_kb "$work/ours.err")
  sum=$("$BIN/truss_checksum" "$work/graph-before.truss")
  edges=$(field edges "$sum")
  maxt=$(field maxtruss "$sum")
  load=$(field load "$t"); dec=$(field decompose "$t"); wr=$(field write "$t"); tot=$(field total "$t")
  run_peer=$PEER
  case "$name" in rmat20*|rmat22*) [ "${BENCH_IGRAPH_LARGE:-0}" = 1 ] || run_peer=0 ;; esac
  if [ "$run_peer" = 1 ]; then
    /usr/bin/time -v "$BIN/igraph_truss" "$file" >"$work/igraph.out" 2>"$work/igraph.err"
    p=$(cat "$work/igraph.out")
    ig_rss=$(rss_kb "$work/igraph.err")
    il=$(field load "$p"); it=$(field trussness "$p")
    agree=no
    [ "$(field checksum "$p")" = "$(field checksum "$sum")" ] && agree=yes
    awk -v n="$name" -v e="$edges" -v mt="$maxt" -v l="$load" -v d="$dec" -v w="$wr" -v t="$tot" \
        -v r="$ours_rss" -v il="$il" -v it="$it" -v ir="$ig_rss" -v a="$agree" 'BEGIN {
      printf "%-18s %10d %5d | %7.3f %7.3f %7.3f %7.3f %8.1f %6.1f | %7.3f %8.3f %8.3f %8.1f | %5.1fx %5.1fx %5.2fx %s\n",
        n, e, mt, l, d, w, t, r / 1024, r * 1024 / e, il, it, il + it, ir / 1024,
        it / d, (il + it) / t, ir / r, a }'
  else
    awk -v n="$name" -v e="$edges" -v mt="$maxt" -v l="$load" -v d="$dec" -v w="$wr" -v t="$tot" \
        -v r="$ours_rss" 'BEGIN {
      printf "%-18s %10d %5d | %7.3f %7.3f %7.3f %7.3f %8.1f %6.1f | %7s %8s %8s %8s | %6s %6s %6s %s\n",
        n, e, mt, l, d, w, t, r / 1024, r * 1024 / e, "-", "-", "-", "-", "-", "-", "-", "-" }'
  fi
done
echo "ratios: igraph time over ours at one thread (decomposition vs trussness call; whole run vs load plus trussness), igraph peak RSS over ours"

# ---------------------------------------------------------------- thread sweep
THREADS=${BENCH_THREADS:-1 2 4 8}
BASE=${TRUSS_BASELINE_BIN:-/work/baseline/bin/trussdecomp}
[ -x "$BASE" ] || { echo "note: no serial baseline at $BASE (set TRUSS_BASELINE_BIN): its rows are skipped"; BASE=""; }
echo
echo "thread sweep on $(nproc) cores${PIN:+ (runs pinned: $PIN)} (TRUSS_THREADS; 'baseline' = $BASE, the serial build before the threads)"
printf '%-18s %-9s | %7s %7s %7s %7s | %8s %6s | %7s %7s | %-9s | %s\n' \
  graph threads load decomp write total RSS_MB B/edge speedup dspeed identical load_before/after
for entry in $graphs; do
  name=${entry%%=*}
  file=${entry#*=}
  if [ -n "$BENCH_GRAPHS" ]; then
    case " $BENCH_GRAPHS " in *" $name "*) ;; *) continue ;; esac
  fi
  work="$SCRATCH/td_$name"
  mkdir -p "$work"
  ln -sf "$file" "$work/graph.txt"
  t1=""; d1=""
  runs="$THREADS"
  [ -n "$BASE" ] && runs="$runs baseline"
  for th in $runs; do
    rm -f "$work/graph-before.truss"
    before=$(sed 's/ .*//' /proc/loadavg)
    if [ "$th" = baseline ]; then
      TRUSSDECOMP_TIMING=1 $PIN /usr/bin/time -v "$BASE" "$work/" >"$work/sweep.out" 2>"$work/sweep.err"
    else
      TRUSS_THREADS=$th TRUSSDECOMP_TIMING=1 $PIN /usr/bin/time -v "$BIN/trussdecomp" "$work/" >"$work/sweep.out" 2>"$work/sweep.err"
    fi
    after=$(sed 's/ .*//' /proc/loadavg)
    t=$(sed -n 's/^trussdecomp timing: //p' "$work/sweep.err")
    rss=$(rss_kb "$work/sweep.err")
    load=$(field load "$t"); dec=$(field decompose "$t"); wr=$(field write "$t"); tot=$(field total "$t")
    if [ "$th" = 1 ]; then
      mv "$work/graph-before.truss" "$work/one-thread.truss"
      t1=$tot; d1=$dec; same=reference
      edges=$(sed -n '1s/.* //p' "$work/one-thread.truss")
    else
      same=no
      [ -f "$work/one-thread.truss" ] && cmp -s "$work/graph-before.truss" "$work/one-thread.truss" && same=yes
    fi
    awk -v n="$name" -v th="$th" -v l="$load" -v d="$dec" -v w="$wr" -v t="$tot" -v r="$rss" -v e="$edges" \
        -v t1="$t1" -v d1="$d1" -v s="$same" -v lb="$before" -v la="$after" 'BEGIN {
      sp = (t1 != "" && t > 0) ? sprintf("%6.2fx", t1 / t) : "-";
      ds = (d1 != "" && d > 0) ? sprintf("%6.2fx", d1 / d) : "-";
      printf "%-18s %-9s | %7.3f %7.3f %7.3f %7.3f | %8.1f %6.1f | %7s %7s | %-9s | %s/%s\n",
        n, th, l, d, w, t, r / 1024, (e > 0 ? r * 1024 / e : 0), sp, ds, s, lb, la }'
  done
  rm -f "$work/one-thread.truss" "$work/graph-before.truss"
done
echo "speedup / dspeed: one-thread total / decomposition seconds over this run's; identical: output file byte-identical to the one-thread run; B/edge: peak RSS per distinct edge"
