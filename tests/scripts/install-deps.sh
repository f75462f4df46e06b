#!/usr/bin/env bash
# Installs what building and testing tarsel needs and this machine lacks.
# Debian package names; needs root (or sudo) only when something is missing.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have g++ || need+=(g++)
have clang++ || need+=(clang)
have llvm-objdump || need+=(llvm)
have llvm-readobj || need+=(llvm)
have llvm-dlltool-14 || need+=(llvm-14)
# Windows on ARM: llvm-readobj-19 and llvm-ar-19 read the fixtures that
# LLVM 14 does not know, lld-link-19 links them for the linker test, and
# clang-19 makes them (tests/fixtures/make-fixtures.sh).
have clang-19 || need+=(clang-19)
have lld-link-19 || need+=(lld-19)
have llvm-readobj-19 || need+=(llvm-19)
[ -x /usr/bin/time ] || need+=(time)  # bench/run-bench.sh measures with it
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
have i686-w64-mingw32-gcc || need+=(gcc-mingw-w64-i686 binutils-mingw-w64-i686)
have x86_64-w64-mingw32-gcc || need+=(gcc-mingw-w64-x86-64 binutils-mingw-w64-x86-64)
[ -d /usr/i686-w64-mingw32/lib ] || need+=(mingw-w64-i686-dev)
[ -d /usr/x86_64-w64-mingw32/lib ] || need+=(mingw-w64-x86-64-dev)
# libstdc++.a of both targets: the largest real libraries the tests read.
ls /usr/lib/gcc/i686-w64-mingw32/*/libstdc++.a >/dev/null 2>&1 || need+=(g++-mingw-w64-i686-win32)
ls /usr/lib/gcc/x86_64-w64-mingw32/*/libstdc++.a >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-win32)
have dpkg-shlibdeps || need+=(dpkg-dev)
have groff || need+=(groff)
have man || need+=(man-db)
have lintian || need+=(lintian)  # the Debian package is checked with it
have readelf || need+=(binutils)
# ELF: the linker test links with ld.lld-19 and each machine's GNU linker and
# assembles its stubs with the GNU assembler; the library test reads every
# static library of these packages, of which the benchmark's ELF real-member
# archive is made too (bench/run-bench.sh).
have ld.lld-19 || need+=(lld-19)
# Each target's GNU binutils package is named after its triple.
for t in x86_64-linux-gnu i686-linux-gnu aarch64-linux-gnu arm-linux-gnueabihf \
  mips-linux-gnu mipsel-linux-gnu mips64-linux-gnuabi64 mips64el-linux-gnuabi64 \
  powerpc-linux-gnu powerpc64-linux-gnu powerpc64le-linux-gnu riscv64-linux-gnu s390x-linux-gnu; do
  have "$t-ld" || need+=("binutils-${t//_/-}")
done
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
for p in libc6-dev libstdc++-12-dev libgcc-12-dev musl-dev libnewlib-arm-none-eabi zlib1g-dev libssl-dev; do
  installed "$p" || need+=("$p")
done
for a in i386 arm64 armhf armel mips mipsel mips64el powerpc ppc64el riscv64 s390x; do
  for p in libc6-dev libstdc++-12-dev libgcc-12-dev; do
    installed "$p-$a-cross" || need+=("$p-$a-cross")
  done
done
# n64 big-endian and ELFv1: the C library and libgcc (Debian builds no
# libstdc++ for them here).
for a in mips64 ppc64; do
  for p in libc6-dev libgcc-12-dev; do
    installed "$p-$a-cross" || need+=("$p-$a-cross")
  done
done

[ ${#need[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${need[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
