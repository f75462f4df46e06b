#!/usr/bin/env bash
# Counts the instructions that tarsel's main thread carries out on each input
# of the benchmark, under valgrind's callgrind, and prints a Markdown table.
#
#   bench/count-instructions.sh [--before TARSEL] [--dir DIR]
#
# Wall and CPU times on a shared machine move by a quarter between two runs of
# the same binary; the count does not move at all, so a change of a percent
# in the work a run does shows at once. It is not a time: a cache miss counts
# as one instruction. The thread that writes the pattern file behind the run
# is left out: it only hands the lines to the system.
#
# The inputs are those that bench/run-bench.sh made in DIR/inputs (default
# build/bench); run that first. --before counts another tarsel binary on the
# same inputs, and its pattern files must be byte-identical to the current
# ones. Each input takes about 50 times its run, some 20 s for 400 MB.
set -euo pipefail

before=""
dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$(realpath "$2"); shift 2 ;;
    --dir) dir=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: bench/count-instructions.sh [--before TARSEL] [--dir DIR]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
dir=${dir:-$PWD/build/bench}
command -v valgrind >/dev/null || { echo "valgrind not found (Debian package valgrind)" >&2; exit 1; }
inputs=("$dir"/inputs/*.a "$dir"/inputs/*.obj)
[ -e "${inputs[0]}" ] || { echo "no inputs in $dir/inputs: run bench/run-bench.sh first" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target tarsel >/dev/null
tarsel=$PWD/build/release/tarsel

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# count TARSEL INPUT OUT: the main thread's instructions; the pattern file in OUT.
count() {
  rm -f "$tmp"/cg*
  valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$tmp/cg" \
    "$1" -s "$2" "$3" </dev/null >/dev/null 2>"$tmp/log" ||
    { echo "tarsel failed under valgrind on $2:" >&2; tail -5 "$tmp/log" >&2; exit 1; }
  # Thread 1 is the main thread: the writer starts after it.
  awk '/^summary:/ { print $2 }' "$tmp/cg-01"
}

echo "## tarsel instruction counts, $(date -u '+%Y-%m-%d %H:%M UTC'), main thread, millions"
echo
if [ -n "$before" ]; then
  echo "| input | tarsel | before | change |"
  echo "|---|---:|---:|---:|"
else
  echo "| input | tarsel |"
  echo "|---|---:|"
fi
status=0
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  now=$(count "$tarsel" "$input" "$tmp/now.pat")
  if [ -z "$before" ]; then
    awk -v n="$name" -v a="$now" 'BEGIN { printf "| %s | %.1f |\n", n, a / 1e6 }'
    continue
  fi
  was=$(count "$before" "$input" "$tmp/before.pat")
  awk -v n="$name" -v a="$now" -v b="$was" \
    'BEGIN { printf "| %s | %.1f | %.1f | %+.1f%% |\n", n, a / 1e6, b / 1e6, 100 * (a - b) / b }'
  if ! cmp -s "$tmp/now.pat" "$tmp/before.pat"; then
    echo "**$name: the pattern files differ.**"
    status=1
  fi
done
exit $status
