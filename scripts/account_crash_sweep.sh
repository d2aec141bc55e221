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
# The scenarios (--scenario picks some; each is part of the full sweep):
#   kill            the writer killed, then the next calls judged as above
#   kill-low-level  the writer killed, then as the first call a program that
#                   takes lock_pw itself, opens the user cache, deletes the
#                   user "fred" and dumps; judged as above, against the state
#                   before or after the killed call with that delete
#   outside         the caches current (or the writer killed at each of its
#                   renames), the account files changed by another program
#                   (a user, a group, a share, a Samba password; or the
#                   caches removed), then the writer: the outside change is
#                   still in the files after it and after the next change,
#                   which the files and caches agree on
#   rename-reuse    a user's and a group's rename killed at each call (or
#                   not), the renamed account deleted through the low-level
#                   path, then an account of the old name added: no group and
#                   no share list names the new one (those killed before the
#                   files held the rename are counted, not judged)
# With --disk-full:
#   disk-full       each writer with "/tmp", "/etc", "/usr/valt/etc" and the
#                   private folder "/usr/valt/etc/private" each full but for 0
#                   to 32 KiB (a small tmpfs mounted over it in the device,
#                   holding a copy of the folder and a filler file): a call
#                   that fails leaves every file byte for byte as it was; once
#                   the space is back the next calls are judged as above
#   disk-full-result  the same cases, judged on the call's result: a success
#                   leaves its change in the files, a failure the state
#                   before it
#   disk-full-stale the caches stale (an outside change, or removed) and
#                   "/tmp" full when the writer runs: it succeeds with its
#                   change in the files, or fails with every file byte for
#                   byte as it was; the outside change is never erased
#
# Progress is shown as each writer's kind of call ends (cases done of all,
# failures so far); at the end each scenario's counts and each failure
# reason with its count and first case. Exits non-zero when any case failed.
#
# Usage: scripts/account_crash_sweep.sh [--sample] [--random N] [--disk-full]
#          [--scenario NAME]... [BUILD_DIR] [WRITER...]
#   --sample     a few kill points of each kind per writer (every rename, the
#                first, middle and last of the others), as CI runs it; the
#                caches' own page writes (pwrite64, fdatasync), whose damage
#                the caches' check answers, are left to the full sweep; only
#                the scenarios kill and disk-full unless --scenario names others
#   --random N   N kills at random times per writer (default 20; none with
#                --sample, which CI runs and which must give the same answer each time)
#   --scenario   the scenarios to run (default: all of the mode's)
#   BUILD_DIR    default: the default preset's
#   WRITER       default: every writer
set -euo pipefail
usage="usage: scripts/account_crash_sweep.sh [--sample] [--random N] [--disk-full] [--scenario NAME]... [BUILD_DIR] [WRITER...]"
sample=0
disk_full=0
random=""
scenarios=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) echo "$usage"; exit 0 ;;
    --sample) sample=1; shift ;;
    --disk-full) disk_full=1; shift ;;
    --random) random=${2:?$usage}; shift 2 ;;
    --scenario) scenarios+=("${2:?$usage}"); shift 2 ;;
    -*) printf 'account_crash_sweep.sh: unknown option "%s"\n%s\n' "$1" "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -n "$random" ] || random=$([ "$sample" = 1 ] && echo 0 || echo 20)
if [ "$disk_full" = 1 ]; then
  known=(disk-full disk-full-result disk-full-stale)
  [ "$sample" = 1 ] && defaults=(disk-full disk-full-result) || defaults=("${known[@]}")
else
  known=(kill kill-low-level outside rename-reuse)
  [ "$sample" = 1 ] && defaults=(kill kill-low-level rename-reuse) || defaults=("${known[@]}")
fi
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${defaults[@]}")
for scenario in "${scenarios[@]}"; do
  case " ${known[*]} " in *" $scenario "*) ;; *)
    printf 'account_crash_sweep.sh: unknown scenario "%s" (here: %s)\n' "$scenario" "${known[*]}" >&2
    exit 2 ;;
  esac
done
running() { case " ${scenarios[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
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
mapfile -t changes < <("$driver" changes)
# clock_nanosleep: the pause of a net-backup change while the daemon is
# stopped.
kinds=(write pwrite64 writev fsync fdatasync rename renameat renameat2 flock clock_nanosleep)
[ "$sample" = 0 ] || kinds=(write writev fsync rename renameat renameat2 flock clock_nanosleep)
renames=(rename renameat renameat2)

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

# The counts, over all and by scenario, and each failure reason once with its
# count and first case; exits non-zero when any case failed.
declare -A scenario_cases scenario_failed
done_cases=0
failed=0
: >"$work/failures"
record() {
  local scenario=$1 label=$2 reason=$3
  done_cases=$((done_cases + 1))
  scenario_cases[$scenario]=$((${scenario_cases[$scenario]:-0} + 1))
  if [ -n "$reason" ]; then
    failed=$((failed + 1))
    scenario_failed[$scenario]=$((${scenario_failed[$scenario]:-0} + 1))
    printf '%s\t%s\n' "$reason" "$label" >>"$work/failures"
  fi
}
summarize() {
  echo "account_crash_sweep.sh: $done_cases cases, $((done_cases - failed)) held, $failed failed"
  if [ ${#scenarios[@]} -gt 1 ]; then
    for scenario in "${scenarios[@]}"; do
      echo "  $scenario: ${scenario_cases[$scenario]:-0} cases, ${scenario_failed[$scenario]:-0} failed"
    done
  fi
  [ "$failed" -gt 0 ] || exit 0
  [ -z "${SWEEP_VERBOSE:-}" ] || cat "$work/failures" >&2
  sort "$work/failures" | awk -F'\t' '
    $1 != reason { if (n) print "  " n " x " reason " (first: " first ")"; reason = $1; first = $2; n = 0 }
    { ++n }
    END { if (n) print "  " n " x " reason " (first: " first ")" }'
  exit 1
}

# The reason a device's run failed, from its status and standard error.
reason_of() {
  local rc=$1
  if [ "$rc" -eq 137 ]; then
    echo "the next calls hang"
  elif [ "$rc" -ne 0 ]; then
    grep -m1 '^FAIL: ' "$work/err" | sed 's/^FAIL: //' || echo "the judgement ended with $rc"
  fi
}

# ---- The disk-full sweep ------------------------------------------------------

# One disk-full case: in a fresh device, $prepare (as the driver's own
# commands, before the folder is full), then the folder full but for so many
# KiB while the writer runs; a failed call must leave the files byte for byte
# as they were. Then, with the space back, $judge (as "$drv" commands) and the
# driver's check, whose state goes to standard output; the call's status to
# "$work/result".
# One line: the device's shell would take a line break in it for the end of
# the command.
files=$(echo /etc/passwd /etc/shadow /etc/mail /usr/valt/etc/private/smbpasswd /etc/group \
  /etc/group_desc /usr/valt/etc/smb.conf /etc/rsyncd.conf /etc/rsyncd.secrets)
full_case() {
  local folder=$1 free=$2 writer=$3 prepare=$4 judge=$5
  # The folder's own entries are saved and put back on the small file
  # system mounted over it. A build under "/tmp" (devsim shows the host's
  # checkout at its own path) is not one of them, and is hidden once
  # "/tmp" is mounted over: the driver runs from a copy outside it.
  in_device "$prepare save=/volume1/.save.\$\$ && mkdir -p \$save &&
    for entry in $folder/* $folder/.[!.]*; do
      [ -e \"\$entry\" ] || continue
      case $build/ in \"\$entry\"/*) continue ;; esac
      cp -a \"\$entry\" \$save/ || exit 1
    done &&
    drv=/volume1/.driver.\$\$ && cp $driver \$drv &&
    mount -t tmpfs -o size=4m tmpfs $folder && cp -a \$save/. $folder/ && rm -rf \$save &&
    { dd if=/dev/zero of=$folder/.filler bs=4k 2>/dev/null; truncate -s -${free}K $folder/.filler; } &&
    before=\$(md5sum $files 2>&1) &&
    { \$drv run $writer >/dev/null 2>&1; rc=\$?; } &&
    after=\$(md5sum $files 2>&1) && rm -f $folder/.filler && echo \"RESULT: \$rc\" >&2 &&
    if [ \$rc -ne 0 ] && [ \"\$before\" != \"\$after\" ]; then
      changed=\$(printf '%s\n' \"\$after\" | grep -vxF \"\$before\" | head -1 | sed 's/^[0-9a-f]*  //')
      echo \"FAIL: the call failed and changed the files (first: \$changed)\" >&2; exit 1
    fi && $judge \$drv check; judged=\$?; rm -f \$drv; exit \$judged" 2>"$work/err"
  local rc=$?
  sed -n 's/^RESULT: //p' "$work/err" >"$work/result"
  return $rc
}

# Whether the files match the call's result: its change after a success, the
# state before it after a failure (both as the driver's check leaves them).
result_reason() {
  local state=$1 rc=$2 before=$3 after=$4
  if [ "$rc" = 0 ] && [ "$state" != "$(cat "$after")" ]; then
    if [ "$state" = "$(cat "$before")" ]; then
      echo "the call succeeded and the files lack its change"
    else
      echo "the call succeeded and the files hold another state than its change"
    fi
  elif [ "$rc" != 0 ] && [ "$state" != "$(cat "$before")" ]; then
    echo "the call failed and the files hold another state than before it"
  fi
}

if [ "$disk_full" = 1 ]; then
  folders=(/tmp /etc /usr/valt/etc /usr/valt/etc/private)
  frees=(0 4 8 12 16 20 24 28 32)
  [ "$sample" = 0 ] || frees=(0 16 32)
  total=0
  if running disk-full || running disk-full-result; then
    total=$((${#writers[@]} * ${#folders[@]} * ${#frees[@]}))
  fi
  running disk-full && running disk-full-result && total=$((total * 2))
  ! running disk-full-stale || total=$((total + ${#writers[@]} * ${#changes[@]} * ${#frees[@]}))
  echo "account_crash_sweep.sh: $total disk-full cases over ${#writers[@]} writers"
  for writer in "${writers[@]}"; do
    in_device "$driver run $writer && $driver check" >"$work/after.$writer" 2>/dev/null
    if running disk-full || running disk-full-result; then
      for folder in "${folders[@]}"; do
        for free in "${frees[@]}"; do
          set +e
          state=$(full_case "$folder" "$free" "$writer" "" "")
          rc=$?
          set -e
          label="$writer, $free KiB free"
          reason=$(reason_of $rc)
          if running disk-full; then
            held=$reason
            if [ -z "$held" ] && [ "$state" != "$(cat "$work/before")" ] &&
              [ "$state" != "$(cat "$work/after.$writer")" ]; then
              held="the files hold neither the state before nor after the call"
            fi
            record disk-full "$label" "${held:+$folder: $held}"
          fi
          if running disk-full-result; then
            [ -n "$reason" ] ||
              reason=$(result_reason "$state" "$(cat "$work/result")" "$work/before" "$work/after.$writer")
            record disk-full-result "$label" "${reason:+$folder: $reason (result)}"
          fi
        done
        echo "[$done_cases/$total, $failed failed so far] $writer: $folder full"
      done
    fi
    if running disk-full-stale; then
      for change in "${changes[@]}"; do
        prepared="$driver warm && $driver outside $change"
        # The states a failure and a success leave (their own judgement is
        # the outside scenario's).
        in_device "$prepared && $driver check" >"$work/stale.before.$change" 2>/dev/null || true
        in_device "$prepared && $driver run $writer; $driver check" >"$work/stale.after.$change" 2>/dev/null || true
        for free in "${frees[@]}"; do
          set +e
          state=$(full_case /tmp "$free" "$writer" "$prepared &&" "{ \$drv kept $change || exit 1; } &&")
          rc=$?
          set -e
          reason=$(reason_of $rc)
          [ -n "$reason" ] || reason=$(result_reason "$state" "$(cat "$work/result")" \
            "$work/stale.before.$change" "$work/stale.after.$change")
          record disk-full-stale "$writer after $change changed outside, $free KiB free" "${reason:+/tmp (stale caches): $reason}"
        done
        echo "[$done_cases/$total, $failed failed so far] $writer: /tmp full, caches stale ($change)"
      done
    fi
  done
  summarize
fi

# ---- The kill sweep ---------------------------------------------------------------

# The kill points of each writer: kind and count from a clean, traced run.
declare -A count
declare -A span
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
    count[$writer.$kind]=${n:-0}
  done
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
# The command line that kills the writer at the Nth call of the kind.
kill_at() {
  echo "$strace -qq -o /dev/null -e trace=$1 -e inject=$1:signal=KILL:when=$2 $driver run $3 >/dev/null 2>&1"
}
# The rename-reuse scenario's writers: writer, kind of account, old name, new name.
reuses=("rename user bob robert" "group-rename group staff crew")
reused() {
  local reuse
  for reuse in "${reuses[@]}"; do
    [ "${reuse%% *}" != "$1" ] || { echo "$reuse"; return 0; }
  done
  return 1
}

total=0
for writer in "${writers[@]}"; do
  kill_points=0
  rename_points=0
  for kind in "${kinds[@]}"; do
    n=$(points "$kind" "${count[$writer.$kind]}" | grep -c . || true)
    kill_points=$((kill_points + n))
    case " ${renames[*]} " in *" $kind "*) rename_points=$((rename_points + n)) ;; esac
  done
  ! running kill || total=$((total + kill_points + random))
  ! running kill-low-level || total=$((total + kill_points))
  ! running outside || total=$((total + (rename_points + 1) * ${#changes[@]}))
  ! running rename-reuse || ! reused "$writer" >/dev/null || total=$((total + kill_points + 1))
done

# One case: $1 runs (the killed writer, and what follows it), then the next
# calls judge the device; the files must hold the state of $2 or $3. Prints
# nothing when it passed, else the reason.
judge() {
  local line=$1 before=$2 after=$3 state rc
  set +e
  state=$(in_device "$line; $driver check" 2>"$work/err")
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    reason_of $rc
  elif [ "$state" != "$(cat "$before")" ] && [ "$state" != "$(cat "$after")" ]; then
    local first
    first=$(diff <(printf '%s\n' "$state") "$after" | sed -n '2p' || true)
    echo "the files hold neither the state before nor after the call (first difference: ${first% *}...)"
  fi
  return 0
}

# One outside case: $1 runs first (its status passed over), then the change
# made outside the SDK, then the writer; the change must stay through the
# writer and the next calls.
judge_outside() {
  local prior=$1 change=$2 writer=$3 rc
  set +e
  in_device "$prior;
    $driver outside $change || { echo 'FAIL: the outside change cannot be made' >&2; exit 1; }
    $driver run $writer >/dev/null 2>&1; $driver kept $change || exit 1
    $driver check >/dev/null || exit 1
    $driver kept $change 2>/dev/null || { echo 'FAIL: the next change erases the outside change' >&2; exit 1; }" \
    2>"$work/err" >/dev/null
  rc=$?
  set -e
  reason_of $rc
}

# One rename-reuse case: the killed rename in $1, then the renamed account
# deleted through the low-level path and an account of the old name added.
# Status 3 when the files did not hold the rename.
judge_reuse() {
  local line=$1 account=$2 old=$3 new=$4 rc
  set +e
  in_device "$line; $driver low-delete $account $new; deleted=\$?
    [ \$deleted = 3 ] && exit 3; [ \$deleted = 0 ] || exit 1
    $driver create $account $old || { echo 'FAIL: the account of the old name cannot be added' >&2; exit 1; }
    $driver fresh $account $old" 2>"$work/err" >/dev/null
  rc=$?
  set -e
  [ $rc = 3 ] && { echo "-"; return 0; }
  reason_of $rc
}

# The states the low-level delete of "fred" leaves after the scene and after
# each writer.
low_delete="$driver low-delete user fred; deleted=\$?
  [ \$deleted = 3 ] && echo 'FAIL: the low-level delete finds no user fred' >&2; [ \$deleted = 0 ] || exit 1"
if running kill-low-level; then
  in_device "$low_delete; $driver check" >"$work/before.low" 2>/dev/null || {
    echo "account_crash_sweep.sh: the low-level delete of the scene does not pass the judgement" >&2
    exit 1
  }
fi

echo "account_crash_sweep.sh: $total cases over ${#writers[@]} writers"
for writer in "${writers[@]}"; do
  unjudged=0
  if running kill-low-level; then
    in_device "$driver run $writer && $low_delete; $driver check" >"$work/after.low.$writer" 2>/dev/null
  fi
  if ! running kill && ! running kill-low-level && ! { running rename-reuse && reused "$writer" >/dev/null; }; then
    kinds_killed=()
  else
    kinds_killed=("${kinds[@]}")
  fi
  for kind in "${kinds_killed[@]}"; do
    n=${count[$writer.$kind]}
    [ "$n" -gt 0 ] || continue
    for point in $(points "$kind" "$n"); do
      killed=$(kill_at "$kind" "$point" "$writer")
      if running kill; then
        record kill "$writer $kind #$point" "$(judge "$killed" "$work/before" "$work/after.$writer")"
      fi
      if running kill-low-level; then
        reason=$(judge "$killed; $low_delete" "$work/before.low" "$work/after.low.$writer")
        record kill-low-level "$writer $kind #$point, then the low-level delete" \
          "${reason:+the low-level delete after a kill: $reason}"
      fi
      if running rename-reuse && reuse=$(reused "$writer"); then
        read -r _ account old new <<<"$reuse"
        reason=$(judge_reuse "$killed" "$account" "$old" "$new")
        if [ "$reason" = - ]; then
          unjudged=$((unjudged + 1))
          reason=""
        fi
        record rename-reuse "$writer $kind #$point, then $new deleted and $old added" "$reason"
      fi
    done
    echo "[$done_cases/$total, $failed failed so far] $writer: killed at each of $(points "$kind" "$n" | wc -l) $kind calls (of $n)"
  done
  if running kill; then
    for ((i = 1; i <= random; ++i)); do
      ms=$(((RANDOM * 32768 + RANDOM) % span[$writer]))
      delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
      reason=$(judge "$driver run $writer >/dev/null 2>&1 & pid=\$!; sleep $delay; kill -KILL \$pid 2>/dev/null; wait \$pid" \
        "$work/before" "$work/after.$writer")
      record kill "$writer after ${delay}s" "$reason"
    done
    echo "[$done_cases/$total, $failed failed so far] $writer: killed at $random random times"
  fi
  if running rename-reuse && reuse=$(reused "$writer"); then
    read -r _ account old new <<<"$reuse"
    record rename-reuse "$writer not killed, then $new deleted and $old added" \
      "$(judge_reuse "$driver run $writer >/dev/null 2>&1" "$account" "$old" "$new" | grep -vx -- - || true)"
    echo "[$done_cases/$total, $failed failed so far] $writer: $new deleted and $old added after each kill ($unjudged before the files held the rename, not judged)"
  fi
  if running outside; then
    for change in "${changes[@]}"; do
      record outside "$writer after the caches were current and $change changed outside" \
        "$(judge_outside "$driver warm" "$change" "$writer")"
      for kind in "${renames[@]}"; do
        for point in $(points "$kind" "${count[$writer.$kind]}"); do
          record outside "$writer $kind #$point, then $change changed outside, then $writer" \
            "$(judge_outside "$(kill_at "$kind" "$point" "$writer")" "$change" "$writer")"
        done
      done
    done
    echo "[$done_cases/$total, $failed failed so far] $writer: after an outside change of each of ${changes[*]}"
  fi
done

summarize
