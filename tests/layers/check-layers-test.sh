#!/usr/bin/env bash
# The layer check itself: it passes a tree whose includes all point down and
# fails one upward include, a circle and a folder that is not a layer.
set -euo pipefail
check=$(dirname "$0")/check-layers.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarsel-layers-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

tree() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/support" "$tmp/src/loader" "$tmp/src/pattern"
  echo '#include <cstdint>' >"$tmp/src/support/a.h"
  printf '#include "support/a.h"\n' >"$tmp/src/loader/b.h"
  printf '#include "loader/b.h"\n#include "support/a.h"\n' >"$tmp/src/pattern/c.cpp"
}

expect() {  # expect STATUS TEXT: the check's exit status and a line of its output
  local out status=0
  out=$(bash "$check" "$tmp/src" 2>&1) || status=$?
  if [ "$status" -ne "$1" ] || ! grep -qF -- "$2" <<<"$out"; then
    echo "expected status $1 and '$2', got $status:"
    echo "$out"
    exit 1
  fi
}

tree
expect 0 "no include points up"

tree
printf '  #  include "pattern/c.h"  // up\n' >>"$tmp/src/loader/b.h"
expect 1 "loader/b.h:2: includes 'pattern/c.h': loader may include only folders below it"
expect 1 "folders loader and pattern include each other"

tree
mkdir "$tmp/src/misc" && echo '#include "support/a.h"' >"$tmp/src/misc/d.cpp"
expect 1 "folder 'misc' is not a layer"
echo "check-layers: 3 trees checked as expected"
