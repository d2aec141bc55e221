#!/usr/bin/env bash
# Builds the project and runs every test (all labels: unit, device, e2e, fuzz
# replays). With --asan the same in the AddressSanitizer + UBSan build; with
# --armhf the 32-bit ARM cross build (scripts/setup.sh --armhf installs it),
# whose tests run under qemu-arm, all but the device and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/test.sh [--asan|--armhf]"
preset=default
case "$#:${1:-}" in
  0:) ;;
  1:--asan) preset=asan ;;
  1:--armhf) preset=armhf ;;
  1:-h | 1:--help) echo "$usage"; exit 0 ;;
  *) printf 'test.sh: unknown option "%s"\n%s\n' "$*" "$usage" >&2; exit 2 ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
