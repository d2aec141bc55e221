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
# Each road and kind is reported as it ends, with the number done of all and
# the failures so far; a reason that repeats is shown once with its count.
#
# Usage: scripts/power_cut_sweep.sh [BUILD_DIR] [ROAD_FILTER]
#   BUILD_DIR    default: the default preset's
#   ROAD_FILTER  a gtest filter on the roads, such as '*msys*' (default: all)
set -euo pipefail
usage="usage: scripts/power_cut_sweep.sh [BUILD_DIR] [ROAD_FILTER]"
case "${1:-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) printf 'power_cut_sweep.sh: unknown option "%s"\n%s\n' "$1" "$usage" >&2; exit 2 ;;
esac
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
sweep=("$build/updater/updater_e2e_power_cut_test" --gtest_filter="${2:-*}")
total=$("${sweep[@]}" --gtest_list_tests | grep -c '^  ' || true)
echo "power_cut_sweep.sh: $total sweeps (a road's power cuts or its faults); some minutes each"
status=0
# The counts and the failures' reasons as each sweep ends, without the test
# framework's lines; the whole output stays in $output until the end.
VALT_FULL_SWEEP=1 "${sweep[@]}" --gtest_brief=1 2>&1 | tee "$output" | awk -v total="$total" '
  # A reason line is "  [known: ]TRIAL: REASON"; the trials of one reason are
  # counted, and the first is named.
  function flush(   i, k) {
    for (i = 1; i <= n; ++i) {
      k = key[i]
      print (count[k] > 1 ? k " (" count[k] " trials, the first " first[k] ")" : line[k])
    }
    n = 0
    split("", count)
    fflush()
  }
  /^(group|full|msys)/ {
    flush()
    failed += $NF
    print "[" ++done "/" total ", " failed " failed so far] " $0
    fflush()
    next
  }
  /^  [a-z]/ {
    prefix = substr($0, 1, 9) == "  known: " ? "  known: " : "  "
    rest = substr($0, length(prefix) + 1)
    at = index(rest, ": ")
    k = at > 0 ? prefix substr(rest, at + 2) : $0
    if (count[k]++ == 0) {
      key[++n] = k
      line[k] = $0
      first[k] = substr(rest, 1, at - 1)
    }
  }
  END { flush() }
' || status=$?
grep -qE '^(group|full|msys)' "$output" || cat "$output"
exit "$status"
