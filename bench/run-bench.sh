#!/usr/bin/env bash
# Measures tarsel against the I/O floor and two peers on synthetic and real
# libraries, and prints a Markdown table with the medians.
#
#   bench/run-bench.sh [REPS] [--before TARSEL] [--check FILE] [--dir DIR]
#
# REPS (default 5) repetitions of every contender on every input, taken in
# turn (tarsel, floor, peers, then floor, peers, tarsel, ...: each repetition
# starts one further on) so that a change in the machine's load touches all
# of them alike. Every input is read once before the first repetition, so
# each contender finds it in the page cache.
#
# Contenders: `tarsel -s INPUT OUT`; the I/O floor, `cat INPUT >/dev/null`
# plus `cat OUT >COPY.new && mv COPY.new COPY` of tarsel's own output, as tarsel
# writes its pattern file; `llvm-objdump -r -s` and the
# mingw-w64 `x86_64-w64-mingw32-objdump -rs`. --before adds another tarsel
# binary (say an earlier commit's) measured the same way; its outputs must be
# byte-identical to the current ones.
#
# The sha256 of every tarsel output is printed and kept in DIR/checksums.txt;
# --check FILE compares them with an earlier run's file.
#
# Inputs are made in DIR (default build/bench, never committed) by the
# project's make_bench: GNU-style libraries of 50, 300 ("the synthetic
# archive") and 500 MB, and objects with 2,000 and 20,000 public and
# referenced names; plus real libraries of Debian's mingw-w64 packages:
# libstdc++.a of both targets, libmingwex.a, and "the real-member archive",
# the members of the installed libstdc++, libsupc++, libmingwex, libgcc,
# libquadmath, libwinpthread and libmingw32 of both targets repeated under
# new names (make_bench repack) to about 400 MB: real members are small and
# name-heavy, many sections, long names and many symbols per byte.
set -euo pipefail

reps=5
before=""
check=""
dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --before) before=$(realpath "$2"); shift 2 ;;
    --check) check=$(realpath "$2"); shift 2 ;;
    --dir) dir=$(realpath -m "$2"); shift 2 ;;
    [0-9]*) reps=$1; shift ;;
    *) echo "usage: bench/run-bench.sh [REPS] [--before TARSEL] [--check FILE] [--dir DIR]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
dir=${dir:-$PWD/build/bench}
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (tests/scripts/install-deps.sh installs it)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
tarsel=$PWD/build/release/tarsel
make_bench=$PWD/build/release/tests/make_bench
mkdir -p "$dir/inputs" "$dir/out"

# gen NAME KIND N: DIR/inputs/NAME from `make_bench KIND FILE N`, made again
# when it is missing or older than the generator.
gen() {
  local file=$dir/inputs/$1
  if [ ! -f "$file" ] || [ "$make_bench" -nt "$file" ]; then
    "$make_bench" "$2" "$file.tmp" "$3" >/dev/null
    mv "$file.tmp" "$file"
  fi
  echo "$file"
}

# mingw_lib TARGET NAME: the largest NAME.a of the target's compiler and
# runtime directories (the win32 and posix thread flavours hold one each).
mingw_lib() {
  find "/usr/lib/gcc/$1-w64-mingw32" "/usr/$1-w64-mingw32/lib" -name "$2.a" -printf '%s %p\n' 2>/dev/null |
    sort -rn | head -1 | cut -d' ' -f2-
}

# The real-member archive, made again when it is missing or older than the
# generator; none when a library is missing.
real_members() {
  local file=$dir/inputs/real-members-400MB.a libs=() t l lib
  for t in i686 x86_64; do
    for l in libstdc++ libsupc++ libmingwex libgcc libquadmath libwinpthread libmingw32; do
      lib=$(mingw_lib "$t" "$l")
      if [ -z "$lib" ]; then
        echo "note: $t $l.a not found (Debian packages g++-mingw-w64, mingw-w64): no real-member archive" >&2
        return
      fi
      libs+=("$lib")
    done
  done
  if [ ! -f "$file" ] || [ "$make_bench" -nt "$file" ]; then
    "$make_bench" repack "$file.tmp" 400 "${libs[@]}" >/dev/null
    mv "$file.tmp" "$file"
  fi
  echo "$file"
}

# The packages of the ELF real-member archives, one per library and machine:
# x86-64, i386, AArch64 and ARM; and MIPS, PowerPC, RISC-V and s390x, big-endian
# ones among them.
elf_packages() {  # elf_packages ARCH-SUFFIX...
  local pkg arch
  for pkg in libc6-dev libstdc++-12-dev libgcc-12-dev; do
    for arch in "$@"; do echo "$pkg$arch"; done
  done
}

# An ELF real-member archive, made again when it is missing or older than the
# generator; none when a package is missing. Its libraries are the packages'
# files that are ar archives (some .a files are linker scripts or a single
# object), in name order, repeated to at least MB megabytes: a round of the
# first machines' libraries holds 99 MB, so 360 make four rounds, 397 MB; one
# of the second machines' 186 MB, so 260 make two, 372 MB.
elf_members() {  # elf_members NAME MB PACKAGE...
  local file=$dir/inputs/$1 mb=$2 libs=() pkg f
  shift 2
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed'; then
      echo "note: Debian package $pkg not installed (tests/scripts/install-deps.sh installs it): no $(basename "$file")" >&2
      return
    fi
    while read -r f; do
      if [ -f "$f" ] && [ ! -L "$f" ] && [ "$(head -c 8 "$f" | tr '\0' ' ')" = '!<arch>' ]; then libs+=("$f"); fi
    done < <(dpkg -L "$pkg" | grep '\.a$' | sort)
  done
  if [ ! -f "$file" ] || [ "$make_bench" -nt "$file" ]; then
    "$make_bench" repack "$file.tmp" "$mb" "${libs[@]}" >/dev/null
    mv "$file.tmp" "$file"
  fi
  echo "$file"
}

inputs=(
  "$(gen synthetic-50MB.a archive 50)"
  "$(gen synthetic-300MB.a archive 300)"
  "$(gen synthetic-500MB.a archive 500)"
)
real=$(real_members)
[ -n "$real" ] && inputs+=("$real")
mapfile -t pkgs < <(elf_packages "" -i386-cross -arm64-cross -armhf-cross -armel-cross)
elf=$(elf_members elf-members-400MB.a 360 "${pkgs[@]}")
[ -n "$elf" ] && inputs+=("$elf")
mapfile -t pkgs < <(elf_packages -mips-cross -mipsel-cross -mips64el-cross -powerpc-cross \
  -ppc64el-cross -riscv64-cross -s390x-cross)
elf2=$(elf_members elf2-members-400MB.a 260 "${pkgs[@]}")
[ -n "$elf2" ] && inputs+=("$elf2")
# The i686 libstdc++.a is measured under its own name, next to the x86_64 one.
libstdcxx_i686=$(mingw_lib i686 libstdc++)
if [ -n "$libstdcxx_i686" ]; then
  ln -sf "$libstdcxx_i686" "$dir/inputs/i686-libstdc++.a"
  libstdcxx_i686=$dir/inputs/i686-libstdc++.a
fi
for lib in "$(mingw_lib x86_64 libstdc++)" "$libstdcxx_i686" /usr/x86_64-w64-mingw32/lib/libmingwex.a; do
  if [ -n "$lib" ] && [ -f "$lib" ]; then
    inputs+=("$lib")
  else
    echo "note: ${lib:-libstdc++.a} not found (Debian packages g++-mingw-w64, mingw-w64)" >&2
  fi
done
inputs+=("$(gen names-2000.obj names 2000)" "$(gen names-20000.obj names 20000)")

peers=()
command -v llvm-objdump >/dev/null && peers+=("llvm-objdump -r -s")
command -v x86_64-w64-mingw32-objdump >/dev/null && peers+=("x86_64-w64-mingw32-objdump -rs")

# Largest member of an archive, or the size of an object file.
largest_member() {
  case $1 in
    *.a) ar tv "$1" | awk '$3 > m { m = $3 } END { print m + 0 }' ;;
    *) stat -c %s "$1" ;;
  esac
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# timed RECORD CMD...: appends "wall_ms cpu_ms peak_rss_kb" of one run of CMD
# (stdin /dev/null, stdout as the caller redirects it) to RECORD.
timed() {
  local record=$1; shift
  local t0=$EPOCHREALTIME rc=0
  /usr/bin/time -f "%U %S %M" -o "$tmp/time" "$@" </dev/null || rc=$?
  local t1=$EPOCHREALTIME
  # The last line: a failing command makes time add a line of its own first.
  read -r user sys rss < <(tail -1 "$tmp/time")
  awk -v a="$t0" -v b="$t1" -v u="$user" -v s="$sys" -v m="$rss" \
    'BEGIN { printf "%.1f %.0f %d\n", (b - a) * 1000, (u + s) * 1000, m }' >>"$record"
  return $rc
}

# The floor as one record: the sum of both walls and CPU times, the larger RSS.
# The copy goes next to the pattern files, on the file system tarsel writes to.
# It is written as tarsel writes its pattern file, inside the timing: a new
# file beside the last run's copy, closed and renamed over it, which frees the
# old one. A new file's pages are fresh ones that the system clears, and
# freeing the old file's 240 MB and the flush at the close take about as long
# as the copying itself. (The rename costs the floor one process start of mv.)
floor_once() {
  local input=$1 output=$2 record=$3
  : >"$tmp/floor"
  timed "$tmp/floor" cat "$input" >/dev/null
  # shellcheck disable=SC2016
  timed "$tmp/floor" sh -c 'cat "$1" >"$2.new" && exec mv -f "$2.new" "$2"' sh "$output" "$dir/out/copy"
  awk '{ w += $1; c += $2; if ($3 > m) m = $3 } END { printf "%.1f %.0f %d\n", w, c, m }' \
    "$tmp/floor" >>"$record"
}

# Median of column COL of FILE.
median() {
  sort -n -k"$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "## tarsel benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $reps repetitions, medians"
echo
echo "Machine: $machine; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| input | size MB | largest member MB | contender | wall ms | CPU ms | peak RSS MB | input MB/s | ratio |"
echo "|---|---:|---:|---|---:|---:|---:|---:|---|"

summary=()
status=0
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  out=$dir/out/$name.pat
  before_out=$dir/out/$name.before.pat
  cat "$input" >/dev/null
  size=$(stat -L -c %s "$input")
  largest=$(largest_member "$input")
  contenders=(tarsel floor)
  [ -n "$before" ] && contenders+=(before)
  # A peer that fails on the input is left out, with the reason.
  notes=()
  for p in "${!peers[@]}"; do
    # shellcheck disable=SC2086
    if ${peers[$p]} "$input" >/dev/null 2>"$tmp/peer.err"; then
      contenders+=("peer$p")
    else
      notes+=("${peers[$p]%% *} cannot read all of it ($(grep -c . "$tmp/peer.err") errors, such as: $(head -1 "$tmp/peer.err"))")
    fi
  done
  for c in "${contenders[@]}"; do : >"$tmp/$c"; done
  # Each repetition starts one contender further on, so that none always runs
  # right after a peer's long run (or the trial run above), whose memory the
  # system is still taking back: a run there took up to half again as long.
  n=${#contenders[@]}
  for r in $(seq 0 $((reps - 1))); do
    for k in $(seq 0 $((n - 1))); do
      c=${contenders[$(((r + k) % n))]}
      case $c in
        tarsel) timed "$tmp/tarsel" "$tarsel" -s "$input" "$out" >/dev/null ;;
        before) timed "$tmp/before" "$before" -s "$input" "$before_out" >/dev/null ;;
        floor) floor_once "$input" "$out" "$tmp/floor_rec" ;;
        peer*) # shellcheck disable=SC2086
               timed "$tmp/$c" ${peers[${c#peer}]} "$input" >/dev/null ;;
      esac
    done
  done
  mv "$tmp/floor_rec" "$tmp/floor"
  sum=$(sha256sum "$out" | cut -d' ' -f1)
  echo "$sum  $name.pat" >>"$tmp/checksums"
  if [ -n "$before" ] && ! cmp -s "$out" "$before_out"; then
    echo "**$name: the --before binary's output differs**" >&2
    status=1
  fi
  t_wall=$(median "$tmp/tarsel" 1)
  f_wall=$(median "$tmp/floor" 1)
  for c in "${contenders[@]}"; do
    wall=$(median "$tmp/$c" 1) cpu=$(median "$tmp/$c" 2) rss=$(median "$tmp/$c" 3)
    case $c in
      tarsel) label="tarsel -s"; ratio=$(awk -v a="$wall" -v b="$f_wall" 'BEGIN { printf "%.2f x floor", a / b }') ;;
      floor) label="I/O floor (cat)"; ratio="" ;;
      before) label="tarsel -s (before)"; ratio=$(awk -v a="$wall" -v b="$t_wall" 'BEGIN { printf "%.2f x tarsel", a / b }') ;;
      peer*) label=${peers[${c#peer}]}; ratio=$(awk -v a="$wall" -v b="$t_wall" 'BEGIN { printf "%.1f x tarsel", a / b }') ;;
    esac
    awk -v n="$name" -v s="$size" -v l="$largest" -v c="$label" -v w="$wall" -v u="$cpu" \
        -v m="$rss" -v r="$ratio" \
      'BEGIN { printf "| %s | %.1f | %.2f | `%s` | %.1f | %.0f | %.1f | %.0f | %s |\n",
               n, s / 1e6, l / 1e6, c, w, u, m / 1024, (s / 1e6) / (w / 1000), r }'
  done
  for note in "${notes[@]}"; do echo "| $name | | | ${note//|/\\|} | | | | | skipped |"; done
  # The targets: the RSS bound for every input, the speed bounds for the main two.
  t_rss=$(median "$tmp/tarsel" 3)
  rss_bound=$(awk -v l="$largest" 'BEGIN { printf "%.1f", (3 * l + 16 * 1048576) / 1048576 }')
  summary+=("$(awk -v n="$name" -v r="$t_rss" -v b="$rss_bound" \
    'BEGIN { printf "- %s: peak RSS %.1f MB, bound %.1f MB: %s", n, r / 1024, b, (r / 1024 <= b ? "met" : "NOT met") }')")
  case $name in
    synthetic-300MB.a | *-members-400MB.a | libstdc++.a | i686-libstdc++.a)
      # The COFF and first ELF real-member archives: at most 1.5 times the
      # floor; the others, the second machines' ELF archive among them, 2.
      bound=2
      [[ $name == real-members-400MB.a || $name == elf-members-400MB.a ]] && bound=1.5
      summary+=("$(awk -v n="$name" -v t="$t_wall" -v f="$f_wall" -v b="$bound" \
        'BEGIN { printf "- %s: tarsel %.2f x the I/O floor (target <= %s): %s", n, t / f, b, (t <= b * f ? "met" : "NOT met") }')")
      if [[ " ${contenders[*]} " == *" peer0 "* && ${peers[0]} == llvm-objdump* ]]; then
        summary+=("$(awk -v n="$name" -v t="$t_wall" -v p="$(median "$tmp/peer0" 1)" \
          'BEGIN { printf "- %s: llvm-objdump -r -s takes %.1f x tarsel (target >= 10): %s", n, p / t, (p >= 10 * t ? "met" : "NOT met") }')")
      fi ;;
    names-2000.obj) names_small=$t_wall ;;
    names-20000.obj)
      summary+=("$(awk -v a="$t_wall" -v b="${names_small:-0}" \
        'BEGIN { printf "- names: 20,000 names take %.1f x the time of 2,000 (target <= ~15): %s", a / b, (a <= 15 * b ? "met" : "NOT met") }')") ;;
  esac
done

echo
echo "Targets:"
printf '%s\n' "${summary[@]}"
echo
echo "sha256 of the pattern files (kept in $dir/checksums.txt):"
echo
echo '```'
cat "$tmp/checksums"
echo '```'
if [ -n "$check" ]; then
  if diff -u "$check" "$tmp/checksums" >&2; then
    echo "All outputs are byte-identical to $check."
  else
    echo "**Outputs differ from $check.**"
    status=1
  fi
fi
cp "$tmp/checksums" "$dir/checksums.txt"
exit $status
