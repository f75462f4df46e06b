// Every library that a user of the mingw-w64 toolchains has on disk goes
// through the tool with -s: import libraries of every system DLL, the C
// runtime, libgcc and its companions. Each run must end well: status 0,
// nothing on standard error, a summary line, and a pattern file of lines
// that parse field by field (one per section that the summary counts as
// given) closed by its terminator. The runs are shared among a few threads,
// each with its own temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/elf_file.h"
#include "cli/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Libraries whose run rightly ends with a fatal message: the file as
// installed, its whole standard error, and why. No installed library calls
// for one today.
struct expected_fatal {
  const char *library;
  const char *err;
  const char *reason;
};
const std::vector<expected_fatal> fatal_libraries = {};

const expected_fatal *fatal_entry(const std::string &path) {
  for (const auto &f : fatal_libraries)
    if (path == f.library) return &f;
  return nullptr;
}

bool is_library(const fs::path &p) { return p.extension() == ".a" || p.extension() == ".lib"; }

void add_libraries_of(const fs::path &dir, std::vector<std::string> &out) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && is_library(e.path())) out.push_back(e.path().string());
}

// The targets' own libraries and those of every compiler version for them.
std::vector<std::string> toolchain_libraries() {
  std::vector<std::string> libs;
  for (const char *dir : {"/usr/i686-w64-mingw32/lib", "/usr/x86_64-w64-mingw32/lib"}) add_libraries_of(dir, libs);
  std::error_code ec;
  for (const auto &target : fs::directory_iterator("/usr/lib/gcc", ec)) {
    std::string name = target.path().filename().string();
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "-w64-mingw32") != 0) continue;
    for (const auto &version : fs::directory_iterator(target.path(), ec))
      if (version.is_directory()) add_libraries_of(version.path(), libs);
  }
  std::sort(libs.begin(), libs.end());
  return libs;
}

// The members that reach the module run, counted from the archive's headers:
// all but the symbol index "/" and the long-name table "//". -1 when the
// file is not an archive.
long archive_members(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  char sig[8], header[60];
  if (!f.read(sig, 8) || std::memcmp(sig, "!<arch>\n", 8) != 0) return -1;
  long members = 0;
  while (f.read(header, 60)) {
    std::string name(header, 16);
    name.erase(name.find_last_not_of(' ') + 1);
    members += name != "/" && name != "//";
    long size = std::strtol(std::string(header + 48, 10).c_str(), nullptr, 10);
    f.seekg(size + (size & 1), std::ios::cur);
  }
  return members;
}

// One line of a pattern file (its CR LF removed), parsed field by field in
// the order the writer puts them: 32 leading items, " BB CCCC LLLL ", the
// public names or the no-name marker, the referenced names, the tail. A
// character-class record "$CTYPE=CCCC NAME" (or CTYPE2) is the other kind
// of line. Gives what broke, or nothing.
struct line_parser {
  const std::string &s;
  size_t at = 0;

  bool more() const { return at < s.size(); }
  bool next_is(char c) const { return more() && s[at] == c; }
  bool literal(const std::string &text) {
    if (s.compare(at, text.size(), text) != 0) return false;
    at += text.size();
    return true;
  }
  bool hex(int digits, unsigned long &v) {
    v = 0;
    for (int i = 0; i < digits; i++, at++) {
      if (!more()) return false;
      char c = s[at];
      if (c >= '0' && c <= '9') v = v * 16 + unsigned(c - '0');
      else if (c >= 'A' && c <= 'F') v = v * 16 + unsigned(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  // "HH" for a defined byte, ".." for a variable one; sets dots.
  bool item(bool &dots) {
    unsigned long v;
    dots = literal("..");
    return dots || hex(2, v);
  }
  // A name runs to the next blank; it may hold any other character.
  bool name() {
    size_t blank = s.find(' ', at);
    if (blank == std::string::npos || blank == at) return false;
    at = blank + 1;
    return true;
  }
  bool distance() {
    unsigned long v;
    literal("-");
    return hex(4, v);
  }
  std::string public_name() {
    if (!literal(":") || !distance()) return "public name offset";
    literal("@");
    if (!literal(" ")) return "public name offset";
    return name() ? "" : "public name";
  }
  std::string ref_name() {
    if (!literal("^") || !distance() || !literal(" ")) return "referenced name offset";
    return name() ? "" : "referenced name";
  }
  // The record's name ends the line.
  std::string ctype_record() {
    unsigned long crc;
    if (!(literal("$CTYPE2=") || literal("$CTYPE=")) || !hex(4, crc) || !literal(" ")) return "character-class record";
    return more() && s.find(' ', at) == std::string::npos ? "" : "character-class name";
  }

  std::string parse() {
    if (next_is('$')) return ctype_record();
    bool leading_dots[32], dots;
    for (int i = 0; i < 32; i++)
      if (!item(leading_dots[i])) return "leading item " + std::to_string(i + 1);
    unsigned long block, crc, length;
    if (!literal(" ") || !hex(2, block)) return "CRC block length";
    if (!literal(" ") || !hex(4, crc)) return "CRC";
    if (!literal(" ") || !hex(4, length) || !literal(" ")) return "length";
    if (!literal(":0000 ? "))
      for (bool first = true; first || next_is(':'); first = false)
        if (std::string e = public_name(); !e.empty()) return e;
    while (next_is('^'))
      if (std::string e = ref_name(); !e.empty()) return e;
    size_t tail = 0;
    bool tail_starts_variable = next_is('.');
    for (; more(); tail++)
      if (!item(dots)) return "tail item " + std::to_string(tail + 1);
    return check_lengths(block, crc, length, tail, tail_starts_variable, leading_dots);
  }

  // The length counts the leading items inside the section, the CRC block
  // and the tail. A block shorter than 255 bytes that the tail follows ended
  // at a variable byte.
  static std::string check_lengths(unsigned long block, unsigned long crc, unsigned long length, size_t tail,
                                   bool tail_starts_variable, const bool *leading_dots) {
    if (length >= 0x8000) return "length of 0x8000 or more";
    unsigned long inside = std::min(length, 32ul);
    if (length != inside + block + tail) return "length is not leading items + CRC block + tail";
    if (block == 0 && crc != 0) return "CRC of an empty block";
    if (block < 0xFF && tail > 0 && !tail_starts_variable) return "tail after a short CRC block starts defined";
    for (unsigned long i = inside; i < 32; i++)
      if (!leading_dots[i]) return "leading item " + std::to_string(i + 1) + " past the section end";
    return "";
  }
};

std::string line_problem(const std::string &line) {
  line_parser p{line};
  return p.parse();
}

// Lines of the expected shape and one break per field; each broken line names its field.
TEST(ToolchainLibrariesLineGrammar, NamesTheFieldThatBreaks) {
  const std::string lead8 = "558BECE8" + [] {
    std::string d;
    for (int i = 0; i < 28; i++) d += "..";
    return d;
  }();
  const std::string lead32 = "5589E583EC18" + std::string(52, '0');
  struct {
    std::string line, problem;
  } cases[] = {
      {lead8 + " 00 0000 0008 :0000 _bar ^0004 _foo ", ""},
      {lead8 + " 00 0000 0008 :0000 ? ", ""},
      {lead32 + " 02 1234 0024 :-0002@ f@8 :0010 ??0A@@QAE@XZ ^0004 $x:y^z ..C3", ""},
      {lead32 + " FF 1234 0120 :0000 big ^0004 g ..", ""},
      {lead32 + " FF 1234 0120 :0000 big 90", ""},
      {lead32 + " FF 1234 011F :0000 big ", ""},
      {"$CTYPE=F0AF __ctype", ""},
      {"$CTYPE2=F0AF __ctype", ""},
      {lead32.substr(0, 63) + ". 00 0000 0020 :0000 ? ", "leading item 32"},
      {"5." + lead8.substr(2) + " 00 0000 0008 :0000 ? ", "leading item 1"},
      {lead8 + " 0 0000 0008 :0000 ? ", "CRC block length"},
      {lead8 + " 00 00a0 0008 :0000 ? ", "CRC"},
      {lead8 + " 00 0000 008 :0000 ? ", "length"},
      {lead8 + " 00 0000 0008 ", "public name offset"},
      {lead8 + " 00 0000 0008 :0000  ", "public name"},
      {lead8 + " 00 0000 0008 :-000 f ", "public name offset"},
      {lead8 + " 00 0000 0008 :0000 f", "public name"},
      {lead8 + " 00 0000 0008 :0000 ? :0004 f ", "tail item 1"},
      {lead8 + " 00 0000 0008 :0000 ? ^04 g ", "referenced name offset"},
      {lead8 + " 00 0000 0008 :0000 ? ^0004 g", "referenced name"},
      {lead32 + " 02 1234 0024 :0000 f ..90C", "tail item 3"},
      {lead32 + " 02 1234 0025 :0000 f 90C3", "length is not leading items + CRC block + tail"},
      {lead32 + " 00 1234 0021 :0000 f ..", "CRC of an empty block"},
      {lead32 + " 02 1234 0024 :0000 f 90..", "tail after a short CRC block starts defined"},
      {"558BECE8" + std::string(56, '0') + " 00 0000 0008 :0000 ? ", "leading item 9 past the section end"},
      {lead32 + " 00 0000 8000 :0000 ? ", "length of 0x8000 or more"},
      {"$CTYPE3=F0AF __ctype", "character-class record"},
      {"$CTYPE=F0AF __ctype x", "character-class name"},
  };
  for (const auto &c : cases) EXPECT_EQ(line_problem(c.line), c.problem) << c.line;
}

// "NAME: skipped S, total T" with the marker exactly when S equals T.
bool parse_summary(const std::string &out, const std::string &input, long &skipped, long &total) {
  std::string head = input + ": skipped ";
  if (out.compare(0, head.size(), head) != 0) return false;
  char *end = nullptr;
  skipped = std::strtol(out.c_str() + head.size(), &end, 10);
  if (std::strncmp(end, ", total ", 8) != 0) return false;
  total = std::strtol(end + 8, &end, 10);
  std::string rest = end;
  return rest == (skipped == total ? " (SKIPPED ALL MODULES!)\n" : "\n") && skipped <= total;
}

// Checks a complete pattern file; gives what went wrong, or nothing, and the
// number of lines before the terminator.
std::string check_pattern_file(const std::string &written, long &lines) {
  const std::string end = "---\r\n";
  if (written.size() < end.size() || written.compare(written.size() - end.size(), end.size(), end) != 0)
    return "the pattern file does not end with its terminator";
  lines = 0;
  for (size_t at = 0; at < written.size() - end.size(); lines++) {
    size_t eol = written.find("\r\n", at);
    std::string line = written.substr(at, eol - at);
    std::string problem = line.find_first_of("\r\n") != std::string::npos ? "line end" : line_problem(line);
    if (!problem.empty()) return "line " + std::to_string(lines + 1) + ", " + problem + ": " + line.substr(0, 300);
    at = eol + 2;
  }
  return "";
}

struct library_result {
  std::string problem;  // empty when the run was as it should be
  long lines = 0;
  bool fatal = false;   // ended as its entry in fatal_libraries says
};

// Runs one library in dir.
library_result check_library(const temp_dir &dir, const std::string &path) {
  std::string input = fs::path(path).filename().string();
  std::string pat = input.substr(0, input.rfind('.')) + ".pat";
  fs::copy_file(path, dir.file(input), fs::copy_options::overwrite_existing);
  tool_result r = run_tool(dir, {"-s", input});
  bool has_pat = dir.exists(pat);
  std::string written = has_pat ? dir.read(pat) : "";
  fs::remove(dir.file(input));
  fs::remove(dir.file(pat));

  library_result res;
  std::string where = path + ": ";
  const expected_fatal *f = fatal_entry(path);
  if (f) {
    res.fatal = r.status == 1 && r.err == f->err && !has_pat;
    if (!res.fatal)
      res.problem = where + "expected to end with " + f->err + " (" + f->reason + "), got status " +
                    std::to_string(r.status) + ", " + r.err;
    return res;
  }
  if (r.status != 0) return {where + "status " + std::to_string(r.status) + ", " + r.err};
  if (!r.err.empty()) return {where + "standard error: " + r.err};
  long skipped = 0, total = 0;
  if (!parse_summary(r.out, input, skipped, total)) return {where + "summary: " + r.out};
  if (std::string p = check_pattern_file(written, res.lines); !p.empty()) return {where + p};
  if (res.lines != total - skipped)
    return {where + std::to_string(res.lines) + " lines, summary " + r.out};
  return res;
}

TEST(ToolchainLibraries, EveryLibraryRunsCleanlyWithSkip) {
  std::vector<std::string> libs = toolchain_libraries();
  if (libs.empty())
    GTEST_SKIP() << "no mingw-w64 libraries installed (tests/scripts/install-deps.sh installs them)";

  std::atomic<size_t> next{0};
  std::atomic<long> modules{0}, lines{0};
  std::mutex lock;
  std::vector<std::string> problems, fatal_ends;
  auto worker = [&] {
    temp_dir dir;
    for (size_t i; (i = next++) < libs.size();) {
      long members = archive_members(libs[i]);
      library_result r = check_library(dir, libs[i]);
      modules += std::max(members, 0l);
      lines += r.lines;
      std::lock_guard<std::mutex> g(lock);
      if (members < 0) problems.push_back(libs[i] + ": not an archive");
      if (!r.problem.empty()) problems.push_back(r.problem);
      if (r.fatal) fatal_ends.push_back(libs[i] + ": " + fatal_entry(libs[i])->reason);
    }
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; t++) threads.emplace_back(worker);
  for (auto &t : threads) t.join();

  std::sort(problems.begin(), problems.end());
  for (const auto &p : problems) ADD_FAILURE() << p;
  std::sort(fatal_ends.begin(), fatal_ends.end());
  for (const auto &f : fatal_ends) std::cout << "[ fatal    ] " << f << "\n";
  std::cout << "[ went over] " << libs.size() << " libraries, " << modules << " modules, " << lines
            << " pattern lines\n";
  RecordProperty("libraries", int(libs.size()));
  RecordProperty("modules", int(modules));
  RecordProperty("lines", int(lines));
}

}  // namespace

// The ELF libraries of Debian's development packages for the machines that
// the tool reads: every ".a" that each package installs (symbolic links and
// linker scripts aside), run with -s as the mingw-w64 libraries are. A
// package that is not installed fails: tests/scripts/install-deps.sh
// installs them. The modules that only -s lets through are found by our own
// reading of each member (cli/elf_file): the tool without -s must stop
// exactly when there is one, and with -s go through them.
namespace {

const char *const elf_packages[] = {
    "libc6-dev", "libc6-dev-i386-cross", "libc6-dev-arm64-cross", "libc6-dev-armhf-cross",
    "libc6-dev-armel-cross", "libstdc++-12-dev", "libstdc++-12-dev-i386-cross",
    "libstdc++-12-dev-arm64-cross", "libstdc++-12-dev-armhf-cross", "libstdc++-12-dev-armel-cross",
    "libgcc-12-dev", "libgcc-12-dev-i386-cross", "libgcc-12-dev-arm64-cross", "libgcc-12-dev-armhf-cross",
    "libgcc-12-dev-armel-cross", "musl-dev", "libnewlib-arm-none-eabi", "zlib1g-dev", "libssl-dev",
    // MIPS o32 of both byte orders, n64, 32-bit PowerPC, ELFv2 and ELFv1,
    // RISC-V and s390x.
    "libc6-dev-mips-cross", "libc6-dev-mipsel-cross", "libc6-dev-mips64-cross", "libc6-dev-mips64el-cross",
    "libc6-dev-powerpc-cross", "libc6-dev-ppc64-cross", "libc6-dev-ppc64el-cross", "libc6-dev-riscv64-cross",
    "libc6-dev-s390x-cross", "libstdc++-12-dev-mips-cross", "libstdc++-12-dev-mipsel-cross",
    "libstdc++-12-dev-mips64el-cross", "libstdc++-12-dev-powerpc-cross", "libstdc++-12-dev-ppc64el-cross",
    "libstdc++-12-dev-riscv64-cross", "libstdc++-12-dev-s390x-cross", "libgcc-12-dev-mips-cross",
    "libgcc-12-dev-mipsel-cross", "libgcc-12-dev-mips64-cross", "libgcc-12-dev-mips64el-cross",
    "libgcc-12-dev-powerpc-cross", "libgcc-12-dev-ppc64-cross", "libgcc-12-dev-ppc64el-cross",
    "libgcc-12-dev-riscv64-cross", "libgcc-12-dev-s390x-cross",
};

// The files the package installs, as dpkg lists them; empty when it is not installed.
std::vector<std::string> package_libraries(const std::string &package) {
  std::vector<std::string> libs;
  FILE *p = popen(("dpkg-query -L '" + package + "' 2>/dev/null </dev/null").c_str(), "r");
  if (!p) return libs;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string f = line;
    if (!f.empty() && f.back() == '\n') f.pop_back();
    std::error_code ec;
    if (f.size() > 2 && f.compare(f.size() - 2, 2, ".a") == 0 && fs::is_regular_file(fs::symlink_status(f, ec)))
      libs.push_back(f);
  }
  pclose(p);
  std::sort(libs.begin(), libs.end());
  return libs;
}

bool is_linker_script(const std::string &bytes) {
  for (const char *start : {"/* GNU ld script", "GROUP", "INPUT", "OUTPUT_FORMAT"})
    if (bytes.compare(0, std::strlen(start), start) == 0) return true;
  return false;
}

// Why a member is not a module of a machine the tool reads, or nothing.
std::string unreadable(const std::string &bytes) {
  if (bytes.compare(0, 4, "BC\xC0\xDE") == 0) return "LLVM bitcode";
  elf_file::file f = elf_file::read(bytes);
  if (!f.error.empty()) return "not ELF: " + f.error;
  if (f.type != 1) return "ELF type " + std::to_string(f.type);
  // x86-64, i386, AArch64, ARM, MIPS, PowerPC, 64-bit PowerPC, RISC-V, s390x
  static const std::set<unsigned> read = {62, 3, 183, 40, 8, 20, 21, 243, 22};
  if (!read.count(f.machine)) return "ELF machine " + std::to_string(f.machine);
  for (const auto &s : f.sections)
    if (s.name.rfind(".gnu.lto_", 0) == 0 && f.code_sections().empty()) return "GCC LTO";
  return "";
}

struct package_figures {
  long libraries = 0, members = 0, lines = 0;
  double seconds = 0;
  std::vector<std::string> unreadable;  // "library(member): why"
};

class ElfLibraries : public ::testing::TestWithParam<const char *> {};

// A linker script in place of a library ends the run and names what it
// groups; gives what went wrong, or nothing.
std::string check_linker_script(const temp_dir &dir, const std::string &path) {
  std::string input = fs::path(path).filename().string();
  fs::copy_file(path, dir.file(input), fs::copy_options::overwrite_existing);
  tool_result r = run_tool(dir, {"-s", input});
  fs::remove(dir.file(input));
  std::string head = input + " is a linker script, not a library: it names ";
  bool left = dir.exists(input.substr(0, input.rfind('.')) + ".pat");
  if (r.status == 1 && r.err.compare(0, head.size(), head) == 0 && !left) return "";
  return path + ": a linker script gave status " + std::to_string(r.status) + ", " + r.err;
}

TEST_P(ElfLibraries, EveryLibraryRunsCleanlyWithSkip) {
  std::string package = GetParam();
  std::vector<std::string> libs = package_libraries(package);
  ASSERT_FALSE(libs.empty()) << package << " is not installed (tests/scripts/install-deps.sh installs it)";
  // The sanitized build reads every eighth library of the largest package
  // (newlib's 363 multilib variants, 650 MB); the optimized build reads them all.
  size_t step = sanitized && libs.size() > 100 ? 8 : 1;
  package_figures fig;
  temp_dir dir;
  long scripts = 0;
  for (size_t i = 0; i < libs.size(); i += step) {
    const std::string &lib = libs[i];
    SCOPED_TRACE(lib);
    std::string bytes = read_file(lib);
    if (is_linker_script(bytes)) {
      EXPECT_EQ(check_linker_script(dir, lib), "");
      scripts++;
      continue;
    }
    std::string error;
    std::vector<elf_file::member> members;
    if (bytes.compare(0, 8, "!<arch>\n") == 0) members = elf_file::read_archive(bytes, error);
    else members.push_back({fs::path(lib).filename().string(), bytes});
    ASSERT_EQ(error, "");
    size_t before = fig.unreadable.size();
    for (const auto &m : members)
      if (std::string why = unreadable(m.bytes); !why.empty())
        fig.unreadable.push_back(lib + "(" + m.name + "): " + why);
    fig.libraries++;
    fig.members += long(members.size());

    auto start = std::chrono::steady_clock::now();
    library_result r = check_library(dir, lib);
    fig.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.problem, "");
    fig.lines += r.lines;
    if (fig.unreadable.size() == before) continue;

    // Without -s the first module that cannot be read ends the run.
    std::string input = fs::path(lib).filename().string();
    fs::copy_file(lib, dir.file(input), fs::copy_options::overwrite_existing);
    tool_result plain = run_tool(dir, {input});
    fs::remove(dir.file(input));
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_FALSE(dir.exists(input.substr(0, input.rfind('.')) + ".pat"));
  }
  for (const auto &u : fig.unreadable) std::cout << "[ skipped  ] " << u << "\n";
  std::printf("%s: %ld libraries%s, %ld members (%zu that -s skips), %ld pattern lines, %.2f s; %ld linker scripts\n",
              package.c_str(), fig.libraries, step > 1 ? " (a sample)" : "", fig.members, fig.unreadable.size(),
              fig.lines, fig.seconds, scripts);
}

std::string package_case(const ::testing::TestParamInfo<const char *> &info) {
  std::string n;
  for (const char *c = info.param; *c; c++)
    if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Packages, ElfLibraries, ::testing::ValuesIn(elf_packages), package_case);

}  // namespace
