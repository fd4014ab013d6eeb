#!/usr/bin/env bash
# Builds everything and runs the whole test suite; then builds the tree again
# with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and
# runs the unit, end-to-end and GUI tests under them (any report fails the run).
# RAVOVAZID_NO_SANITIZERS=1 skips the second half.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
half_start=$(date +%s)
bash scripts/build.sh
# With HOME pointing at an empty folder that must stay empty: the tests never
# read or change anything of the user who runs them.
bash scripts/check_home_clean.sh -j"$(nproc)" "$@"
echo "Tests: $(( $(date +%s) - half_start )) s"
# The install, the Debian package, and (as root or with passwordless sudo)
# its dpkg install and removal.
bash scripts/test_package.sh build

[ "${RAVOVAZID_NO_SANITIZERS:-0}" = 1 ] && exit 0
half_start=$(date +%s)
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
# Every sanitizer report stops the program with an error.
export ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Leaks inside system libraries (fontconfig, libdbus) are listed in lsan.supp.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
# -O1 with line tables: quick to build, readable reports.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DRAVOVAZID_SANITIZE=address,undefined -DRAVOVAZID_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
# Programs under AddressSanitizer run a few times slower: longer timeouts.
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 1800 "$@")
echo "Tests under AddressSanitizer and UndefinedBehaviorSanitizer: $(( $(date +%s) - half_start )) s"
