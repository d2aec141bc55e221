#!/usr/bin/env bash
# The main job on a simulated Valtbox: a firmware package replaces the kernel
# and the ramdisk in the flash, with its progress shown as the web interface
# would read it; then the SDK's demo on a device of its own.
# Needs root (devsim uses namespaces, mounts and FUSE).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target devsim updater sdk_demo valt_converters >/dev/null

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

echo "== updater -g (group update); the records it wrote to /tmp/update.progress:"
progress="$work/device/root/tmp/update.progress"
status=0
# strace only watches: it shows every record, also those a reader would miss.
"$devsim" run --dir "$work/device" -- /usr/bin/strace -f -qq -y -e trace=write -e signal=none \
  -o /tmp/.progress-trace /volume1/upd@te/updater -g || status=$?
sed -n 's/.*write([0-9]*<\/tmp\/update\.progress>, "\([^:]*:[^:]*\):.*/\1/p' \
  "$work/device/root/tmp/.progress-trace" | tr '\n' ' ' | fold -w 76 -s | sed 's/^/   /'
echo
echo "   last record: \"$(cat "$progress")\""
echo "   exit status: $status"
echo "== /var/log/valtupdate.log"
sed 's/^/   /' "$work/device/root/var/log/valtupdate.log"
echo "== The volume afterwards"
ls "$work/device/root/volume1" | sed 's/^/   /'
echo "== Flash requests of the run (devsim's journal), first and last"
head -n 5 "$work/device/journal.log" | sed 's/^/   /'
echo "   ..."
tail -n 5 "$work/device/journal.log" | sed 's/^/   /'

echo
echo "== The SDK's core units on a fresh device"
"$devsim" make-device "$work/sdk-device"
mkdir -p "$work/sdk-device/root/usr/valt/share/icu"
cp -r "$build/sdk/unicode/converters/icu/." "$work/sdk-device/root/usr/valt/share/icu/"
"$devsim" run --dir "$work/sdk-device" -- "$build/sdk/demo/sdk_demo"
exit "$status"
