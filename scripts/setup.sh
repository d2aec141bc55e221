#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# demo need. Safe to run again: apt-get skips what is already there.
# With --armhf also the cross build for 32-bit ARM (the armhf presets): the
# cross compiler, qemu-user and the armhf libraries through multiarch, whose
# versions must be the host's (host packages are upgraded to match, and the
# script names them first). apt's own output is shown only when it fails.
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
  # the device's media database server and its clients, the device account's shell, su's PAM modules
  postgresql-15 postgresql-client-15 csh libpam-modules
  # the install check (pkg-config reads the installed tree's zuduzaruri.pc)
  pkg-config
)

# The armhf build's libraries, beside the host's. Berkeley DB's development
# package installs for one architecture only: the armhf build takes the
# runtime library and the host's db_185.h, which is the same text.
armhf_packages=(
  crossbuild-essential-armhf qemu-user
  libicu-dev:armhf libdb5.3:armhf libcrypt-dev:armhf nettle-dev:armhf libjpeg-dev:armhf
  libsqlite3-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libfuse3-dev:armhf
)

usage="usage: scripts/setup.sh [--armhf]"
armhf=no
for arg in "$@"; do
  case $arg in
    --armhf) armhf=yes ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) printf 'setup.sh: unknown option "%s"\n%s\n' "$arg" "$usage" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi

if [ "$armhf" = yes ]; then
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  packages+=("${armhf_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # apt's progress goes to a log, shown only when a step fails.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "setup.sh: failed: $*" >&2; exit 1; }
  }
  echo "setup.sh: installing ${#missing[@]} packages: ${missing[*]}"
  quietly apt-get update
  # Never by removing a package: one that cannot be installed for two
  # architectures at once fails here instead of replacing the host's.
  install=(apt-get install -y --no-install-recommends --no-remove "${missing[@]}")
  # A library installed for two architectures must be the same version in
  # both, so the armhf libraries can bring newer versions of this machine's
  # own packages (the C library, perl, OpenSSL, ...): said before it is done.
  upgrades=$("${install[@]}" -s 2>/dev/null | sed -n 's/^Inst \([^ :]*\) \[.*/\1/p' | tr '\n' ' ')
  if [ -n "$upgrades" ]; then
    echo "setup.sh: upgrading this machine's packages to the versions the new ones need: $upgrades"
  fi
  quietly "${install[@]}"
  echo "setup.sh: done"
fi
