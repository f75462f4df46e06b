#!/usr/bin/env bash
# Runs a coverage-guided fuzzing campaign with AFL++ over the real tool for a
# given number of minutes and reports executions, paths, edges and findings.
#
#   fuzz/run-campaign.sh [MINUTES] [INSTANCES]
#
# The tool is built twice with AFL++'s compiler: plainly for speed, and with
# AddressSanitizer and UndefinedBehaviorSanitizer for a few instances, so that
# memory faults that would not crash a plain build are caught too. Seeds are
# the committed fixtures, the sample library, the regression inputs and the
# inputs that the project's builder writes (make_seeds). Findings are copied to
# fuzz/out/findings; a fixed finding is kept in fuzz/regressions, which the
# test command replays.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
instances=${2:-$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))}
out=fuzz/out
command -v afl-fuzz >/dev/null || { echo "afl-fuzz not found (apt-get install afl++)" >&2; exit 1; }

build() {  # build DIR [extra environment]
  local dir=$1; shift
  env "$@" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTARSEL_TESTS=OFF \
    -DCMAKE_C_COMPILER=afl-clang-fast -DCMAKE_CXX_COMPILER=afl-clang-fast++ >/dev/null
  env "$@" cmake --build "$dir" -j"$(nproc)" --target tarsel >/dev/null
}
build build/fuzz-plain
build build/fuzz-asan AFL_USE_ASAN=1 AFL_USE_UBSAN=1
cmake -S . -B build/fuzz-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/fuzz-tools -j"$(nproc)" --target make_seeds >/dev/null

rm -rf "$out"
mkdir -p "$out/seeds" "$out/findings"
build/fuzz-tools/tests/make_seeds "$out/seeds"
find tests/fixtures samples fuzz/regressions -type f \
  \( -name '*.o' -o -name '*.obj' -o -name '*.a' -o -name '*.lib' -o -name '*.bin' \) \
  -size -64k -exec cp {} "$out/seeds/" \;

# Each instance reads its input under its own name so that the pattern file
# the tool writes next to it does not collide with another instance's. The
# name is given as is, not as @@: the tool would read "@@" as a response file.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
switches=("" "-s" "-s -d" "-v -Z" "-s -p64 -M1" "-c_table" "-s -g0x183" "-s -l -n_function_with_a_long_name")
pids=()
for i in $(seq 0 $((instances - 1))); do
  role=-S; [ "$i" -eq 0 ] && role=-M
  bin=build/fuzz-plain/tarsel
  extra=()
  if [ $((i % 4)) -eq 3 ]; then
    bin=build/fuzz-asan/tarsel
    extra=(-m none)
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=0
    export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
  fi
  # shellcheck disable=SC2206
  sw=(${switches[$((i % ${#switches[@]}))]})
  timeout --signal=INT $((minutes * 60 + 30)) \
    afl-fuzz "$role" "f$i" -i "$out/seeds" -o "$out/sync" -x fuzz/coff.dict -t 2000 \
      -V $((minutes * 60)) "${extra[@]}" -f "$out/f$i.input.obj" -- "$bin" "${sw[@]}" "$out/f$i.input.obj" \
      >"$out/f$i.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing with $instances instances for $minutes minutes..."
wait "${pids[@]}" || true
fuzz/report.sh
