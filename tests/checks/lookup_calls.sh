#!/usr/bin/env bash
# The system calls of one look-up of each kind stay within what they were
# measured at: each kind is run by lookup_driver in a fresh device under
# `strace -f -c`, at two run lengths, and the difference divided by the
# difference of the lengths is what one look-up costs. A count is stable
# where a time is not; a limit exceeded prints every call's count.
# usage: lookup_calls.sh DEVSIM LOOKUP_DRIVER
# Exit 77 (skipped) where strace cannot trace inside the device.
set -uo pipefail
devsim=$1
driver=$2

# Calls per look-up, measured, with a margin of about 2 percent.
declare -A limit=([user]=153 [group]=95 [share]=29 [log]=11)
short=50
long=150

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v strace >/dev/null ||
   ! "$devsim" run -- strace -f -c -o /dev/stdout true >/dev/null 2>&1; then
  echo "lookup_calls: strace cannot trace inside the device here: skipped"
  exit 77
fi

# Per-call counts of one run: "name calls errors" lines.
counts() {
  awk '$NF != "total" && $NF != "syscall" && $1 ~ /^[0-9.]+$/ && NF >= 5 {
         print $NF, $4, (NF == 6 ? $5 : 0)
       }' "$1"
}

status=0
for kind in user group share log; do
  for n in $short $long; do
    # The device has a /tmp of its own: the counts come out on its stdout.
    if ! "$devsim" run -- strace -f -c -o /dev/stdout "$driver" "$kind" "$n" \
         >"$work/$kind.$n" 2>"$work/$kind.$n.out"; then
      echo "lookup_calls: the $kind driver failed at $n look-ups:"
      tail -5 "$work/$kind.$n.out"
      status=1
      continue 2
    fi
    counts "$work/$kind.$n" | sort >"$work/$kind.$n.counts"
  done
  # One look-up's calls by name, and their total.
  report=$(join -a1 -a2 -e 0 -o 0,1.2,2.2 "$work/$kind.$short.counts" "$work/$kind.$long.counts" |
           awk -v d=$((long - short)) '{ c = ($3 - $2) / d; if (c >= 0.5 || c <= -0.5) { t += c; printf "%s %.0f, ", $1, c } }
                                       END { printf "total %.0f\n", t }')
  total=${report##*total }
  echo "lookup_calls: $kind: $report (limit ${limit[$kind]})"
  if ((total > limit[$kind])); then
    echo "lookup_calls: one $kind look-up makes $total system calls, more than ${limit[$kind]}"
    status=1
  fi
done
exit $status
