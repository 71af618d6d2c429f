#!/bin/sh
# trussdyn: loading the truss index of R-MAT scale 20 (edge factor 16) that
# trussdecomp wrote, in seconds and peak memory per edge, beside the time
# trussdecomp needs to read the edge list of the same graph, and beside two
# fscanf-based loaders measured once in the same run.
# Env: BUILD_DIR, SCRATCH (set by bench/run.sh). BENCH_QUICK=1 uses R-MAT
# scale 12 instead.
set -e
BIN="$BUILD_DIR/bin"
S=20
[ "${BENCH_QUICK:-0}" = 1 ] && S=12
W="$SCRATCH/rmat$S"
for t in rmat_gen trussdecomp trussdecomp_read_bench trussdyn_load_bench; do
  if [ ! -x "$BIN/$t" ]; then echo "skip: $BIN/$t is not built"; exit 0; fi
done
if [ ! -x /usr/bin/time ]; then echo "skip: /usr/bin/time is missing"; exit 0; fi
mkdir -p "$W"
# The edge list is shared with the trussdecomp benchmark's large runs.
f="$SCRATCH/rmat$S-16.txt"
if [ ! -s "$f" ]; then
  echo "generating R-MAT scale $S, edge factor 16, seed 1 into $f (once) ..."
  "$BIN/rmat_gen" "$S" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
fi
if [ ! -s "$W/graph-before.truss" ]; then
  echo "trussdecomp on it (once, kept in $W) ..."
  # Built in a side folder and moved in whole: trussdecomp appends, and an
  # interrupted run must not leave a half file behind.
  rm -rf "$W/part"
  mkdir -p "$W/part"
  ln -s "$f" "$W/part/graph.txt"
  "$BIN/trussdecomp" "$W/part/" > /dev/null
  mv "$W/part/graph-before.truss" "$W/graph-before.truss"
  rm -rf "$W/part"
fi
m=$(head -1 "$W/graph-before.truss" | awk '{print $2}')
echo "graph: $(head -1 "$W/graph-before.truss" | awk '{print $1}') node ids, $m edges"

# measure LABEL COMMAND...: prints seconds (from the tool's seconds=) and peak RSS.
measure() {
  label=$1
  shift
  /usr/bin/time -f "%M" -o "$W/time.out" "$@" > "$W/run.out" 2> /dev/null
  secs=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$W/run.out")
  kb=$(tail -n 1 "$W/time.out")
  echo "$secs" > "$W/last.secs"
  awk -v l="$label" -v s="$secs" -v kb="$kb" -v m="$m" \
    'BEGIN { printf "  %-40s %8.3f s   peak %7.1f MiB = %5.1f bytes/edge\n", l, s, kb / 1024, kb * 1024 / m }'
}

measure "trussdecomp: read the edge list" "$BIN/trussdecomp_read_bench" "$f"
measure "trussdyn: load the truss index" "$BIN/trussdyn_load_bench" fast "$W/graph-before.truss"
fast=$(cat "$W/last.secs")
measure "straightforward fscanf loader" "$BIN/trussdyn_load_bench" scanf "$W/graph-before.truss"
plain=$(cat "$W/last.secs")
measure "fscanf reader + the same build" "$BIN/trussdyn_load_bench" scanf-records "$W/graph-before.truss"
records=$(cat "$W/last.secs")
measure "reading the edge lines: block reader" "$BIN/trussdyn_load_bench" read-fast "$W/graph-before.truss"
rfast=$(cat "$W/last.secs")
measure "reading the edge lines: fscanf" "$BIN/trussdyn_load_bench" read-scanf "$W/graph-before.truss"
rscanf=$(cat "$W/last.secs")
awk -v f="$fast" -v p="$plain" -v r="$records" -v rf="$rfast" -v rs="$rscanf" 'BEGIN {
  printf "  load speed-up: %.1fx over the straightforward fscanf loader, %.1fx over fscanf feeding the same build\n", p / f, r / f
  printf "  reader speed-up: %.1fx over fscanf (targets: load >= 3x faster than on fscanf, <= 96 bytes/edge)\n", rs / rf }'
