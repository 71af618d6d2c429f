#!/bin/sh
# TCP index: whole-index build, index file write and reload, beside
# trussdecomp's decomposition time on the same graph (the build should cost
# at most 3 times the decomposition, the reload at least 5 times less than
# the build). Graphs: BlogCatalog3 and R-MAT scale 18, edge factor 16; with
# BENCH_LARGE=1 also R-MAT scale 20; with BENCH_QUICK=1 facebook_combined and
# R-MAT scale 12 instead.
# Env (set by bench/run.sh): BUILD_DIR, BENCH_DIR, SCRATCH, TRUSS_DATA_DIR.
set -e
BIN="$BUILD_DIR/bin"
DATA=${TRUSS_DATA_DIR:-}
REAL=BlogCatalog3
scales="18"
[ "${BENCH_LARGE:-0}" = "1" ] && scales="18 20"
if [ "${BENCH_QUICK:-0}" = 1 ]; then REAL=facebook_combined; scales="12"; fi
OUT="$SCRATCH/tcp_build"
mkdir -p "$OUT"

if [ ! -x "$BIN/trussdyn_tcp_phases" ] || [ ! -x "$BIN/trussdecomp" ]; then
    echo "tcp_build: skipped (trussdyn_tcp_phases or trussdecomp not built)"
    exit 0
fi

# run_one NAME EDGE_LIST
run_one() {
    name=$1
    dir="$OUT/$name"
    mkdir -p "$dir"
    ln -sf "$2" "$dir/graph.txt"
    rm -f "$dir/graph-before.truss" "$dir/tcp.bin"
    decomp=$(TRUSSDECOMP_TIMING=1 "$BIN/trussdecomp" "$dir/" 2>&1 >/dev/null |
        sed -n 's/.*decompose=\([0-9.]*\).*/\1/p')
    res=$("$BIN/trussdyn_tcp_phases" "$dir/graph-before.truss" "$dir/tcp.bin" 3>&1 >/dev/null 2>/dev/null)
    rm -f "$dir/tcp.bin"
    echo "$res" | awk -v name="$name" -v decomp="$decomp" '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        printf "%-17s edges=%s decompose=%.2fs build=%.2fs (%.2fx decompose) index=%.1fMB write=%.2fs reload=%.2fs (build/reload %.1fx) peak=%.0fB/edge\n",
            name, f["edges"], decomp, f["build"], f["build"] / decomp, f["index_bytes"] / 1e6, f["write"], f["reload"],
            f["build"] / (f["reload"] > 0 ? f["reload"] : 1e-9), f["peak_built_B_per_edge"]
    }'
}

if [ -n "$DATA" ] && [ -f "$DATA/$REAL.txt" ]; then
    run_one "$REAL" "$DATA/$REAL.txt"
else
    echo "tcp_build: $REAL skipped (not in the folder of real graphs; set TRUSS_DATA_DIR)"
fi

for s in $scales; do
    # Same cached file as the decomposition benchmark.
    f="$SCRATCH/rmat$s-16.txt"
    if [ ! -s "$f" ]; then
        if [ ! -x "$BIN/rmat_gen" ]; then
            echo "tcp_build: R-MAT scale $s skipped (no rmat_gen)"
            continue
        fi
        "$BIN/rmat_gen" "$s" 16 1 "$f.tmp" && mv "$f.tmp" "$f"
    fi
    run_one "rmat$s-ef16" "$f"
done
