#!/usr/bin/env bash
# Sums the figures of the last campaign's instances, collects its findings
# and reports its line coverage per source file (fuzz/coverage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
sync=fuzz/out/sync
execs=0 paths=0 crashes=0 hangs=0 secs=0
# The plain and the sanitized build have maps of their own: the best
# instance of each, with its map's size.
declare -A edges=([plain]=0 [asan]=0) total_edges=([plain]=0 [asan]=0)
for stats in "$sync"/*/fuzzer_stats; do
  get() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
  execs=$((execs + $(get execs_done)))
  paths=$((paths + $(get corpus_count)))
  crashes=$((crashes + $(get saved_crashes)))
  hangs=$((hangs + $(get saved_hangs)))
  b=plain; [[ "$(get command_line)" == *fuzz-asan/* ]] && b=asan
  e=$(get edges_found)
  [ "$e" -gt "${edges[$b]}" ] && edges[$b]=$e total_edges[$b]=$(get total_edges)
  s=$(( $(get last_update) - $(get start_time) )); [ "$s" -gt "$secs" ] && secs=$s
done
mkdir -p fuzz/out/findings
find "$sync" -path '*/crashes/id:*' -o -path '*/hangs/id:*' | while read -r f; do
  cp "$f" "fuzz/out/findings/$(basename "$(dirname "$(dirname "$f")")")-$(basename "$(dirname "$f")")-$(basename "$f" | cut -c1-9)"
done
echo "instances:        $(ls -d "$sync"/*/ | wc -l)"
echo "duration:         $((secs / 60)) min"
echo "executions:       $execs"
echo "paths (corpus):   $paths"
echo "edges (best):     ${edges[plain]} of ${total_edges[plain]} (sanitized: ${edges[asan]} of ${total_edges[asan]})"
echo "crashes:          $crashes"
echo "hangs:            $hangs"
echo "findings copied:  $(ls fuzz/out/findings | wc -l) in fuzz/out/findings"
fuzz/coverage.sh
