#!/usr/bin/env bash
# Fails when an exception could leave an exported function of the given shared
# libraries. Every exported function is noexcept and reaches its C++ work only
# through valt::Guarded, which the compiler never inlines into it; such a
# function has no exception table of its own. One that calls throwing code
# directly gets a table (the one that turns the exception into std::terminate),
# and that is what this check finds in the libraries' unwind information.
set -euo pipefail

# With --headers DIR, every exported function must also be declared in a
# public header of DIR as VALT_NOEXCEPT, since a function that is not noexcept
# needs no exception table to let an exception through.
headers=""
if [ "${1:-}" = "--headers" ]; then
  headers=$2
  shift 2
fi
if [ "$#" -eq 0 ]; then
  echo "usage: c_boundary.sh [--headers DIR] LIBRARY.so..." >&2
  exit 2
fi

status=0
declared=""
if [ -n "$headers" ]; then
  # Names of the VALT_API declarations that end in VALT_NOEXCEPT.
  declared=$(cat "$headers"/*.h | tr '\n' ' ' | tr ';' '\n' |
             sed -n 's/.*VALT_API[^(]*[ *]\([A-Za-z0-9_]*\)(.*) VALT_NOEXCEPT *$/\1/p')
fi
for library in "$@"; do
  # Address and name of every exported function.
  exported=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $1, $3 }')
  if [ -z "$exported" ]; then
    echo "c_boundary: $library exports no function" >&2
    exit 2
  fi
  # The start address of every function that has an exception table: its
  # unwind entry carries a non-zero table pointer as augmentation data.
  with_table=$(readelf --debug-dump=frames "$library" | awk '
    / FDE cie=/ { split($0, parts, "pc="); split(parts[2], range, "\\.\\."); pc = range[1]; next }
    pc != "" && /Augmentation data:/ {
      sub(/.*Augmentation data:[ \t]*/, "")
      if ($0 ~ /[1-9a-f]/) print pc
      pc = ""
      next
    }
    /^$/ { pc = "" }')
  offenders=$(awk 'NR == FNR { table[$1] = 1; next }
                   ($1 in table) { print $2 }' \
                <(printf '%s\n' "$with_table" | sed 's/^0*//') \
                <(printf '%s\n' "$exported" | sed 's/^0*//'))
  if [ -n "$headers" ]; then
    for name in $(printf '%s\n' "$exported" | awk '{ print $2 }'); do
      if ! grep -qx -- "$name" <<<"$declared"; then
        echo "c_boundary: $(basename "$library"): $name: not declared VALT_NOEXCEPT in a public header"
        status=1
      fi
    done
  fi
  for name in $offenders; do
    echo "c_boundary: $(basename "$library"): $name: calls throwing code outside the C boundary"
    status=1
  done
done
exit "$status"
