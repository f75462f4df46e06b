#!/usr/bin/env bash
# Line coverage of the last campaign: builds the tool with gcov's
# instrumentation, runs it over every instance's queue with that instance's
# switch set (and, for -a, its fresh pattern file), and prints lines covered,
# lines and percent for every source file of the tool.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
source fuzz/instances.sh
cov=build/fuzz-cov
cmake -S . -B "$cov" -DCMAKE_BUILD_TYPE=Debug -DTARSEL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$cov" -j8 --target tarsel >/dev/null
[ -f "$fresh_lib" ] || build_tools
[ -f "$out/fresh.pat" ] || make_fresh_pattern "$cov/tarsel"
find "$cov" -name '*.gcda' -delete

# Instances replay at the same time, each in a directory of its own; gcov's
# runtime locks each counter file while it adds a run's counts.
replay() {  # replay INSTANCE
  local i=$1 dir=$out/cov/f$1 sw f
  make_instance_dir "$dir"
  read -r -a sw <"$out/f$i/switches"
  local -a envs
  read -r -a envs <<<"$(instance_env "$i" LD_PRELOAD "$dir")"
  for f in "$out/sync/f$i"/queue/id:*; do
    cp "$f" "$dir/input.obj"
    env "${envs[@]}" timeout 10 "$cov/tarsel" "${sw[@]}" "$dir/input.obj" </dev/null >/dev/null 2>&1 || true
  done
}
rm -rf "$out/cov"
pids=()
for d in "$out"/sync/f*/; do
  i=${d%/}; i=${i##*/f}
  replay "$i" &
  pids+=($!)
done
wait "${pids[@]}"

# gcov's summary of every counter file at once, one figure per source file.
mkdir -p "$out/cov/gcov"
mapfile -t counters < <(find "$PWD/$cov" -name '*.gcda')
(cd "$out/cov/gcov" && gcov -n "${counters[@]}") >"$out/cov/summary" 2>/dev/null
awk -v root="$PWD/" '
  /^File / { name = substr($2, 2, length($2) - 2); sub("^" root, "", name) }
  /^Lines executed:/ {
    split($0, a, /[:% ]+/); pct = a[3]; n = $NF
    if (name ~ /^src\//) print name, int(pct * n / 100 + 0.5), n
    name = ""  # the closing summary of all files has no name line
  }' "$out/cov/summary" | sort -u >"$out/cov/lines"

echo "line coverage of the queues (gcov), every source file by layer:"
printf '  %-30s %7s %7s %8s\n' file covered lines percent
covered=0 lines=0
for f in $(for layer in support core objfmt loader pattern driver; do
             ls src/$layer/*.cpp src/$layer/*.h; done); do
  read -r _ c n < <(awk -v f="$f" '$1 == f' "$out/cov/lines") || { c=0; n=0; }
  if [ "${n:-0}" -eq 0 ]; then
    printf '  %-30s %7s %7s %8s\n' "$f" - 0 "no code"
    continue
  fi
  printf '  %-30s %7d %7d %7.1f%%\n' "$f" "$c" "$n" "$(awk -v c="$c" -v n="$n" 'BEGIN { print 100 * c / n }')"
  covered=$((covered + c)) lines=$((lines + n))
done
printf '  %-30s %7d %7d %7.1f%%\n' total "$covered" "$lines" "$(awk -v c="$covered" -v n="$lines" 'BEGIN { print 100 * c / n }')"
