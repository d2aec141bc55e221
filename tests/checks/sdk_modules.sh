#!/usr/bin/env bash
# Fails when the SDK's modules do not form layers. A module is a folder of
# sdk/ whose CMakeLists.txt makes it with valt_sdk_module(NAME SOURCES ...
# USES ...); USES names the modules below it that it may use, and a module may
# use what its USES reach, directly or through the USES of those. The rules:
# (a) no file of a module's folder (tests included) includes another module's
#     private header: a header whose name ends in "_internal.h". The others
#     (a store's "_store.h", the database layer's "bdb_text.h", ...) are what a
#     module offers the modules above it;
# (b) the module's own code (its SOURCES and the headers of its folder they
#     reach) includes headers of another module only when it declares it in
#     USES; tests link what they name and are not the module's code;
# (c) the modules' uses form no cycle.
# The public C headers (sdk/include/valt/) and sdk/internal/ belong to no
# module: every module may include them.
# With OBJECT_DIR, the build's folder of the modules' objects (a module's are
# those of its CMakeFiles/...sdk_NAME.dir folder), the objects show the uses
# the includes cannot (a call through the public C API includes no header of
# the module it calls):
# (d) no module's objects call a function or name data that another module's
#     objects define unless the caller's USES reach that module;
# and (c) takes these uses with the declared ones.
set -euo pipefail

if [ "$#" -ne 1 ] && [ "$#" -ne 2 ]; then
  echo "usage: sdk_modules.sh SOURCE_DIR [OBJECT_DIR]" >&2
  exit 2
fi
objects=""
if [ "$#" -eq 2 ]; then
  objects=$(cd "$2" && pwd)
fi
root=$(cd "$1" && pwd)
sdk=$root/sdk
if [ ! -d "$sdk" ]; then
  echo "sdk_modules: $sdk: no such folder" >&2
  exit 2
fi

# "FOLDER NAME USES..." and "FOLDER NAME : SOURCES..." for every module, from
# the valt_sdk_module() calls (a call may span lines; '#' starts a comment).
modules=$(for list in "$sdk"/*/CMakeLists.txt; do
  folder=$(basename "$(dirname "$list")")
  sed 's/#.*//' "$list" | tr '\n' ' ' | awk -v folder="$folder" '{
    text = $0
    while ((at = index(text, "valt_sdk_module(")) > 0) {
      text = substr(text, at + length("valt_sdk_module("))
      call = substr(text, 1, index(text, ")") - 1)
      n = split(call, words, /[ \t]+/)
      name = ""; part = ""; uses = ""; sources = ""
      for (i = 1; i <= n; i++) {
        if (words[i] == "") continue
        if (name == "") { name = words[i]; continue }
        if (words[i] ~ /^(SOURCES|USES|LIBS)$/) { part = words[i]; continue }
        if (part == "USES") uses = uses " " words[i]
        if (part == "SOURCES") sources = sources " " words[i]
      }
      print "uses " folder " " name uses
      print "sources " folder " " name sources
    }
  }'
done)

# The module folders' C and C++ files, and every #include "..." line of them.
files=$(printf '%s\n' "$modules" | awk '$1 == "uses" { print $2 }' | while read -r folder; do
  find "$sdk/$folder" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.h' \) -print
done)
lines=""
if [ -n "$files" ]; then
  lines=$(printf '%s\n' "$files" | tr '\n' '\0' |
          xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)
fi

# normalize(PATH, BASE): "/a/b/../c/./d" as "/a/c/d", PATH taken from BASE
# when it is not absolute.
. "$(dirname "${BASH_SOURCE[0]}")/normalize.sh"

set +e
printf '%s\n' "$lines" | awk -v sdk="$sdk" -v root="$root" "$normalize"'
  function folder_of(path,    rest) {
    if (index(path, sdk "/") != 1) return ""
    rest = substr(path, length(sdk) + 2)
    if (index(rest, "/") == 0) return ""
    return substr(rest, 1, index(rest, "/") - 1)
  }
  function exists(path,    line, found) {
    if (path in known) return known[path]
    found = (getline line < path) >= 0
    close(path)
    known[path] = found
    return found
  }
  {
    # FILE:LINE:#include "NAME"
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    name = substr(rest, length(line) + 2)
    sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    # As the compiler looks: beside the file, then sdk/, then the root.
    target = normalize(name, dir)
    if (!exists(target)) target = normalize(name, sdk)
    if (!exists(target)) target = normalize(name, root)
    if (!exists(target)) next
    n_inc++
    inc_file[n_inc] = file; inc_line[n_inc] = line; inc_target[n_inc] = target
    next
  }
  END {
    # Module folders, their names, USES and sources.
    while ((getline entry < modules_file) > 0) {
      n = split(entry, w, " ")
      if (w[1] == "uses") {
        is_module[w[2]] = 1
        module_name[w[2]] = w[3]
        folder_named[w[3]] = w[2]
        for (i = 4; i <= n; i++) uses[w[3], w[i]] = 1
      } else {
        for (i = 4; i <= n; i++) code[normalize(w[i], sdk "/" w[2])] = 1
      }
    }
    # The module code: its sources, and the headers of its folder they reach.
    do {
      grown = 0
      for (k = 1; k <= n_inc; k++) {
        if (!(inc_file[k] in code) || inc_target[k] in code) continue
        if (folder_of(inc_target[k]) != folder_of(inc_file[k])) continue
        code[inc_target[k]] = 1
        grown = 1
      }
    } while (grown)
    status = 0
    for (k = 1; k <= n_inc; k++) {
      from = folder_of(inc_file[k]); to = folder_of(inc_target[k])
      if (!(to in is_module) || to == from) continue
      where = substr(inc_file[k], length(sdk) + 2) ":" inc_line[k]
      header = substr(inc_target[k], length(sdk) + 2)
      if (header ~ /_internal\.h$/) {
        print "sdk_modules: " where ": includes " header ", a private header of " module_name[to]
        status = 1
      } else if (inc_file[k] in code && !((module_name[from], module_name[to]) in uses)) {
        print "sdk_modules: " where ": includes " header ", but " module_name[from] \
              " does not declare USES " module_name[to]
        status = 1
      }
    }
    # Every USES names a module.
    for (key in uses) {
      split(key, pair, SUBSEP)
      if (!(pair[2] in folder_named)) {
        print "sdk_modules: " pair[1] " declares USES " pair[2] ", which is no module"
        status = 1
      }
    }
    exit status
  }' modules_file=<(printf '%s\n' "$modules") - | sort
status=${PIPESTATUS[1]}

# (d): "def NAME SYMBOL TYPE" for every global symbol a module's objects
# define (weak and unique ones aside: an inline function or variable is
# defined wherever it is used) and "undef NAME SYMBOL" for every one they use
# and do not define themselves.
symbols=""
if [ -n "$objects" ]; then
  symbols=$(printf '%s\n' "$modules" | awk '$1 == "uses" { print $3 }' | while read -r name; do
    # Only the objects of the module's SOURCES: an incremental build keeps the
    # objects of files that have since moved to another module.
    files=$(find "$objects" -path "*/CMakeFiles/*sdk_$name.dir/*" -name '*.o' |
      awk -v name="$name" -v list="$(printf '%s\n' "$modules" |
          awk -v name="$name" '$1 == "sources" && $3 == name { $1 = $2 = $3 = ""; print }')" '
        BEGIN { n = split(list, names, /[ \t]+/); for (i = 1; i <= n; i++) if (names[i] != "") own["/" names[i] ".o"] = 1 }
        { for (o in own) if (substr($0, length($0) - length(o) + 1) == o) { print; next } }' | sort)
    if [ -z "$files" ]; then
      echo "sdk_modules: no objects of $name under $objects" >&2
      echo "missing $name"
      continue
    fi
    # shellcheck disable=SC2086
    nm -g $files | awk -v name="$name" '
      NF == 3 && $2 ~ /^[TDBRCGSi]$/ { print "def", name, $3, $2 }
      NF == 3 { defined[$3] = 1; next }
      NF == 2 && $1 == "U" { used[$2] = 1 }
      END { for (s in used) if (!(s in defined)) print "undef", name, s }' | sort
  done)
fi

# (d) and (c): the uses the objects show against the USES, then the cycles of
# both, each reported once from its first module in name order.
set +e
printf '%s\n' "$symbols" | awk '
  # reach[a, b]: a path of steps leads from module a to module b.
  function close_over(step, reach,    k, a, b, c) {
    for (k in step) reach[k] = 1
    for (b = 1; b <= n_names; b++) for (a = 1; a <= n_names; a++) {
      if (!((names[a], names[b]) in reach)) continue
      for (c = 1; c <= n_names; c++)
        if ((names[b], names[c]) in reach) reach[names[a], names[c]] = 1
    }
  }
  NR == FNR {
    if ($1 == "uses") {
      names[++n_names] = $3
      for (i = 4; i <= NF; i++) { declared[$3, $i] = 1; edge[$3, $i] = 1 }
    }
    next
  }
  $1 == "missing" { status = 2 }
  $1 == "def" { owner[$3] = $2; is_data[$3] = $4 !~ /^[Ti]$/ }
  $1 == "undef" { n_undef++; user[n_undef] = $2; symbol[n_undef] = $3 }
  END {
    for (i = 2; i <= n_names; i++) {
      for (j = i; j > 1 && names[j - 1] > names[j]; j--) {
        t = names[j]; names[j] = names[j - 1]; names[j - 1] = t
      }
    }
    close_over(declared, may_use)
    for (k = 1; k <= n_undef; k++) {
      from = user[k]; to = owner[symbol[k]]
      if (to == "" || to == from) continue
      edge[from, to] = 1
      if ((from, to) in may_use || (from, to) in told) continue
      told[from, to] = 1
      what = is_data[symbol[k]] ? " names data " : " calls "
      print "sdk_modules: " from what symbol[k] " of " to ", but the USES of " from \
            " do not reach " to
      if (status == 0) status = 1
    }
    close_over(edge, reach)
    # Every cycle through start, depth-first over the modules after it in
    # name order that lead back to it.
    for (i = 1; i <= n_names; i++) {
      start = names[i]
      if (!((start, start) in reach)) continue
      depth = 1; path[1] = start; next_at[1] = 1
      delete on_path; on_path[start] = 1
      while (depth > 0) {
        node = path[depth]
        if (next_at[depth] > n_names) { delete on_path[node]; depth--; continue }
        kid = names[next_at[depth]++]
        if (!((node, kid) in edge)) continue
        if (kid == start) {
          text = start
          for (d = 2; d <= depth; d++) text = text " -> " path[d]
          print "sdk_modules: cycle: " text " -> " start
          if (status == 0) status = 1
          continue
        }
        if (kid < start || (kid in on_path) || !((kid, start) in reach)) continue
        depth++; path[depth] = kid; next_at[depth] = 1; on_path[kid] = 1
      }
    }
    exit status
  }' <(printf '%s\n' "$modules") - | c++filt | sort
graph_status=${PIPESTATUS[1]}
if [ "$graph_status" -gt "$status" ]; then
  status=$graph_status
fi
exit "$status"
