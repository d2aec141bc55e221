#!/usr/bin/env bash
# The main job on a simulated Valtbox: the device's normal firmware update (the
# partitions backed up, the kernel and the ramdisk written and verified, the
# configuration migrated), with its progress as the web interface reads it;
# then the SDK's demo on a device of its own.
# Needs root (devsim uses namespaces, mounts and FUSE).
set -euo pipefail
case "$#:${1:-}" in
  0:) ;;
  1:-h | 1:--help) echo "usage: scripts/demo.sh"; exit 0 ;;
  *) printf 'demo.sh: takes no arguments\nusage: scripts/demo.sh\n' >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
echo "== Building devsim, the updater and the SDK's demo in build/default (on a fresh clone about a minute)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target devsim updater sdk_demo >/dev/null

build=build/default
devsim=$build/devsim/devsim
work=$(mktemp -d /var/tmp/valt-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== A simulated Valtbox (full board, FIS NOR flash) in $work/device"
"$devsim" make-device "$work/device"
echo "   installed firmware: $(tr '\n' ' ' < "$work/device/root/etc.defaults/VERSION")"

echo "== A firmware package in /volume1/upd@te: a new kernel and ramdisk"
# The package is for this device's model, one build newer than its firmware.
unique=$(sed -n 's/^unique="\(.*\)"$/\1/p' "$work/device/root/etc.defaults/valtinfo.conf")
cat > "$work/package.txt" <<DESC
majorversion 2
minorversion 0
buildphase 3
buildnumber 601
unique $unique
file zImage 700000 pattern
file rd.bin 600000 pattern
file hda1.tgz 4096 pattern
DESC
"$devsim" make-package --description "$work/package.txt" "$work/device/root/volume1/upd@te"
cp "$build/updater/updater" "$work/device/root/volume1/upd@te/updater"
# An entry of the old firmware that the configuration migration removes.
printf '0 3 * * * root vacuumdb -a -z\n1 2 * * * root /usr/bin/keep\n' \
  > "$work/device/root/etc/crontab"

echo "== updater: backup, write, verify, migrations; /tmp/update.progress as the web interface reads it"
progress="$work/device/root/tmp/update.progress"
status=0
"$devsim" run --dir "$work/device" -- /volume1/upd@te/updater >"$work/updater.out" 2>&1 &
pid=$!
# The web interface polls the file; so does this, every 10 ms, showing each
# record it finds (phase letter and number; the updater writes a record over
# the start of the file without truncating it).
last=""
records=""
while kill -0 "$pid" 2>/dev/null; do
  now=$(cut -d: -f1,2 "$progress" 2>/dev/null || true)
  if [ -n "$now" ] && [ "$now" != "$last" ]; then
    records="$records $now"
    last=$now
  fi
  sleep 0.01
done
wait "$pid" || status=$?
echo "$records" | fold -w 76 -s | sed 's/^ */   /'
echo "   last record: \"$(cat "$progress")\""
echo "   exit status: $status"
echo "== /var/log/valtupdate.log"
sed 's/^/   /' "$work/device/root/var/log/valtupdate.log"
echo "== /etc/crontab afterwards"
sed 's/^/   /' "$work/device/root/etc/crontab"
echo "== The volume afterwards"
ls "$work/device/root/volume1" | sed 's/^/   /'
echo "== Flash requests of the run (devsim's journal), first and last"
head -n 5 "$work/device/journal.log" | sed 's/^/   /'
echo "   ..."
tail -n 5 "$work/device/journal.log" | sed 's/^/   /'

echo
echo "== The SDK's core units on a fresh device (it holds the device image's code-page converters)"
"$devsim" run -- "$build/sdk/demo/sdk_demo"
exit "$status"
