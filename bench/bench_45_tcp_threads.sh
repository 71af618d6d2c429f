#!/bin/sh
# trussdyn at 1, 2, 4 and 8 threads (TRUSS_THREADS), beside the serial
# baseline build measured in the same run: mode crc building the TCP index
# (truss index load, build, index write) and crc again loading it back (truss
# index load, checked index reload), wall seconds and peak memory from
# /usr/bin/time -v, the speedup over the baseline, and whether the index file
# is byte for byte the baseline's. Then the phases of one process
# (trussdyn_tcp_phases: load, build, reload seconds). The core count and the
# load average are printed before and after: the machine may be shared.
# Graphs: R-MAT scale 18, edge factor 16 (with BENCH_LARGE=1 also scale 20);
# BENCH_QUICK=1: scale 12.
# Env: BUILD_DIR, SCRATCH (set by bench/run.sh); BASELINE_BIN, the folder of
# the baseline trussdyn (default /work/baseline/bin; skipped when missing);
# SWEEP, the thread counts (default "1 2 4 8"); REPEAT, runs of the phases
# tool per thread count, of which the fastest of each phase is shown (default
# 1; more take the noise of a shared machine out).
set -e
BIN="$BUILD_DIR/bin"
BASE=${BASELINE_BIN:-/work/baseline/bin}
SWEEP=${SWEEP:-"1 2 4 8"}
REPEAT=${REPEAT:-1}
scales="18"
[ "${BENCH_LARGE:-0}" = "1" ] && scales="18 20"
[ "${BENCH_QUICK:-0}" = 1 ] && scales="12"
for t in rmat_gen trussdecomp trussdyn trussdyn_tcp_phases; do
  if [ ! -x "$BIN/$t" ]; then echo "tcp_threads: skipped ($BIN/$t is not built)"; exit 0; fi
done
if [ ! -x /usr/bin/time ]; then echo "tcp_threads: skipped (/usr/bin/time is missing)"; exit 0; fi
[ -x "$BASE/trussdyn" ] || { echo "tcp_threads: no baseline at $BASE/trussdyn: its rows are skipped"; BASE=""; }
W="$SCRATCH/tcp_threads"
mkdir -p "$W"
echo "cores: $(nproc) available to this process, $(grep -c ^processor /proc/cpuinfo) online; $(uptime | sed 's/.*load/load/')"

# run LABEL THREADS PROGRAM ARGS...: wall seconds and peak KiB into $W/last
run() {
  label=$1 threads=$2
  shift 2
  TRUSS_THREADS=$threads /usr/bin/time -v -o "$W/time.out" "$@" > "$W/run.out" 2> "$W/run.err" || {
    echo "  $label: failed"; cat "$W/run.err"; return 1; }
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$W/time.out" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$W/time.out")
  echo "$wall $kb" > "$W/last"
}

for s in $scales; do
  f="$SCRATCH/rmat$s-16.txt"
  if [ ! -s "$f" ]; then
    echo "generating R-MAT scale $s, edge factor 16, seed 1 into $f (once) ..."
    "$BIN/rmat_gen" "$s" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
  fi
  N="rmat$s"
  D="$W/root/$N"
  mkdir -p "$D"
  if [ ! -s "$D/${N}_truss.bin" ]; then
    echo "trussdecomp on it (once, kept in $D) ..."
    rm -rf "$W/part" && mkdir -p "$W/part" && ln -s "$f" "$W/part/graph.txt"
    "$BIN/trussdecomp" "$W/part/" > /dev/null
    mv "$W/part/graph-before.truss" "$D/${N}_truss.bin"
    rm -rf "$W/part"
  fi
  m=$(head -1 "$D/${N}_truss.bin" | awk '{print $2}')
  echo "R-MAT scale $s: $m edges"
  export TRUSSDYN_DATA_ROOT="$W/root/"
  idx="$D/${N}_tcp_dy2.bin"
  rows=""
  [ -n "$BASE" ] && rows="baseline:1"
  for t in $SWEEP; do rows="$rows new:$t"; done
  bbuild="" breload=""
  for row in $rows; do
    who=${row%%:*} t=${row#*:}
    prog="$BIN/trussdyn"
    [ "$who" = baseline ] && prog="$BASE/trussdyn"
    rm -f "$idx"
    run "$who build" "$t" "$prog" crc "$N" 0 || continue
    set -- $(cat "$W/last")
    build=$1 buildkb=$2
    if [ "$who" = baseline ]; then cp "$idx" "$W/baseline.bin"; same="(reference)"
    elif [ -s "$W/baseline.bin" ]; then
      if cmp -s "$idx" "$W/baseline.bin"; then same="index = baseline's"; else same="INDEX DIFFERS from the baseline's"; fi
    else same=""; fi
    run "$who reload" "$t" "$prog" crc "$N" 0 || continue
    set -- $(cat "$W/last")
    reload=$1 reloadkb=$2
    [ "$who" = baseline ] && { bbuild=$build; breload=$reload; }
    awk -v who="$who" -v t="$t" -v b="$build" -v bk="$buildkb" -v r="$reload" -v rk="$reloadkb" \
        -v bb="$bbuild" -v br="$breload" -v m="$m" -v same="$same" 'BEGIN {
      sb = (bb != "" && b > 0) ? sprintf("%5.2fx", bb / b) : "    -";
      sr = (br != "" && r > 0) ? sprintf("%5.2fx", br / r) : "    -";
      printf "  %-8s threads=%-2s crc build %7.2f s %s peak %7.1f MiB (%5.1f B/edge)   reload %6.2f s %s peak %7.1f MiB   %s\n",
        who, t, b, sb, bk / 1024, bk * 1024 / m, r, sr, rk / 1024, same
    }'
  done
  rm -f "$idx" "$W/baseline.bin"
  echo "  phases of one process (seconds, fastest of $REPEAT):"
  for t in $SWEEP; do
    i=0
    : > "$W/phases.out"
    while [ "$i" -lt "$REPEAT" ]; do
      TRUSS_THREADS=$t "$BIN/trussdyn_tcp_phases" "$D/${N}_truss.bin" "$W/phases.bin" 3>>"$W/phases.out" >/dev/null 2>/dev/null
      rm -f "$W/phases.bin"
      i=$((i + 1))
    done
    awk -v t="$t" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (!(kv[1] in f) || kv[2] + 0 < f[kv[1]] + 0) f[kv[1]] = kv[2] } }
      END { printf "    threads=%-2s load %6.3f  build %7.3f (cpu %7.3f)  write %6.3f  reload %6.3f\n",
          t, f["load"], f["build"], f["build_cpu"], f["write"], f["reload"] }' "$W/phases.out"
  done
done
echo "after: $(uptime | sed 's/.*load/load/')"
