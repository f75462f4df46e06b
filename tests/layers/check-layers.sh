#!/usr/bin/env bash
# Checks the layering of the source tree from its #include lines: a folder
# includes only folders below it, so no include points up and no two folders
# include each other. Usage: check-layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check-layers.sh SRC_DIR}

# From the bottom up.
layers=(support core objfmt loader pattern driver)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
declare -A uses=()
while IFS= read -r file; do
  dir=${file#"$src"/}
  dir=${dir%%/*}
  own=$(rank "$dir")
  if [ "$own" -lt 0 ]; then
    echo "$file: folder '$dir' is not a layer"
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    to=${target%%/*}
    [ "$to" = "$dir" ] && continue
    uses["$dir>$to"]=1
    their=$(rank "$to")
    if [ "$their" -lt 0 ]; then
      echo "$file:$line: includes '$target' from a folder that is not a layer"
      status=1
    elif [ "$their" -gt "$own" ]; then
      echo "$file:$line: includes '$target': $dir may include only folders below it"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find "$src" -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sort)

for pair in "${!uses[@]}"; do
  a=${pair%>*} b=${pair#*>}
  if [ -n "${uses["$b>$a"]:-}" ] && [[ "$a" < "$b" ]]; then
    echo "folders $a and $b include each other"
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "layers: ${layers[*]}: no include points up"
exit "$status"
