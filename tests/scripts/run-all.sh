#!/usr/bin/env bash
# Builds tarsel twice, optimized and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against both builds.
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/scripts/install-deps.sh
jobs=$(nproc)
for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
