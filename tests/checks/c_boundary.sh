#!/usr/bin/env bash
# Fails when an exception could leave an exported function of the given shared
# libraries. Every exported function is noexcept and reaches its C++ work only
# through valt::Guarded, which the compiler never inlines into it; such a
# function has no exception table of its own. One that calls throwing code
# directly gets a table (the one that turns the exception into std::terminate),
# and that is what this check finds in the libraries' unwind information:
# .eh_frame (x86-64 and most targets) or, on 32-bit ARM, the EHABI's
# .ARM.exidx and .ARM.extab. readelf and nm read either on any host.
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
  # The start address of every function that has an exception table.
  sections=$(readelf --section-headers "$library")
  if grep -q '[.]ARM[.]exidx' <<<"$sections"; then
    # EHABI: the function's index entry points into .ARM.extab at a
    # personality routine, which the table follows; "cantunwind" and the
    # compact models carry none. nm gives a Thumb function's address with
    # bit 0 set, the index without it.
    thumb=1
    with_table=$(readelf --unwind "$library" | awk '
      /^0x[0-9a-f]+[ :]/ { pc = $1; sub(/^0x/, "", pc); sub(/:$/, "", pc); next }
      pc != "" && /Personality routine:/ { print pc; pc = ""; next }
      /^$/ { pc = "" }')
  else
    # .eh_frame: the function's entry carries a non-zero table pointer as
    # augmentation data.
    thumb=0
    with_table=$(readelf --debug-dump=frames "$library" | awk '
      / FDE cie=/ { split($0, parts, "pc="); split(parts[2], range, "\\.\\."); pc = range[1]; next }
      pc != "" && /Augmentation data:/ {
        sub(/.*Augmentation data:[ \t]*/, "")
        if ($0 ~ /[1-9a-f]/) print pc
        pc = ""
        next
      }
      /^$/ { pc = "" }')
  fi
  # Addresses compared as lower-case hex without leading zeros, bit 0 cleared
  # for Thumb.
  offenders=$(awk -v thumb="$thumb" '
                function address(hex, clear_bit0,   last) {
                  hex = tolower(hex)
                  sub(/^0+/, "", hex)
                  if (clear_bit0 && hex != "") {
                    last = index("0123456789abcdef", substr(hex, length(hex))) - 1
                    hex = substr(hex, 1, length(hex) - 1) substr("0123456789abcdef", last - last % 2 + 1, 1)
                  }
                  return hex
                }
                NR == FNR { if ($1 != "") table[address($1, 0)] = 1; next }
                (address($1, thumb) in table) { print $2 }' \
                <(printf '%s\n' "$with_table") <(printf '%s\n' "$exported"))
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
