#!/usr/bin/env bash
# The updater's full power-cut and fault sweep, run on demand: on every road
# of a FIS flash and of an M-Systems flash (-g, -g with a moved or
# re-partitioned layout, without -g, without -g with a moved or
# re-partitioned layout) a power cut at every flash request of a clean run,
# and every erase, write and read failing or flipping a bit, each on a fresh
# simulated device and followed by a second run of the same package, judged
# on the flash's bytes and, on an M-Systems flash, its table. Prints, per road
# and kind, the trials tried, completed and failed, with each failure's
# reason; exits non-zero when any failed.
# Needs root (devsim); some minutes.
#
# Usage: scripts/power_cut_sweep.sh [BUILD_DIR] [ROAD_FILTER]
#   BUILD_DIR    default: the default preset's
#   ROAD_FILTER  a gtest filter on the roads, such as '*msys*' (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ge 1 ]; then
  build=$1
else
  cmake --preset default >/dev/null
  build=build/default
fi
cmake --build "$build" --target updater_e2e_power_cut_test >/dev/null
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
VALT_FULL_SWEEP=1 "$build/updater/updater_e2e_power_cut_test" --gtest_brief=1 \
  --gtest_filter="${2:-*}" >"$output" 2>&1 || status=$?
# The counts and the failures' reasons, without the test framework's lines.
grep -E '^(group|full|msys)|^  [a-z]' "$output" || cat "$output"
exit "$status"
