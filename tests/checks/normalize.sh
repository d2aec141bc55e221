# Sourced by the tree checks: $normalize is an awk function that turns
# "/a/b/../c/./d" into "/a/c/d"; paths that are not absolute are taken from
# BASE.
# shellcheck disable=SC2034
normalize='
  function normalize(path, base,    n, parts, kept, k, i, out) {
    if (substr(path, 1, 1) != "/") path = base "/" path
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      kept[++k] = parts[i]
    }
    out = ""
    for (i = 1; i <= k; i++) out = out "/" kept[i]
    return out
  }'
