#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# demo need. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build clang libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the SDK's and the programs' dependencies
  libicu-dev icu-devtools libdb5.3-dev libcrypt-dev nettle-dev libjpeg-dev libsqlite3-dev sqlite3
  # the device simulator
  libfuse3-dev fuse3 libseccomp-dev iproute2 ethtool mtd-utils util-linux kmod
  # benchmark peers and end-to-end peers
  libssl-dev coreutils lighttpd curl strace passwd samba rsync
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
