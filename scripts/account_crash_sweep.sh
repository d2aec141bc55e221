#!/usr/bin/env bash
# The account crash sweep: each writer of the account files (user add,
# password change, batch change, rename, delete, group set, share set,
# net-backup change) is killed, on a fresh simulated device each time, at
# every write, sync, rename and lock call it makes (strace's injection of
# SIGKILL at the Nth call of one kind) and at a sample of random times; then
# the next calls judge the device (tests/support/account_crash_driver.cc):
# every file parses, the four account files and the caches agree, the next
# change succeeds, and the files hold the state from before the killed call
# or the state after it, nothing between.
# Needs root (devsim) and strace.
#
# Progress is shown as each writer's kind of call ends (cases done of all,
# failures so far); at the end each failure reason with its count and first
# case. Exits non-zero when any case failed.
#
# With --disk-full, the same writers run instead with "/tmp", "/etc",
# "/usr/valt/etc" and the private folder "/usr/valt/etc/private" each full
# but for 0 to 32 KiB (a small tmpfs mounted over it in the device, holding
# a copy of the folder and a filler file): each call either succeeds, or
# fails with every file byte for byte as it was; once the space is back,
# the next calls are judged as above.
#
# Usage: scripts/account_crash_sweep.sh [--sample] [--random N] [--disk-full] [BUILD_DIR] [WRITER...]
#   --sample     a few kill points of each kind per writer (every rename, the
#                first, middle and last of the others), as CI runs it; the
#                caches' own page writes (pwrite64, fdatasync), whose damage
#                the caches' check answers, are left to the full sweep
#   --random N   N kills at random times per writer (default 20; none with
#                --sample, which CI runs and which must give the same answer each time)
#   BUILD_DIR    default: the default preset's
#   WRITER       default: every writer
set -euo pipefail
usage="usage: scripts/account_crash_sweep.sh [--sample] [--random N] [--disk-full] [BUILD_DIR] [WRITER...]"
sample=0
disk_full=0
random=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --sample) sample=1; shift ;;
    --disk-full) disk_full=1; shift ;;
    --random) random=${2:?$usage}; shift 2 ;;
    -*) printf 'account_crash_sweep.sh: unknown option "%s"\n%s\n' "$1" "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -n "$random" ] || random=$([ "$sample" = 1 ] && echo 0 || echo 20)
cd "$(dirname "$0")/.."
if [ $# -ge 1 ] && [ -d "$1" ]; then
  build=$1
  shift
else
  cmake --preset default >/dev/null
  build=build/default
  cmake --build "$build" --target account_crash_driver devsim >/dev/null
fi
build=$(cd "$build" && pwd)
devsim=$build/devsim/devsim
driver=$build/tests/account_crash_driver
strace=$(command -v strace) || { echo "account_crash_sweep.sh: strace is missing (scripts/setup.sh installs it)" >&2; exit 2; }
writers=("$@")
[ ${#writers[@]} -gt 0 ] || mapfile -t writers < <("$driver" writers)
# clock_nanosleep: the pause of a net-backup change while the daemon is
# stopped.
kinds=(write pwrite64 writev fsync fdatasync rename renameat renameat2 flock clock_nanosleep)
[ "$sample" = 0 ] || kinds=(write writev fsync rename renameat renameat2 flock clock_nanosleep)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a shell command line in a fresh device after the scene is set; a
# device that has not finished in a minute is ended (status 124).
in_device() {
  # The scene is set before the case's line starts: a line that puts the
  # writer in the background must not take the set-up with it.
  timeout -s KILL 60 "$devsim" run -- /bin/sh -c "$driver setup || exit 1; $1"
}

in_device "$driver check" >"$work/before" 2>/dev/null || {
  echo "account_crash_sweep.sh: the scene itself does not pass the judgement" >&2
  exit 1
}

# The counts, and each failure reason once with its count and first case;
# exits non-zero when any case failed.
summarize() {
  echo "account_crash_sweep.sh: $done_cases cases, $((done_cases - failed)) held, $failed failed"
  [ "$failed" -gt 0 ] || exit 0
  [ -z "${SWEEP_VERBOSE:-}" ] || cat "$work/failures" >&2
  sort "$work/failures" | awk -F'\t' '
    $1 != reason { if (n) print "  " n " x " reason " (first: " first ")"; reason = $1; first = $2; n = 0 }
    { ++n }
    END { if (n) print "  " n " x " reason " (first: " first ")" }'
  exit 1
}

# The disk-full sweep: a folder full but for so many KiB while the writer
# runs; a failed call must leave the files as they were.
if [ "$disk_full" = 1 ]; then
  folders=(/tmp /etc /usr/valt/etc /usr/valt/etc/private)
  frees=(0 4 8 12 16 20 24 28 32)
  [ "$sample" = 0 ] || frees=(0 16 32)
  files="/etc/passwd /etc/shadow /etc/mail /usr/valt/etc/private/smbpasswd /etc/group
    /etc/group_desc /usr/valt/etc/smb.conf /etc/rsyncd.conf /etc/rsyncd.secrets"
  total=$((${#writers[@]} * ${#folders[@]} * ${#frees[@]}))
  echo "account_crash_sweep.sh: $total disk-full cases over ${#writers[@]} writers"
  done_cases=0
  failed=0
  : >"$work/failures"
  for writer in "${writers[@]}"; do
    in_device "$driver run $writer && $driver check" >"$work/after.$writer" 2>/dev/null
    for folder in "${folders[@]}"; do
      for free in "${frees[@]}"; do
        set +e
        # The folder's own entries are saved and put back on the small file
        # system mounted over it. A build under "/tmp" (devsim shows the host's
        # checkout at its own path) is not one of them, and is hidden once
        # "/tmp" is mounted over: the driver runs from a copy outside it.
        state=$(in_device "save=/volume1/.save.\$\$ && mkdir -p \$save &&
          for entry in $folder/* $folder/.[!.]*; do
            [ -e \"\$entry\" ] || continue
            case $build/ in \"\$entry\"/*) continue ;; esac
            cp -a \"\$entry\" \$save/ || exit 1
          done &&
          drv=/volume1/.driver.\$\$ && cp $driver \$drv &&
          mount -t tmpfs -o size=4m tmpfs $folder && cp -a \$save/. $folder/ && rm -rf \$save &&
          { dd if=/dev/zero of=$folder/.filler bs=4k 2>/dev/null; truncate -s -${free}K $folder/.filler; } &&
          before=\$(cat $files 2>/dev/null | md5sum) &&
          { \$drv run $writer >/dev/null 2>&1; rc=\$?; } &&
          after=\$(cat $files 2>/dev/null | md5sum) && rm -f $folder/.filler &&
          if [ \$rc -ne 0 ] && [ "\$before" != "\$after" ]; then
            echo 'FAIL: the call failed and changed the files' >&2; exit 1
          fi && \$drv check; judged=\$?; rm -f \$drv; exit \$judged" 2>"$work/err")
        rc=$?
        set -e
        reason=""
        if [ $rc -eq 137 ]; then
          reason="the next calls hang"
        elif [ $rc -ne 0 ]; then
          reason=$(grep -m1 '^FAIL: ' "$work/err" | sed 's/^FAIL: //' || echo "the judgement ended with $rc")
        elif [ "$state" != "$(cat "$work/before")" ] && [ "$state" != "$(cat "$work/after.$writer")" ]; then
          reason="the files hold neither the state before nor after the call"
        fi
        done_cases=$((done_cases + 1))
        if [ -n "$reason" ]; then
          failed=$((failed + 1))
          printf '%s\t%s\n' "$folder: $reason" "$writer, $free KiB free" >>"$work/failures"
        fi
      done
      echo "[$done_cases/$total, $failed failed so far] $writer: $folder full"
    done
  done
  summarize
fi

# The kill points of each writer: kind and count from a clean, traced run.
declare -A count
declare -A span
total=0
for writer in "${writers[@]}"; do
  started=$(date +%s%N)
  in_device "$driver run $writer && $driver check" >"$work/after.$writer" 2>"$work/err" || {
    echo "account_crash_sweep.sh: $writer: the clean run fails: $(cat "$work/err")" >&2
    exit 1
  }
  # Random kills fall within the time a clean run and its judgement take.
  span[$writer]=$(((($(date +%s%N) - started) / 1000000) + 1))
  trace_set=$(IFS=,; echo "${kinds[*]}")
  counts=$(in_device "$strace -qq -o /tmp/.sweep.trace -e trace=$trace_set $driver run $writer >/dev/null 2>&1;
    sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' /tmp/.sweep.trace | sort | uniq -c")
  for kind in "${kinds[@]}"; do
    n=$(printf '%s\n' "$counts" | awk -v k="$kind" '$2 == k { print $1 }')
    n=${n:-0}
    count[$writer.$kind]=$n
    if [ "$sample" = 1 ] && [ "$kind" != rename ] && [ "$n" -gt 3 ]; then n=3; fi
    total=$((total + n))
  done
  total=$((total + random))
done

# The points a kind is killed at: all, or for a sample the first, middle and
# last (every rename: they are where a commit is cut in two).
points() {
  local kind=$1 n=$2
  if [ "$sample" = 1 ] && [ "$kind" != rename ] && [ "$n" -gt 3 ]; then
    printf '%s\n' 1 $(((n + 1) / 2)) "$n"
  else
    seq 1 "$n"
  fi
}

# One case: the writer killed as $1 says, then judged. Prints nothing when it
# passed, else the reason.
judge() {
  local writer=$1 kill=$2 state rc
  set +e
  state=$(in_device "$kill; $driver check" 2>"$work/err")
  rc=$?
  set -e
  if [ $rc -eq 137 ]; then
    echo "the next calls hang"
  elif [ $rc -ne 0 ]; then
    grep -m1 '^FAIL: ' "$work/err" | sed 's/^FAIL: //' || echo "the judgement ended with $rc"
  elif [ "$state" != "$(cat "$work/before")" ] && [ "$state" != "$(cat "$work/after.$writer")" ]; then
    local first
    first=$(diff <(printf '%s\n' "$state") "$work/after.$writer" | sed -n '2p' || true)
    echo "the files hold neither the state before nor after the call (first difference: ${first% *}...)"
  fi
  return 0
}

done_cases=0
failed=0
: >"$work/failures"
record() {
  local label=$1 reason=$2
  done_cases=$((done_cases + 1))
  if [ -n "$reason" ]; then
    failed=$((failed + 1))
    printf '%s\t%s\n' "$reason" "$label" >>"$work/failures"
  fi
}

echo "account_crash_sweep.sh: $total cases over ${#writers[@]} writers"
for writer in "${writers[@]}"; do
  for kind in "${kinds[@]}"; do
    n=${count[$writer.$kind]}
    [ "$n" -gt 0 ] || continue
    for point in $(points "$kind" "$n"); do
      reason=$(judge "$writer" "$strace -qq -o /dev/null -e trace=$kind -e inject=$kind:signal=KILL:when=$point $driver run $writer >/dev/null 2>&1")
      record "$writer $kind #$point" "$reason"
    done
    echo "[$done_cases/$total, $failed failed so far] $writer: killed at each of $(points "$kind" "$n" | wc -l) $kind calls (of $n)"
  done
  for ((i = 1; i <= random; ++i)); do
    ms=$(((RANDOM * 32768 + RANDOM) % span[$writer]))
    delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
    reason=$(judge "$writer" "$driver run $writer >/dev/null 2>&1 & pid=\$!; sleep $delay; kill -KILL \$pid 2>/dev/null; wait \$pid")
    record "$writer after ${delay}s" "$reason"
  done
  echo "[$done_cases/$total, $failed failed so far] $writer: killed at $random random times"
done

summarize
