#!/usr/bin/env bash
# Installs a build as the device's tree: each component into its own scratch
# DESTDIR with prefix /usr, listed; then the device image and the development
# files together, against which a small C program is built with pkg-config
# (the shared library, then the archive) and run.
# usage: install_tree.sh BUILD_DIR PROGRAM.c CC [EMULATOR...]
set -euo pipefail
build=$1
program=$2
cc=$3
shift 3

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
for component in device dev stand_ins; do
  DESTDIR=$dest/$component cmake --install "$build" --prefix /usr --component "$component" >/dev/null
  echo "$component:"
  (cd "$dest/$component" && find . \( -type f -o -type l \) | sed 's/^[.]//' | sort)
done

root=$dest/root
for component in device dev; do
  DESTDIR=$root cmake --install "$build" --prefix /usr --component "$component" >/dev/null
done
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig
read -r -a shared <<<"$(pkg-config --cflags --libs zuduzaruri)"
read -r -a static <<<"$(pkg-config --cflags --static --libs zuduzaruri)"
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$program" "${shared[@]}" -o "$dest/shared"
# The archive by its file name, so that the shared library beside it is not taken.
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$program" "${static[@]/#-lzuduzaruri/-l:libzuduzaruri.a}" \
  -o "$dest/static"
needed=$(readelf --dynamic "$dest/static")
if grep -q 'libzuduzaruri' <<<"$needed"; then
  echo "install_tree: the static program needs the shared library" >&2
  exit 1
fi
echo "shared: $(LD_LIBRARY_PATH=$root/usr/lib "$@" "$dest/shared")"
echo "static: $("$@" "$dest/static")"
