#!/usr/bin/env bash
# Rebuilds libsample.a, the library of the README's demo, from src/.
# The result is committed; the same tools give the same bytes (ar's D flag
# stores zero dates and ids).
#
# Made with (Debian 12):
#   i686-w64-mingw32-gcc  12-win32 (gcc-mingw-w64-i686 12.2.0-14+25.2)
#   i686-w64-mingw32-ar   GNU ar 2.40 (binutils-mingw-w64 2.40-2+10.4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Bare file names keep this machine's paths out of the .file records.
cp "$here"/src/*.c "$work"
cd "$work"
for src in *.c; do
  i686-w64-mingw32-gcc -c -O1 "$src" -o "${src%.c}.o"
done
rm -f libsample.a
i686-w64-mingw32-ar rcsD libsample.a ./*.o
cp libsample.a "$here"/libsample.a
