#!/usr/bin/env bash
# Builds the project and runs every test (all labels: unit, device, e2e, fuzz
# replays). With --asan the same in the AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
[ "${1:-}" = "--asan" ] && preset=asan
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
