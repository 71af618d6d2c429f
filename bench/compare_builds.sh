#!/bin/sh
# Regression check between two builds of trussdecomp and trussdyn.
#
#   sh bench/compare_builds.sh OLD_BIN_DIR NEW_BIN_DIR [DATA_DIR]
#
# Runs every mode of both programs with each build on the same inputs, each
# case in its own scratch folder, and compares byte for byte the standard
# output, standard error and exit status of every step and every file the case
# leaves behind (community folders, logs, indexes, binary files). Prints one
# line per case, "same" or "DIFFERS: what", and exits 1 when any case differs
# (2 on a wrong command line or missing binaries).
#
# Cases: the example graph of examples/ (main job, --core-index,
# --core-search, --truss-search, --evaluate, -i, -d, crc build then reload,
# crc_inc/crc_del, tcp_query, selftest, the refused TCP update modes, --help,
# no arguments, unknown modes and a set of bad inputs), then BlogCatalog3,
# facebook_combined and CA-GrQc from DATA_DIR (default $TRUSS_DATA_DIR, else
# /work/shared/data; a graph that is not there is skipped): main job, core
# index and search, truss search, --evaluate of its communities up to 500 kB
# (larger ones take the evaluation tens of seconds), -i and -d of 1000-pair
# lists, crc build then reload, tcp_query, crc_inc and selftest. The whole
# run takes about 35 seconds on the shared 15-core machine (one core used).
#
# Both builds see the same inputs: update lists come from update_list_gen
# (looked up in NEW_BIN_DIR, OLD_BIN_DIR, then build/bin of this repository,
# where `make bench` builds it) or, without it, from the awk generator below;
# both use a fixed seed. Inputs that a case needs from an earlier one (truss
# files for trussdyn, community files for --evaluate) are taken from the old
# build's run, so a difference shows up once, in the case that made it.
# Each case runs under the same absolute path for both builds (the binaries
# are reached through one symbolic link), so paths in messages agree.
#
# Masked before comparing, and only these, since they are clock readings:
#   trussdecomp  "trussdecomp timing: load=.. decompose=.. write=.. total=.."
#                (TRUSSDECOMP_TIMING=1, standard error), "Index Time (ms): .."
#                (--core-index), the last column "running time(ms)" of
#                core_query_index.csv and truss_query.csv;
#   trussdyn     "Total Time: ..ms, Avg Time: ..ms, " (-i, -d), "TCP build
#                Ellapsed Time: .." (crc), "removal takes .. ms" and
#                "insertion takes .. ms" (selftest), "time(ms)=.." of the
#                tcp_query lines and the last column of N_tcp_query.csv.
# --evaluate seeds its first diameter sweep from the clock (srand(time)); when
# a C compiler is present both builds run it with time() fixed through a small
# LD_PRELOAD library, otherwise only the communities whose eccentricities are
# all equal (cliques, cycles) are evaluated.
#
# Env: CMP_TIMES=1 adds each case's seconds to its line. CMP_KEEP=1 keeps
# the scratch folder; it is always kept when a case differs, and its path
# printed (old/CASE and new/CASE there: diff -r shows the difference).
set -u
LC_ALL=C
export LC_ALL
unset TRUSSDYN_DATA_ROOT TRUSSDECOMP_TIMING

usage() {
  echo "usage: sh bench/compare_builds.sh OLD_BIN_DIR NEW_BIN_DIR [DATA_DIR]" >&2
  exit 2
}
[ $# -ge 2 ] && [ $# -le 3 ] || usage
OLD=$(cd "$1" 2>/dev/null && pwd) || { echo "compare_builds: no folder $1" >&2; exit 2; }
NEW=$(cd "$2" 2>/dev/null && pwd) || { echo "compare_builds: no folder $2" >&2; exit 2; }
for b in "$OLD" "$NEW"; do
  for p in trussdecomp trussdyn; do
    [ -x "$b/$p" ] || { echo "compare_builds: $b/$p is not an executable" >&2; exit 2; }
  done
done
DATA=${3:-${TRUSS_DATA_DIR:-/work/shared/data}}
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/.." && pwd)
EX="$REPO/examples"
START=$(date +%s)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/compare_builds.XXXXXX") || exit 2
RUN="$WORK/run"     # the folder every case runs in, for either build
B="$WORK/bin"       # symbolic link to the build under test
PREP="$WORK/prep"   # inputs shared by both builds
mkdir -p "$WORK/old" "$WORK/new" "$PREP"
cleanup() { [ "${CMP_KEEP:-0}" = 1 ] || [ "${differs:-0}" -gt 0 ] || rm -rf "$WORK"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# ------------------------------------------------------------ masking

# Clock readings on standard output and standard error.
mask_stream() {
  sed -e '/^trussdecomp timing: /s/=[^ ]*/=#/g' \
      -e 's/^Index Time (ms): [^ ]*$/Index Time (ms): #/' \
      -e 's/^Total Time: [^ ]*ms, Avg Time: [^ ]*ms, /Total Time: #ms, Avg Time: #ms, /' \
      -e 's/^TCP build Ellapsed Time: [^ ]*$/TCP build Ellapsed Time: #/' \
      -e 's/^removal takes [^ ]* ms$/removal takes # ms/' \
      -e 's/^insertion takes [^ ]* ms$/insertion takes # ms/' \
      -e 's/^\(tcp_query: id= .*, time(ms)=\)[^ ]*$/\1#/' "$1"
}
# The time column (fourth and last) of the query logs; the header stays.
mask_csv() {
  sed -e '/^node id,/!s/^\([^,]*,[^,]*,[^,]*\),[^,]*$/\1,#/' "$1"
}

# Compares one file of both runs; $1 is its path below the case folder.
same_file() {
  case "$1" in
    steps/*.out|steps/*.err) mask_stream "$WORK/old/$CASE/$1" > "$WORK/m.old"
                             mask_stream "$WORK/new/$CASE/$1" > "$WORK/m.new" ;;
    *core_query_index.csv|*truss_query.csv|*_tcp_query.csv)
                             mask_csv "$WORK/old/$CASE/$1" > "$WORK/m.old"
                             mask_csv "$WORK/new/$CASE/$1" > "$WORK/m.new" ;;
    *) cmp -s "$WORK/old/$CASE/$1" "$WORK/new/$CASE/$1"; return ;;
  esac
  cmp -s "$WORK/m.old" "$WORK/m.new"
}

# ------------------------------------------------------------ running cases

total=0
differs=0

# One step of a case: runs the command in the case folder and keeps its
# standard output, standard error and exit status beside the folder.
step() {
  nstep=$((nstep + 1))
  sf="$RUN/steps/$(printf %02d "$nstep")-$1"
  shift
  "$@" > "$sf.out" 2> "$sf.err" < /dev/null
  echo $? > "$sf.rc"
}
# The same, run from the folder $1 (below the case folder).
step_in() {
  d=$1
  label=$2
  shift 2
  step "$label" sh -c 'cd "$0" && exec "$@"' "$d" "$@"
}

# run_case NAME FUNCTION [SAVE]: runs FUNCTION with each build, then
# compares. SAVE runs in the old build's case folder right after its run, to
# keep inputs for later cases.
run_case() {
  CASE=$1
  t0=$(date +%s)
  for side in old new; do
    if [ $side = old ]; then bin=$OLD; else bin=$NEW; fi
    rm -rf "$RUN" "$B"
    ln -s "$bin" "$B"
    mkdir -p "$RUN/case" "$RUN/steps"
    nstep=0
    (cd "$RUN/case" && "$2")
    mv "$RUN" "$WORK/$side/$CASE"
    if [ $side = old ] && [ $# -ge 3 ]; then (cd "$WORK/old/$CASE/case" && "$3"); fi
  done
  compare_case
}

compare_case() {
  total=$((total + 1))
  what=""
  (cd "$WORK/old/$CASE" && find . ! -name . | sed 's|^\./||' | sort) > "$WORK/l.old"
  (cd "$WORK/new/$CASE" && find . ! -name . | sed 's|^\./||' | sort) > "$WORK/l.new"
  for f in $(comm -23 "$WORK/l.old" "$WORK/l.new"); do what="$what, only old: ${f#case/}"; done
  for f in $(comm -13 "$WORK/l.old" "$WORK/l.new"); do what="$what, only new: ${f#case/}"; done
  for f in $(comm -12 "$WORK/l.old" "$WORK/l.new"); do
    o="$WORK/old/$CASE/$f"
    n="$WORK/new/$CASE/$f"
    if [ -d "$o" ] || [ -d "$n" ]; then
      [ -d "$o" ] && [ -d "$n" ] || what="$what, file or folder: ${f#case/}"
      continue
    fi
    same_file "$f" && continue
    case "$f" in
      steps/*.rc)  what="$what, $(basename "$f" .rc) exit status $(cat "$o") vs $(cat "$n")" ;;
      steps/*.out) what="$what, $(basename "$f" .out) stdout" ;;
      steps/*.err) what="$what, $(basename "$f" .err) stderr" ;;
      *)           what="$what, file ${f#case/}" ;;
    esac
  done
  took=""
  [ "${CMP_TIMES:-0}" = 1 ] && took=" ($(( $(date +%s) - t0 ))s)"
  if [ -z "$what" ]; then
    printf '%-38s same%s\n' "$CASE" "$took"
    # Cases that agree are not kept (the TCP indexes alone take tens of MB).
    [ "${CMP_KEEP:-0}" = 1 ] || rm -rf "$WORK/old/$CASE/case" "$WORK/new/$CASE/case"
  else
    differs=$((differs + 1))
    printf '%-38s DIFFERS: %s%s\n' "$CASE" "${what#, }" "$took"
  fi
}

skip_case() {
  printf '%-38s skipped: %s\n' "$1" "$2"
}

# ------------------------------------------------------------ input makers

# Update lists: COUNT insertions (absent pairs, every other one closing a
# triangle) and COUNT deletions (distinct edges) for the edge list $1, into
# $4graph.inc and $4graph.del. Park-Miller generator: exact in awk's doubles,
# so every awk gives the same lists.
awk_update_lists() {
  awk -v count="$2" -v seed="$3" -v inc="$4graph.inc" -v del="$4graph.del" '
    function rnd(m) { x = (x * 16807) % 2147483647; return x % m }
    /^[ \t]*[#%]/ { next }
    NF >= 2 {
      u = $1 + 0; v = $2 + 0
      if (u == v) next
      if (u > v) { t = u; u = v; v = t }
      if ((u, v) in live) next
      live[u, v] = 1; eu[m] = u; ev[m] = v; m++
      adj[u, deg[u]++] = v; adj[v, deg[v]++] = u
      if (v + 1 > n) n = v + 1
    }
    END {
      x = seed % 2147483646 + 1
      print count > inc
      while (got < count) {
        if (got % 2 == 0) { e = rnd(m); a = eu[e]; w = ev[e]; b = adj[w, rnd(deg[w])] }
        else { a = rnd(n); b = rnd(n) }
        if (a == b) continue
        if (a > b) { t = a; a = b; b = t }
        if ((a, b) in live || (a, b) in taken) continue
        taken[a, b] = 1; got++
        print a, b > inc
      }
      print count > del
      for (i = 0; i < count; i++) {
        j = i + rnd(m - i)
        t = eu[i]; eu[i] = eu[j]; eu[j] = t
        t = ev[i]; ev[i] = ev[j]; ev[j] = t
        print eu[i], ev[i] > del
      }
    }' "$1"
}

GEN=""
for d in "$NEW" "$OLD" "$REPO/build/bin"; do
  if [ -x "$d/update_list_gen" ]; then GEN="$d/update_list_gen"; break; fi
done
update_lists() {
  if [ -n "$GEN" ]; then "$GEN" "$1" "$2" "$3" "$4" > /dev/null; else awk_update_lists "$@"; fi
}

# Binary truss file (one serialised vector of u, v, truss records) from a
# truss index text file.
truss_bin() {
  perl -e 'my @r; while (<STDIN>) { next if $. == 1; my @f = split; push @r, pack("VVl<", @f) }
           binmode STDOUT; print pack("l<", scalar @r), @r' < "$1" > "$2"
}
# Binary graph file (a serialised 2-D vector: row d lists the records d,
# neighbour, truss) from a truss index text file.
graph_bin() {
  perl -e 'my @rows; my $n; while (<STDIN>) { my @f = split; if ($. == 1) { $n = $f[0]; next }
             push @{$rows[$f[0]]}, pack("VVl<", $f[0], $f[1], $f[2]);
             push @{$rows[$f[1]]}, pack("VVl<", $f[1], $f[0], $f[2]) }
           my ($data, $off, $r) = ("", pack("Q<", 0), 0);
           for my $d (0 .. $n - 1) { for (@{$rows[$d] || []}) { $data .= $_; $r++ } $off .= pack("Q<", $r) }
           binmode STDOUT; print pack("l<", $r), $data, pack("l<", $n + 1), $off' < "$1" > "$2"
}
have_perl=0
command -v perl > /dev/null 2>&1 && have_perl=1

# A library fixing time() at 1, so --evaluate draws the same start node with
# both builds.
FIXTIME=""
if command -v cc > /dev/null 2>&1; then
  printf '#include <time.h>\ntime_t time(time_t *t) { if (t) *t = 1; return 1; }\n' > "$WORK/fixtime.c"
  if cc -shared -fPIC -o "$WORK/fixtime.so" "$WORK/fixtime.c" 2> /dev/null &&
     LD_PRELOAD="$WORK/fixtime.so" "$OLD/trussdecomp" --help > /dev/null 2>&1 &&
     LD_PRELOAD="$WORK/fixtime.so" "$NEW/trussdecomp" --help > /dev/null 2>&1; then
    FIXTIME="$WORK/fixtime.so"
  fi
fi
evaluate() {
  if [ -n "$FIXTIME" ]; then LD_PRELOAD="$FIXTIME" "$B/trussdecomp" --evaluate "$@"
  else "$B/trussdecomp" --evaluate "$@"; fi
}

# Reference answers (n m l, then u v truss-2) from a truss index text file.
check_file() {
  awk 'NR == 1 { print $1, $2, $2; next } { print $1, $2, $3 - 2 }' "$1"
}

# ------------------------------------------------------------ example cases

ex() { mkdir -p ex && cp "$EX/graph.txt" "$EX/graph.inc" "$EX/graph.del" ex/; }
ex_truss() { ex; cp "$EX/graph-before.truss.expected" ex/graph-before.truss; }
ex_root() { mkdir -p root/example && cp "$EX/graph-before.truss.expected" root/example/example_truss.bin; }

c_decomp_main_ex() {
  ex
  step timing env TRUSSDECOMP_TIMING=1 "$B/trussdecomp" ex/
  step append "$B/trussdecomp" ex/ ignored-second-argument
  mkdir -p stem && cp "$EX/graph.txt" stem/fb_graph.txt
  step stem "$B/trussdecomp" stem/fb_
}
c_decomp_core_ex() {
  ex
  printf '0 3\n4 2\n13 1\n8 9\n11 2\n' > ex/core_querynodes.txt
  step index "$B/trussdecomp" --core-index ex/
  step search "$B/trussdecomp" --core-search ex/
  step again "$B/trussdecomp" --core-search ex/
}
c_decomp_truss_search_ex() {
  ex
  printf '0 5\n4 4\n4 3\n8 3\n13 2\n12 5\n' > ex/truss_querynodes.txt
  step search "$B/trussdecomp" --truss-search ex/
  step again "$B/trussdecomp" --truss-search ex/
}
c_decomp_evaluate() {
  mkdir -p lj_trusscom
  # A K4, a 6-cycle, a K5 with a repeated edge and a self-loop, a last one
  # without its -1: every node of each has the same eccentricity.
  printf '0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n-1\n10 11\n11 12\n12 13\n13 14\n14 15\n15 10\n-1\n' > lj_trusscom/1.txt
  printf '20 21\n20 22\n20 23\n20 24\n21 22\n21 23\n21 24\n22 23\n22 24\n23 24\n21 20\n7 7\n-1\n-1\n' >> lj_trusscom/1.txt
  printf '30 31\n31 32\n32 30\n' >> lj_trusscom/1.txt
  printf -- '-1\n-1\n' > empty.txt
  printf '0 1\n1 x\n' > bad.txt
  printf '0 1\n1\n' > partner.txt
  step default evaluate
  step file evaluate lj_trusscom/1.txt 7
  step no-id evaluate lj_trusscom/1.txt
  step empty evaluate empty.txt 3
  step missing evaluate nosuch.txt 4
  step bad-token evaluate bad.txt 5
  step no-partner evaluate partner.txt 6
  step bad-id evaluate lj_trusscom/1.txt x
  step too-many evaluate lj_trusscom/1.txt 1 2
}
c_decomp_cli() {
  step help "$B/trussdecomp" --help
  step help-extra "$B/trussdecomp" --help x
  step no-args "$B/trussdecomp"
  step unknown "$B/trussdecomp" --bogus ex/
  step unknown-later "$B/trussdecomp" ex/ --bogus
  step core-index-no-prefix "$B/trussdecomp" --core-index
  step truss-search-extra "$B/trussdecomp" --truss-search a/ b/
}
c_decomp_bad_input() {
  mkdir -p token big partner negative comment
  printf '0 1\n1 2\n2 x\n' > token/graph.txt
  printf '0 1\n1 2147483646\n' > big/graph.txt
  printf '0 1\n1 2\n2\n' > partner/graph.txt
  printf '0 1\n-1 2\n' > negative/graph.txt
  printf '# c\n%% c\n0 1\n1 2\n0 2\n' > comment/graph.txt
  step missing "$B/trussdecomp" nosuch/
  step token "$B/trussdecomp" token/
  step too-large "$B/trussdecomp" big/
  step no-partner "$B/trussdecomp" partner/
  step negative "$B/trussdecomp" negative/
  step comments "$B/trussdecomp" comment/
  ex
  step core-search-no-index "$B/trussdecomp" --core-search ex/
  step core-index "$B/trussdecomp" --core-index ex/
  printf '0 3\n14 2\n' > ex/core_querynodes.txt
  step core-query-too-large "$B/trussdecomp" --core-search ex/
  printf '0 3\n4\n' > ex/core_querynodes.txt
  step core-query-no-k "$B/trussdecomp" --core-search ex/
  printf '0 5\n4 y\n' > ex/truss_querynodes.txt
  step truss-query-token "$B/trussdecomp" --truss-search ex/
  printf '0 5\n99 2\n' > ex/truss_querynodes.txt
  step truss-query-too-large "$B/trussdecomp" --truss-search ex/
  step truss-search-missing "$B/trussdecomp" --truss-search nosuch/
}

c_dyn_update_ex() {
  ex_truss
  step insert "$B/trussdyn" -i ex/
  step delete "$B/trussdyn" -d ex/ 0 5
  mkdir -p chain
  cp ex/graph_inc.truss chain/x
  # The insertion result, headed again, as the index of a deletion.
  { echo "14 $(wc -l < chain/x | tr -d ' ')"; cat chain/x; } > chain/graph-before.truss
  rm chain/x
  cp "$EX/graph.del" chain/graph.del
  step delete-after-insert "$B/trussdyn" -d chain/
  mkdir -p empty && cp ex/graph-before.truss empty/ && printf '0\n' > empty/graph.inc && printf '0\n' > empty/graph.del
  step empty-insert "$B/trussdyn" -i empty/
  step empty-delete "$B/trussdyn" -d empty/
}
c_dyn_warnings_ex() {
  ex_truss
  # Self-loop, repeated pair (either order), live edge, then two real ones.
  printf '6\n5 5\n11 13\n13 11\n0 1\n7 9\n3 12\n' > ex/graph.inc
  # Not live, repeated, self-loop, then real ones.
  printf '5\n0 13\n2 3\n3 2\n6 6\n4 5\n' > ex/graph.del
  step insert "$B/trussdyn" -i ex/
  step delete "$B/trussdyn" -d ex/
}
c_dyn_bad_input_ex() {
  ex_truss
  step offset "$B/trussdyn" -i ex/ 1
  step delete-offset "$B/trussdyn" -d ex/ 2
  step no-index "$B/trussdyn" -i nosuch/
  step no-index-delete "$B/trussdyn" -d nosuch/
  mkdir -p noinc && cp ex/graph-before.truss noinc/
  step no-inc "$B/trussdyn" -i noinc/
  step no-del "$B/trussdyn" -d noinc/
  step defaults-insert "$B/trussdyn" -i
  step defaults-delete "$B/trussdyn" -d
  mkdir -p tok big neg partner emptyf big32
  for d in tok big neg partner emptyf big32; do cp ex/graph-before.truss $d/; done
  printf '2\n0 5\n1 z\n' > tok/graph.inc
  printf '2\n0 5\n1 14\n' > big/graph.inc
  printf '2\n0 5\n1 -3\n' > neg/graph.inc
  printf '2\n0 5\n1\n' > partner/graph.inc
  : > emptyf/graph.inc
  printf '2\n0 5\n1 4294967296\n' > big32/graph.inc
  printf '1\n0 99\n' > big/graph.del
  step token "$B/trussdyn" -i tok/
  step too-large "$B/trussdyn" -i big/
  step too-large-delete "$B/trussdyn" -d big/
  step negative "$B/trussdyn" -i neg/
  step no-partner "$B/trussdyn" -i partner/
  step empty-list "$B/trussdyn" -i emptyf/
  step out-of-range "$B/trussdyn" -i big32/
  mkdir -p badidx
  printf '5 2\n0 1 2\n1 7 2\n' > badidx/graph-before.truss
  cp ex/graph.inc badidx/
  step bad-index "$B/trussdyn" -i badidx/
  printf '5 3\n0 1 2\n1 2 2\n' > badidx/graph-before.truss
  step short-index "$B/trussdyn" -i badidx/
}
c_dyn_crc_ex() {
  ex_root
  step build env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 0
  step reload env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 7
  step root-slash env TRUSSDYN_DATA_ROOT=root/ "$B/trussdyn" crc example 0
  printf '0 5\n4 3\n4 4\n8 3\n13 2\n12 2\n0 9\n' > q.txt
  step query env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query example q.txt
  step query-again env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query example q.txt
  # A fresh set, so tcp_query builds the index itself.
  mkdir -p root2/example && cp root/example/example_truss.bin root2/example/
  step query-builds env TRUSSDYN_DATA_ROOT=root2 "$B/trussdyn" tcp_query example q.txt
}
c_dyn_crc_bad_ex() {
  ex_root
  step missing env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc nosuch 0
  step no-n env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example
  step n-not-int env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example x
  step too-many env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 0 1
  step build env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 0
  cp root/example/example_tcp_dy2.bin whole.bin
  head -c 100 whole.bin > root/example/example_tcp_dy2.bin
  step cut-short env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 0
  { cat whole.bin; printf 'x'; } > root/example/example_tcp_dy2.bin
  step trailing env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc example 0
  rm whole.bin
  printf '0 5\n' > q.txt
  printf '0 5\n4 x\n' > tok.txt
  printf '0 5\n4\n' > nok.txt
  printf '0 5\n-1 3\n' > neg.txt
  printf '0 5\n14 3\n' > big.txt
  printf '0 5\n4 1\n' > lowk.txt
  for f in tok nok neg big lowk; do
    step "query-$f" env TRUSSDYN_DATA_ROOT=root2 "$B/trussdyn" tcp_query example $f.txt
  done
  step query-no-file env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query example nosuch.txt
  step query-no-index env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query nosuch q.txt
  step query-no-args env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query example
}
c_dyn_convert_ex() {
  mkdir -p root/example_inc root/example_del
  truss_bin "$EX/graph-before.truss.expected" root/example_inc/example_inc_truss.bin
  cp root/example_inc/example_inc_truss.bin root/example_del/example_del_truss.bin
  step crc_inc env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_inc example 0
  step crc_del env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_del example 3
  step crc_del-again env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_del example -1
  step missing env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_inc nosuch 0
  step no-offset env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_del example
  mkdir -p root/cut_inc
  head -c 20 root/example_inc/example_inc_truss.bin > root/cut_inc/cut_inc_truss.bin
  step cut-short env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_inc cut 0
}
c_dyn_tcp_modes_ex() {
  ex_truss
  mkdir -p root/ex
  graph_bin ex/graph-before.truss root/ex/ex_tcp.bin_aux
  cp "$EX/graph.del" exgraph.del
  step update_tcp env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" update_tcp ex/
  step update_tcp-0 env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" update_tcp ex/ 0
  step update_tcp_dy env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" update_tcp_dy ex/ 0 3
  step delete_tcp env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" delete_tcp ex
  step delete_tcp-0 env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" delete_tcp ex 0
  step delete_tcp_dy-0 env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" delete_tcp_dy ex 0 10
  step delete_tcp-missing env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" delete_tcp nosuch 0
}
c_dyn_selftest_ex() {
  mkdir -p st bad data
  cp "$EX/graph-before.truss.expected" st/graph.truss
  printf '3\n0 1\n4 5\n10 11\n' > st/graph.inc
  check_file st/graph.truss > st/graph.check
  cp st/graph.truss st/graph.inc bad/
  check_file st/graph.truss | awk 'NR == 3 { $3 = $3 + 1 } { print }' > bad/graph.check
  mkdir -p count && cp st/graph.truss st/graph.check count/ && printf '4\n0 1\n4 5\n' > count/graph.inc
  mkdir -p noinc && cp st/graph.truss st/graph.check noinc/
  mkdir -p nocheck && cp st/graph.truss st/graph.inc nocheck/
  step pass "$B/trussdyn" selftest st/
  step wrong-answer "$B/trussdyn" selftest bad/
  step wrong-count "$B/trussdyn" selftest count/
  step no-list "$B/trussdyn" selftest noinc/
  step no-reference "$B/trussdyn" selftest nocheck/
  step no-truss "$B/trussdyn" selftest nosuch/
  # The default folder is ../data/: give it one, in this case's own tree.
  cp st/* data/
  mkdir -p sub
  step_in sub default "$B/trussdyn" selftest
  step too-many "$B/trussdyn" selftest st/ x
}
c_dyn_cli() {
  step help "$B/trussdyn" --help
  step h "$B/trussdyn" -h
  step no-args "$B/trussdyn"
  step unknown "$B/trussdyn" bogus
  step unknown-dash "$B/trussdyn" -x ex/
  step too-many "$B/trussdyn" -i ex/ 0 0 0
  step offset-not-int "$B/trussdyn" -i ex/ zero
  step third-not-int "$B/trussdyn" -d ex/ 0 1x
  step crc_inc-no-args "$B/trussdyn" crc_inc
}

# ------------------------------------------------------------ real graphs

# $G is the graph's name, $GF its edge list; truss files and community files
# come from the old build's run of the main job and the search.
real() { mkdir -p "$G" && ln -s "$GF" "$G/graph.txt"; }
real_truss() { real; cp "$PREP/$G.truss" "$G/graph-before.truss"; }

save_truss() { cp "$G/graph-before.truss" "$PREP/$G.truss" 2> /dev/null || : > "$PREP/$G.truss"; }
save_communities() {
  mkdir -p "$PREP/$G.com"
  cp "$G/trusscom"/*.txt "$PREP/$G.com/" 2> /dev/null
}

c_real_main() {
  real
  step main env TRUSSDECOMP_TIMING=1 "$B/trussdecomp" "$G/"
}
c_real_core() {
  real
  echo "$QUERIES" > "$G/core_querynodes.txt"
  step index "$B/trussdecomp" --core-index "$G/"
  step search "$B/trussdecomp" --core-search "$G/"
}
c_real_truss_search() {
  real
  echo "$QUERIES" > "$G/truss_querynodes.txt"
  step search "$B/trussdecomp" --truss-search "$G/"
}
c_real_evaluate() {
  for f in "$PREP/$G.com"/*.txt; do
    [ -f "$f" ] && [ "$(wc -c < "$f")" -le 500000 ] || continue
    id=$(basename "$f" .txt)
    cp "$f" "com$id.txt"
    step "evaluate-$id" evaluate "com$id.txt" "$id"
  done
}
c_real_update() {
  real_truss
  cp "$PREP/${G}_graph.inc" "$G/graph.inc"
  cp "$PREP/${G}_graph.del" "$G/graph.del"
  step insert "$B/trussdyn" -i "$G/"
  step delete "$B/trussdyn" -d "$G/"
}
c_real_crc() {
  mkdir -p "root/$G"
  cp "$PREP/$G.truss" "root/$G/${G}_truss.bin"
  echo "$QUERIES" > q.txt
  step build env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc "$G" 0
  step reload env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc "$G" 0
  step query env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" tcp_query "$G" q.txt
}
c_real_convert() {
  mkdir -p "root/${G}_inc"
  truss_bin "$PREP/$G.truss" "root/${G}_inc/${G}_inc_truss.bin"
  step crc_inc env TRUSSDYN_DATA_ROOT=root "$B/trussdyn" crc_inc "$G" 1
}
c_real_selftest() {
  mkdir -p st
  cp "$PREP/$G.truss" st/graph.truss
  # The first 100 pairs of the deletion list: live edges of the graph.
  awk 'NR == 1 { print 100; next } NR <= 101' "$PREP/${G}_graph.del" > st/graph.inc
  check_file st/graph.truss > st/graph.check
  step selftest "$B/trussdyn" selftest st/
}

# ------------------------------------------------------------ the run

echo "old: $OLD"
echo "new: $NEW"

run_case decomp-main-examples c_decomp_main_ex
run_case decomp-core-examples c_decomp_core_ex
run_case decomp-truss-search-examples c_decomp_truss_search_ex
run_case decomp-evaluate c_decomp_evaluate
run_case decomp-command-line c_decomp_cli
run_case decomp-bad-input c_decomp_bad_input
run_case dyn-update-examples c_dyn_update_ex
run_case dyn-update-warnings c_dyn_warnings_ex
run_case dyn-bad-input c_dyn_bad_input_ex
run_case dyn-crc-query-examples c_dyn_crc_ex
run_case dyn-crc-query-bad-input c_dyn_crc_bad_ex
if [ $have_perl = 1 ]; then
  run_case dyn-crc-inc-del-examples c_dyn_convert_ex
  run_case dyn-tcp-modes-examples c_dyn_tcp_modes_ex
else
  skip_case dyn-crc-inc-del-examples "perl not found (it writes the binary inputs)"
  skip_case dyn-tcp-modes-examples "perl not found (it writes the binary inputs)"
fi
run_case dyn-selftest-examples c_dyn_selftest_ex
run_case dyn-command-line c_dyn_cli

# NAME|QUERIES|COUNT: DATA_DIR/NAME.txt, its queries "q k" (";" between them,
# core, truss and tcp_query alike) and the size of its update lists.
for graph in "BlogCatalog3|1 58;1 30;176 45;5000 10;10312 3;233 100;0 5;10312 2|1000" \
            "facebook_combined|0 10;107 40;1684 60;3437 97;0 2;348 20;4038 3;4038 2|1000" \
            "CA-GrQc|3466 5;3466 2;5233 44;12365 20;26196 2;22 3|1000"; do
  G=${graph%%|*}
  rest=${graph#*|}
  QUERIES=$(echo "${rest%|*}" | tr ';' '\n')
  COUNT=${rest##*|}
  GF="$DATA/$G.txt"
  if [ ! -f "$GF" ]; then
    skip_case "$G" "$GF not found"
    continue
  fi
  GF=$(cd "$(dirname "$GF")" && pwd)/$G.txt
  run_case "$G-decomp-main" c_real_main save_truss
  run_case "$G-decomp-core" c_real_core
  run_case "$G-decomp-truss-search" c_real_truss_search save_communities
  if [ -n "$FIXTIME" ]; then run_case "$G-decomp-evaluate" c_real_evaluate
  else skip_case "$G-decomp-evaluate" "no C compiler to fix the clock seed"; fi
  update_lists "$GF" "$COUNT" 1 "$PREP/${G}_"
  run_case "$G-dyn-update" c_real_update
  run_case "$G-dyn-crc-query" c_real_crc
  if [ $have_perl = 1 ]; then run_case "$G-dyn-crc-inc" c_real_convert; fi
  run_case "$G-dyn-selftest" c_real_selftest
done

secs=$(( $(date +%s) - START ))
if [ -n "$GEN" ]; then gen="update_list_gen"; else gen="awk generator"; fi
if [ -n "$FIXTIME" ]; then fix="time() fixed for --evaluate"; else fix="--evaluate on equal-eccentricity communities only"; fi
echo "$total cases, $differs differ, ${secs}s (update lists: $gen; $fix)"
if [ "$differs" -gt 0 ]; then
  echo "scratch kept: $WORK (old/CASE and new/CASE; steps/NN-name.out/.err/.rc, case/ the files)"
  exit 1
fi
exit 0
