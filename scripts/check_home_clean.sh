#!/usr/bin/env bash
# Runs the whole test suite with HOME pointing at a fresh empty folder (and
# the XDG folders unset, so that they fall under it) and fails when anything
# appears in that folder: the tests must never read or change anything of
# the user who runs them. Expects a built tree in build/ (scripts/build.sh).
# Extra arguments go to ctest (e.g. -L unit, -j2).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CTestTestfile.cmake ]; then
  echo "check_home_clean: no built tree in build/ (run scripts/build.sh first)" >&2
  exit 2
fi
home="$(mktemp -d "${TMPDIR:-/tmp}/rv-home-check.XXXXXX")"
trap 'rm -rf "$home"' EXIT
status=0
(
  cd build
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
    HOME="$home" ctest --output-on-failure --timeout 600 "$@"
) || status=$?
left="$(find "$home" -mindepth 1 -print)"
if [ -n "$left" ]; then
  echo "check_home_clean: the tests left files in HOME:" >&2
  echo "$left" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "check_home_clean: ctest failed (status $status); HOME stayed empty" >&2
  exit "$status"
fi
echo "check_home_clean: HOME stayed empty"
