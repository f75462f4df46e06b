#!/usr/bin/env bash
# Runs a coverage-guided fuzzing campaign with AFL++ over the real tool for a
# given number of minutes and reports executions, paths, edges, findings and
# the line coverage of every source file (fuzz/report.sh).
#
#   fuzz/run-campaign.sh [MINUTES] [INSTANCES] [SEED_DIR...]
#
# The tool is built twice with AFL++'s compiler: plainly for speed, and with
# AddressSanitizer and UndefinedBehaviorSanitizer for every fourth instance,
# so that memory faults that would not crash a plain build are caught too.
# Each instance runs the tool with a switch set of its own (fuzz/switch-sets),
# so that the campaign reaches the code behind every switch. Seeds are the
# inputs that the project's builder writes (make_seeds), the small objects and
# libraries of the committed fixtures, the sample library and the regression
# inputs, and every small file of each SEED_DIR given. Findings are copied to
# fuzz/out/findings; a fixed finding is kept in fuzz/regressions, which the
# test command replays.
set -euo pipefail
cd "$(dirname "$0")/.."
source fuzz/instances.sh
minutes=${1:-30}
instances=${2:-$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))}
shift $(( $# < 2 ? $# : 2 ))
seed_dirs=(tests/fixtures samples fuzz/regressions)
extra_seed_dirs=("$@")
command -v afl-fuzz >/dev/null || { echo "afl-fuzz not found (apt-get install afl++)" >&2; exit 1; }

build() {  # build DIR [extra environment]
  local dir=$1; shift
  env "$@" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTARSEL_TESTS=OFF \
    -DCMAKE_C_COMPILER=afl-clang-fast -DCMAKE_CXX_COMPILER=afl-clang-fast++ >/dev/null
  env "$@" cmake --build "$dir" -j8 --target tarsel >/dev/null
}
build build/fuzz-plain
build build/fuzz-asan AFL_USE_ASAN=1 AFL_USE_UBSAN=1
build_tools

rm -rf "$out"
mkdir -p "$out/seeds" "$out/findings"
build/fuzz-tools/tests/make_seeds "$out/seeds"
find "${seed_dirs[@]}" -type f \
  \( -name '*.o' -o -name '*.obj' -o -name '*.a' -o -name '*.lib' -o -name '*.bin' \) \
  -size -64k -exec cp {} "$out/seeds/" \;
# A directory named on the command line gives every small file it holds.
[ ${#extra_seed_dirs[@]} -eq 0 ] || find "${extra_seed_dirs[@]}" -type f -size -64k -exec cp {} "$out/seeds/" \;
make_fresh_pattern build/fuzz-plain/tarsel

# Each instance reads its input under its own name in its own directory, so
# that the pattern file the tool writes next to it does not collide with
# another instance's. The name is given as is, not as @@: the tool would read
# "@@" as a response file.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
pids=()
for i in $(seq 0 $((instances - 1))); do
  role=-S; [ "$i" -eq 0 ] && role=-M
  bin=build/fuzz-plain/tarsel
  extra=()
  if [ $((i % 4)) -eq 3 ]; then
    bin=build/fuzz-asan/tarsel
    extra=(-m none)
    # The -a instances' preloaded library comes before the sanitizer's runtime.
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=0:verify_asan_link_order=0
    export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
  fi
  make_instance_dir "$out/f$i"
  switch_set "$i" >"$out/f$i/switches"
  read -r -a sw <"$out/f$i/switches"
  read -r -a envs <<<"$(instance_env "$i" AFL_PRELOAD)"
  timeout --signal=INT $((minutes * 60 + 30)) \
    env "${envs[@]}" \
    afl-fuzz "$role" "f$i" -i "$out/seeds" -o "$out/sync" -x fuzz/coff.dict -t 2000 \
      -V $((minutes * 60)) "${extra[@]}" -f "$out/f$i/input.obj" -- "$bin" "${sw[@]}" "$out/f$i/input.obj" \
      >"$out/f$i/log" 2>&1 &
  pids+=($!)
done
echo "fuzzing with $instances instances for $minutes minutes..."
for i in $(seq 0 $((instances - 1))); do echo "  f$i: $(cat "$out/f$i/switches")"; done
wait "${pids[@]}" || true
fuzz/report.sh
