#!/usr/bin/env bash
# Fails when a file outside sdk/ includes a header of sdk/internal/, the SDK's
# private helpers, by any spelling. Two views of the tree:
# - every #include line of the C and C++ files outside sdk/, resolved as the
#   compiler would: a quoted name beside the including file first, then from
#   the include folders the project hands out (its root, sdk/include/, and
#   sdk/ for the SDK's own programs);
# - with a Ninja build folder, the headers the compiler actually read for each
#   object made from a source outside sdk/, however it reached them (through
#   another header, or an include folder the first view does not know).
set -euo pipefail

if [ "$#" -ne 1 ] && [ "$#" -ne 3 ]; then
  echo "usage: sdk_internal.sh SOURCE_DIR [NINJA BUILD_DIR]" >&2
  exit 2
fi
root=$(cd "$1" && pwd)
if [ ! -d "$root/sdk/internal" ]; then
  echo "sdk_internal: $root/sdk/internal: no such folder" >&2
  exit 2
fi

# normalize(PATH, BASE): "/a/b/../c/./d" as "/a/c/d", PATH taken from BASE
# when it is not absolute.
. "$(dirname "${BASH_SOURCE[0]}")/normalize.sh"

# The tree's files (for "does this candidate exist"), without version control
# and build folders.
files=$(find "$root" \( -name .git -o -path "$root/build" -o -name CMakeFiles \) -prune -o \
          -type f -print)
# The C and C++ files outside sdk/.
sources=$(printf '%s\n' "$files" | awk -v sdk="$root/sdk/" '
             index($0, sdk) != 1 && /\.(c|cc|cpp|cxx|h|hh|hpp|inc)$/')

status=0
if [ -n "$sources" ]; then
  lines=$(printf '%s\n' "$sources" | tr '\n' '\0' |
          xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' || true)
  found=$(awk -v root="$root" "$normalize"'
    FNR == NR { exists[$0] = 1; next }
    {
      # FILE:LINE:#include "NAME" or <NAME>
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      text = substr(rest, length(line) + 2)
      quoted = text ~ /include[[:space:]]*"/
      name = text; sub(/^[^<"]*[<"]/, "", name); sub(/[>"].*$/, "", name)
      dir = file; sub(/\/[^\/]*$/, "", dir)
      n = 0
      if (quoted) candidates[++n] = normalize(name, dir)
      candidates[++n] = normalize(name, root)
      candidates[++n] = normalize(name, root "/sdk/include")
      candidates[++n] = normalize(name, root "/sdk")
      for (i = 1; i <= n; i++) {
        if (!(candidates[i] in exists)) continue
        if (index(candidates[i], root "/sdk/internal/") == 1) {
          print substr(file, length(root) + 2) ":" line ": includes " \
                substr(candidates[i], length(root) + 2)
        }
        break
      }
    }' <(printf '%s\n' "$files") <(printf '%s\n' "$lines"))
  if [ -n "$found" ]; then
    printf '%s\n' "$found" | sed 's/^/sdk_internal: /'
    status=1
  fi
fi

if [ "$#" -eq 3 ]; then
  ninja=$2
  build=$(cd "$3" && pwd)
  # "OBJECT: #deps N, deps mtime T (VALID)", then the source and the headers
  # it read, one a line and indented. An entry older than its object is
  # skipped: the object is rebuilt before it counts again.
  found=$("$ninja" -C "$build" -t deps | awk -v root="$root" -v build="$build" "$normalize"'
    /^[^ \t]/ { valid = ($0 ~ /\(VALID\)$/); first = 1; next }
    /^[ \t]+[^ \t]/ {
      if (!valid) next
      path = $0; sub(/^[ \t]+/, "", path)
      path = normalize(path, build)
      if (first) {
        first = 0
        ours = index(path, root "/") == 1 && index(path, root "/sdk/") != 1
        source = substr(path, length(root) + 2)
        next
      }
      if (ours && index(path, root "/sdk/internal/") == 1) {
        print source ": reads " substr(path, length(root) + 2)
      }
    }' | sort -u)
  if [ -n "$found" ]; then
    printf '%s\n' "$found" | sed 's/^/sdk_internal: /'
    status=1
  fi
fi
exit "$status"
