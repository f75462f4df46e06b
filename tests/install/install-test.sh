#!/usr/bin/env bash
# Checks tarsel as it is installed: the install tree, the README's first
# command followed by an install, the manual page and the Debian package.
#   install-test.sh tree|readme|readme-without-gtest|man|deb BUILD_DIR SOURCE_DIR VERSION
# CMAKE and CPACK name the programs to use (default: from PATH). Every check
# works in its own temporary directory. The build tree is only read, except
# that cmake --install and cpack write its install manifest and cpack first
# brings it up to date (its preinstall step: a no-op after a build).
set -euo pipefail

mode=$1 version=$4
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarsel-install.XXXXXX")
installed_pkg=0

cleanup() {
  # A failure between dpkg -i and dpkg -r must not leave the package behind.
  if [ "$installed_pkg" -eq 1 ]; then
    dpkg -r tarsel >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs a program as a user would: stdin from /dev/null, in a fresh directory
# that must stay empty (the usage path writes no file).
check_usage() {
  local bin=$1 dir status
  dir=$(mktemp -d "$work/run.XXXXXX")
  status=0
  (cd "$dir" && "$bin" </dev/null >"$work/usage.out" 2>"$work/usage.err") || status=$?
  [ "$status" -eq 2 ] || fail "$bin without arguments: exit status $status, expected 2"
  [ "$(sed -n 1p "$work/usage.out")" = "tarsel: COFF parser, version $version" ] ||
    fail "$bin: banner is '$(sed -n 1p "$work/usage.out")'"
  sed -n 2p "$work/usage.out" | grep -q '^Usage: tarsel ' || fail "$bin: no usage line"
  [ ! -s "$work/usage.err" ] || fail "$bin wrote to standard error: $(cat "$work/usage.err")"
  [ -z "$(ls -A "$dir")" ] || fail "$bin left files in its directory: $(ls -A "$dir")"
}

# The gzip header of a page made with -9n: no file name (flag bit 3), no time
# stamp (bytes 4 to 7), and the extra-flags byte 2 of maximal compression.
check_gzip_9n() {
  local gz=$1 source=${2:-$src/doc/tarsel.1} header
  gzip -t "$gz" || fail "$gz is not a valid gzip file"
  header=$(od -An -tx1 -N9 "$gz" | tr -d ' \n')
  [ "${header:0:6}" = 1f8b08 ] || fail "$gz: not a deflate gzip file ($header)"
  [ $((0x${header:6:2} & 0x08)) -eq 0 ] || fail "$gz stores a file name (not made with -n)"
  [ "${header:8:8}" = 00000000 ] || fail "$gz stores a time stamp (not made with -n)"
  [ "${header:16:2}" = 02 ] || fail "$gz was not compressed with -9"
  zcat "$gz" | cmp -s - "$source" || fail "$gz does not hold $source"
}

installed_files="./bin/tarsel ./share/doc/tarsel/changelog.gz ./share/doc/tarsel/copyright ./share/man/man1/tarsel.1.gz "

# The defined dynamic symbols: the names the executable exports.
exports_of() {
  nm -D --defined-only "$1" | awk '{ print $NF }' | sort
}

# No symbol table and no debugging information, and every exported name of
# the built tool still there.
check_stripped() {
  local bin=$1 sections
  sections=$(readelf -SW "$bin" | grep -Eo '\.(symtab|debug_[a-z_]+)' | sort -u | tr '\n' ' ') || true
  [ -z "$sections" ] || fail "$bin is not stripped: it has $sections"
  exports_of "$build/tarsel" >"$work/exports.built"
  exports_of "$bin" >"$work/exports.installed"
  [ "$(wc -l <"$work/exports.built")" -gt 50 ] || fail "the built tool exports only $(wc -l <"$work/exports.built") names"
  cmp -s "$work/exports.built" "$work/exports.installed" ||
    fail "$bin lost exported names: $(comm -23 "$work/exports.built" "$work/exports.installed" | head -5 | tr '\n' ' ')"
}

# The licence and the changelog as Debian keeps them.
check_docs() {
  local dir=$1
  cmp -s "$dir/copyright" "$src/LICENSE" || fail "$dir/copyright is not LICENSE"
  check_gzip_9n "$dir/changelog.gz" "$src/doc/changelog"
}

# An install to prefix from the build tree build_dir.
check_install() {
  local from=$1 prefix=$2 files
  env -u DESTDIR "$cmake" --install "$from" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"
  files=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
  [ "$files" = "$installed_files" ] || fail "installed files are: $files"
  [ -x "$prefix/bin/tarsel" ] || fail "bin/tarsel is not executable"
  check_usage "$prefix/bin/tarsel"
  check_gzip_9n "$prefix/share/man/man1/tarsel.1.gz"
}

check_tree() {
  local prefix=$work/prefix
  check_install "$build" "$prefix"
  check_stripped "$prefix/bin/tarsel"
  check_docs "$prefix/share/doc/tarsel"
  echo "install tree: bin/tarsel runs, stripped, with every export; the page, licence and changelog"
}

# The README's first command builds only the tool; an install after it
# needs nothing more. Done in a fresh build tree of the release preset's kind;
# the arguments go to the configure step.
check_readme() {
  local fresh=$work/build
  "$cmake" --preset release -S "$src" -B "$fresh" "$@" >"$work/configure.log" 2>&1 ||
    fail "configure failed: $(cat "$work/configure.log")"
  "$cmake" --build "$fresh" --target tarsel -j2 >"$work/build.log" 2>&1 ||
    fail "building the tool failed: $(tail -20 "$work/build.log")"
  check_install "$fresh" "$work/prefix"
  echo "the README's first command and cmake --install: the tool and its page installed"
}

# The same where GoogleTest cannot be found: the tests are left out, the
# tool is built and installed.
check_readme_without_gtest() {
  check_readme -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  grep -q "GoogleTest not found: building the tool without its tests" "$work/configure.log" ||
    fail "configure did not leave the tests out: $(cat "$work/configure.log")"
  [ ! -e "$work/build/tests" ] || fail "the tests were configured without GoogleTest"
  echo "without GoogleTest: the tests left out, the tool built and installed"
}

# Every switch of the usage text has its own entry in OPTIONS: a .TP line
# followed by the switch in bold.
check_switches_documented() {
  local letters letter
  check_usage "$build/tarsel"
  letters=$(sed -n 's/^\t-\([A-Za-z]\).*/\1/p' "$work/usage.out" | tr -d '\n')
  [ ${#letters} -ge 14 ] || fail "usage text lists only the switches '$letters'"
  for ((i = 0; i < ${#letters}; i++)); do
    letter=${letters:i:1}
    awk -v sw="\\\\-$letter" '
      prev == ".TP" && ($1 == ".B" || $1 == ".BR" || $1 == ".BI") && index($2, sw) == 1 &&
        (length($2) == length(sw) || substr($2, length(sw) + 1) ~ /^\[/) { found = 1 }
      { prev = $0 }
      END { exit !found }' "$src/doc/tarsel.1" || fail "switch -$letter has no entry in OPTIONS"
  done
}

check_man() {
  local page=$src/doc/tarsel.1 warnings section
  for device in ps utf8; do
    warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1) ||
      fail "groff -T$device failed: $warnings"
    [ -z "$warnings" ] || fail "groff -T$device warns: $warnings"
  done
  MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man -l -P cat "$page" >"$work/page.txt" 2>"$work/page.err" ||
    fail "man -l failed: $(cat "$work/page.err")"
  [ ! -s "$work/page.err" ] || fail "man -l warns: $(cat "$work/page.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "RESPONSE FILES AND VARIABLES" WILDCARDS \
                 FILES "OUTPUT FORMAT" "APPEND MODE" "EXIT STATUS" DIAGNOSTICS MACHINES \
                 LIMITS EXAMPLES; do
    grep -qx "$section" "$work/page.txt" || fail "the page has no section $section"
  done
  grep -q '^ *tarsel - ' "$work/page.txt" || fail "NAME does not name tarsel"
  grep -q "^\.TH TARSEL 1 [^ ]* \"tarsel $version\"" "$page" ||
    fail ".TH does not give version $version"
  check_switches_documented
  echo "manual page: no groff warnings, man -l renders it, every switch documented"
}

deb_field() {
  dpkg-deb -f "$1" "$2"
}

check_deb_contents() {
  local deb=$1 files
  files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $NF }' | sort | tr '\n' ' ')
  [ "$files" = "${installed_files//.\//./usr/}" ] || fail "the package holds the files: $files"
  mkdir "$work/unpacked"
  dpkg-deb -x "$deb" "$work/unpacked"
  check_gzip_9n "$work/unpacked/usr/share/man/man1/tarsel.1.gz"
  check_stripped "$work/unpacked/usr/bin/tarsel"
  check_docs "$work/unpacked/usr/share/doc/tarsel"
}

# Debian's package checker finds no error and no warning.
check_lintian() {
  local deb=$1 report
  # Its own temporary files go with the work directory.
  report=$(TMPDIR=$work lintian --allow-root "$deb" 2>&1) || fail "lintian failed: $report"
  ! echo "$report" | grep -Eq '^[EW]: ' || fail "lintian reports: $report"
}

check_deb_fields() {
  local deb=$1 arch depends
  arch=$(dpkg --print-architecture)
  [ "$(deb_field "$deb" Package)" = tarsel ] || fail "Package: $(deb_field "$deb" Package)"
  [ "$(deb_field "$deb" Version)" = "$version" ] || fail "Version: $(deb_field "$deb" Version)"
  [ "$(deb_field "$deb" Architecture)" = "$arch" ] ||
    fail "Architecture: $(deb_field "$deb" Architecture), dpkg says $arch"
  # A name and a mail address.
  deb_field "$deb" Maintainer | grep -Eqx '[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>' ||
    fail "Maintainer: $(deb_field "$deb" Maintainer)"
  [ "$(deb_field "$deb" Section)" = devel ] || fail "Section: $(deb_field "$deb" Section)"
  depends=$(deb_field "$deb" Depends)
  echo "$depends" | grep -Eq '(^|, )libc6( |,|$)' || fail "Depends lacks libc6: '$depends'"
  # A summary line and a long description after it.
  [ "$(deb_field "$deb" Description | wc -l)" -ge 3 ] ||
    fail "Description has no long part: $(deb_field "$deb" Description)"
}

# dpkg with its arguments; while another dpkg or apt holds the package
# database's lock, it waits (up to five minutes) and tries again.
dpkg_waiting() {
  local tries=0
  until dpkg "$@" >"$work/dpkg.log" 2>&1; do
    grep -q 'lock' "$work/dpkg.log" && [ $((tries += 1)) -lt 150 ] ||
      fail "dpkg $* failed: $(cat "$work/dpkg.log")"
    sleep 2
  done
}

# Installing touches the system: only as root, and never over a tarsel
# package or tarsel files that were there before.
check_deb_install() {
  local deb=$1
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP dpkg -i / dpkg -r: not running as root"
    return
  fi
  if dpkg-query -W -f='${Status}' tarsel 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP dpkg -i / dpkg -r: a tarsel package is installed already"
    return
  fi
  if [ -e /usr/bin/tarsel ] || [ -e /usr/share/man/man1/tarsel.1.gz ]; then
    echo "SKIP dpkg -i / dpkg -r: /usr/bin/tarsel or its manual page exists already"
    return
  fi
  installed_pkg=1
  dpkg_waiting -i "$deb"
  check_usage /usr/bin/tarsel
  [ -f /usr/share/man/man1/tarsel.1.gz ] || fail "dpkg -i did not install the manual page"
  dpkg_waiting -r tarsel
  installed_pkg=0
  [ ! -e /usr/bin/tarsel ] || fail "dpkg -r left /usr/bin/tarsel"
  [ ! -e /usr/share/man/man1/tarsel.1.gz ] || fail "dpkg -r left the manual page"
  echo "dpkg -i and dpkg -r tarsel succeeded"
}

check_deb() {
  local out=$work/pkg debs
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  debs=("$out"/*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single .deb: ${debs[*]}"
  fi
  [ "$(ls -A "$out")" = "$(basename "${debs[0]}")" ] ||
    fail "cpack left more than the package in its directory: $(ls -A "$out" | tr '\n' ' ')"
  check_deb_contents "${debs[0]}"
  check_deb_fields "${debs[0]}"
  check_lintian "${debs[0]}"
  echo "package $(basename "${debs[0]}"): alone in its directory, contents and control fields as expected, lintian-clean"
  check_deb_install "${debs[0]}"
}

case $mode in
  tree) check_tree ;;
  readme) check_readme ;;
  readme-without-gtest) check_readme_without_gtest ;;
  man) check_man ;;
  deb) check_deb ;;
  *) fail "unknown mode '$mode'" ;;
esac
