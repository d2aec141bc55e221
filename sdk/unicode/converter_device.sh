#!/bin/sh
# Makes a simulated device whose ICU data folder holds this build's
# converters, where the device's firmware installs them.
#   converter_device.sh DEVSIM CONVERTER_FOLDER DEVICE_DIR
set -eu
rm -rf "$3"
"$1" make-device "$3" >/dev/null
mkdir -p "$3/root/usr/valt/share/icu"
cp -R "$2/." "$3/root/usr/valt/share/icu/"
