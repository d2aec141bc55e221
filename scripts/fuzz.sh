#!/usr/bin/env bash
# Fuzzes one target, or all of them in turn, with libFuzzer (the fuzz preset).
# Each starts from a scratch copy of its seed inputs (fuzz/corpus/TARGET) in
# build/fuzz/findings/TARGET/, where the inputs it adds and any crash stay:
# the checkout's corpus changes only with --keep, which merges the new inputs
# that add coverage into it. Prints each target's coverage and exits non-zero
# when a target crashed (the input is named).
set -euo pipefail
usage="usage: scripts/fuzz.sh [--seconds N] [--keep] TARGET|all"
seconds=60
keep=no
target=""
while [ $# -gt 0 ]; do
  case $1 in
    --seconds)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { printf 'fuzz.sh: --seconds needs a number from 1\n%s\n' "$usage" >&2; exit 2; }
      seconds=$2
      shift 2
      ;;
    --keep) keep=yes; shift ;;
    -h | --help) echo "$usage"; exit 0 ;;
    -*) printf 'fuzz.sh: unknown option "%s"\n%s\n' "$1" "$usage" >&2; exit 2 ;;
    *)
      [ -z "$target" ] || { printf 'fuzz.sh: one target at most\n%s\n' "$usage" >&2; exit 2; }
      target=$1
      shift
      ;;
  esac
done
cd "$(dirname "$0")/.."

# Every target registers itself with a fuzz/TARGET.cmake.
known=$(cd fuzz && ls ./*.cmake | sed 's|^\./||; s|\.cmake$||')
if [ "$target" = all ]; then
  targets=$known
elif [ -n "$target" ] && grep -qx -- "$target" <<<"$known"; then
  targets=$target
else
  if [ -n "$target" ]; then problem="unknown target \"$target\""; else problem="no target"; fi
  printf 'fuzz.sh: %s\n%s\ntargets: all %s\n' "$problem" "$usage" "$(tr '\n' ' ' <<<"$known")" >&2
  exit 2
fi

echo "fuzz.sh: building the fuzz preset (clang, libFuzzer, ASan and UBSan) in build/fuzz"
cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086  # the target names are words
cmake --build --preset fuzz -j "$(nproc)" --target $targets >/dev/null

total=$(wc -w <<<"$targets")
done=0
crashed=()
for t in $targets; do
  done=$((done + 1))
  work=build/fuzz/findings/$t
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus"
  cp -R "fuzz/corpus/$t/." "$work/corpus/"
  echo "[$done/$total] $t: ${seconds} s from $(ls "$work/corpus" | wc -l) seed inputs, log in $work/log"
  status=0
  "build/fuzz/fuzz/$t" -max_total_time="$seconds" -artifact_prefix="$work/" \
    "$work/corpus" >"$work/log" 2>&1 || status=$?
  # libFuzzer's last status line: executions, coverage, features, corpus size.
  grep -E '^#[0-9]+' "$work/log" | tail -n 1 | sed 's/^/    /' || true
  if [ "$status" -ne 0 ]; then
    crashed+=("$t")
    echo "    crashed (status $status): $(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | tr '\n' ' ')"
  fi
  if [ "$keep" = yes ]; then
    "build/fuzz/fuzz/$t" -merge=1 "fuzz/corpus/$t" "$work/corpus" >>"$work/log" 2>&1
    echo "    merged into fuzz/corpus/$t: $(ls "fuzz/corpus/$t" | wc -l) inputs"
  fi
done
if [ "${#crashed[@]}" -gt 0 ]; then
  echo "fuzz.sh: crashed: ${crashed[*]}" >&2
  exit 1
fi
