#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ into build-fuzz/ (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each of them.
#
#   scripts/fuzz.sh                 every target for 25 s on a copy of its seed corpus
#   scripts/fuzz.sh --time 60       every target for 60 s
#   scripts/fuzz.sh --long          every target until 10 million runs or one hour,
#                                   one after the other, keeping the grown corpus in
#                                   build-fuzz/corpus/<target>
#   scripts/fuzz.sh --build         only build
#   scripts/fuzz.sh --no-build      run what build-fuzz/ holds
#   scripts/fuzz.sh ... fuzz_frame  only the named targets
#
# A crash, a hang (10 s on one input), a leak or a sanitizer report fails the
# run; the input that shows it is saved in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=short
seconds=25
runs=0
nobuild=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --long) mode=long; seconds=3600; runs=10000000 ;;
    --time) seconds="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --build) mode=build ;;
    --no-build) nobuild=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

if [ "$nobuild" = 0 ]; then
  bash scripts/deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
  if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRAVOVAZID_FUZZ=ON -DRAVOVAZID_SANITIZE=address,undefined \
      -DRAVOVAZID_TESTS=OFF -DRAVOVAZID_BENCH=OFF >/dev/null
  fi
  cmake --build build-fuzz -j"$(nproc)" --target fuzz_all
fi
[ "$mode" = build ] && exit 0

if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
findings="$root/build-fuzz/findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  exe="$root/build-fuzz/fuzz/$t"
  [ -x "$exe" ] || { echo "no fuzz target $t"; exit 2; }
  if [ "$mode" = long ]; then
    corpus="$root/build-fuzz/corpus/$t"
    mkdir -p "$corpus"
  else
    corpus="$work/$t"
    mkdir -p "$corpus"
  fi
  # The seeds are read from the tree; new inputs go to the copy only.
  cp -n "$root/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
  opts=(-timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$findings/$t-")
  [ "$runs" -gt 0 ] && opts+=(-runs="$runs")
  [ -f "$root/fuzz/$t.options" ] && mapfile -t extra < <(grep -v '^#' "$root/fuzz/$t.options") && opts+=("${extra[@]}")
  log="$root/build-fuzz/$t.log"
  echo "== $t: ${opts[*]}"
  start=$(date +%s)
  if "$exe" "${opts[@]}" "$corpus" >"$log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
  fi
  done_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  echo "   $status: ${done_runs:-?} runs in $(( $(date +%s) - start )) s (log: build-fuzz/$t.log)"
  [ "$status" = ok ] || tail -n 40 "$log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed: ${failed[*]} (inputs in build-fuzz/findings/)"
  exit 1
fi
