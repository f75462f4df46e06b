// The tool over objects and libraries made by real toolchains, checked
// against what llvm-readobj reads in the same files. The expected pattern
// file is derived here from that reading with the tool's own rules written
// out a second time, briefly: which sections are loaded, which symbols give
// public names, which bytes a relocation type masks on i386 and AMD64, the
// leading skip, the CRC-16 and the line's fields. Where the LLVM reading and
// the tool's differ by rule, the rule is applied here and said so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/objdump_reader.h"
#include "cli/reloc_fields.h"
#include "cli/tool_runner.h"

namespace {

// What -v and -d print before the run: the banner and the settings.
const std::string verbose_head =
    "tarsel: COFF parser, version 1.18\nPattern length: 32\nMinimal pattern defined bytes: 4\n";

// CRC-16/X-25 bit by bit (reflected polynomial 0x8408, start 0xFFFF, final
// complement), its two bytes exchanged.
uint16_t crc16(const uint8_t *p, size_t n) {
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; i++) {
    unsigned b = p[i];
    for (int bit = 0; bit < 8; bit++, b >>= 1)
      c = ((b ^ c) & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
  }
  c = uint16_t(~c);
  return uint16_t((c << 8) | (c >> 8));
}

TEST(RealObjectsCrc, MatchesTheChecksumsOfItsDefinition) {
  EXPECT_EQ(crc16(reinterpret_cast<const uint8_t *>("abc"), 3), 0x259E);
  EXPECT_EQ(crc16(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x6E90);
  EXPECT_EQ(crc16(nullptr, 0), 0x0000);
}

std::string hexf(const char *format, unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Windows on ARM: fixed-width instructions, whose first module turns the
// leading skip off.
bool is_arm_machine(unsigned m) { return m == 0x01C4 || m == 0xAA64 || m == 0xA641 || m == 0xA64E; }

struct name_entry {
  uint32_t offset;
  std::string text;
  bool local;
};

bool has_two_letters(const std::string &s) {
  int n = 0;
  for (unsigned char c : s) n += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return n >= 2;
}

// LLVM shows import thunks' names whole; the tool lists "__imp__f@8" as "f".
std::string without_imp(const std::string &s) {
  if (s.compare(0, 7, "__imp__") != 0) return s;
  std::string rest = s.substr(7);
  return rest.substr(0, rest.find('@'));
}

// A name already listed keeps its first offset and turns global when any
// occurrence is global.
void add_name(std::vector<name_entry> &list, const std::string &name, uint32_t offset, bool local) {
  if (!has_two_letters(name)) return;
  std::string text = without_imp(name);
  for (auto &e : list)
    if (e.text == text) {
      e.local = e.local && local;
      return;
    }
  list.push_back({offset, text, local});
}

bool is_global_class(unsigned c) { return c == 2 || c == 105 || c == 107; }

bool is_unknown_class(unsigned c) {
  return c == 14 || (c >= 19 && c <= 99) || c == 106 || (c >= 110 && c <= 128) || c == 133 ||
         (c >= 138 && c <= 142) || (c >= 145 && c <= 254);
}

// LLVM lists every symbol; the tool takes a public name only from these
// storage classes, by section number and type.
bool gives_public(const readobj::symbol &s) {
  unsigned derived = (s.type >> 4) & 3, basic = s.type & 15;
  if (is_global_class(s.storage_class)) return s.section > 0 || s.section < -4;
  if (s.storage_class == 3) return derived == 2 || (derived == 1 && basic != 10 && basic != 12 && basic != 15);
  if (s.storage_class == 6) return s.section != -1;
  return false;
}

// The tool keeps names in buffers of 1024 bytes.
std::string tool_name(const std::string &name) { return name.substr(0, 1023); }

// The bytes masked from the relocated address on, bit i for byte i, or -1
// for a type that ends the tool's run. i386 and AMD64 as the tool's tables
// have them; the Windows on ARM machines by the fields of their encodings.
int masked_bytes(unsigned machine, unsigned type) {
  if (machine == 0x014C) {
    if (type == 0) return 0;
    if (type == 10 || type == 19) return 0x03;
    if (type == 6 || type == 7 || type == 11 || type == 12 || type == 20) return 0x0F;
  } else if (machine == 0x8664) {
    if (type == 1) return 0xFF;
    if ((type >= 2 && type <= 9) || type == 11 || type == 13) return 0x0F;
  } else if (is_arm_machine(machine)) {
    reloc_fields::field f = reloc_fields::of(machine, type);
    if (f.known) return int(reloc_fields::bytes_of(f.bits));
  }
  return -1;
}

struct loaded_section {
  std::vector<uint8_t> bytes;
  std::vector<bool> defined;
  std::vector<name_entry> publics, refs;
};

// Every section is a candidate unless one of the flags in 0xEB08 is set or it
// has no bytes in the file; a candidate is loaded when it is code or its name
// field is exactly ".text" (LLVM's long-name resolution plays no part).
bool is_loaded(const readobj::section &s) {
  if ((s.flags & 0xEB08) != 0 || s.size == 0 || s.raw_data == 0) return false;
  return (s.flags & 0x20) != 0 || s.raw_name == ".text";
}

const readobj::symbol *symbol_at(const readobj::module &m, uint32_t index) {
  for (const auto &s : m.symbols)
    if (s.index == index) return &s;
  return nullptr;
}

void apply_relocs(const readobj::module &m, const readobj::section &s, loaded_section &out) {
  for (const auto &r : s.relocs) {
    if (r.offset >= s.size) {
      ADD_FAILURE() << m.name << ": relocation at 0x" << std::hex << r.offset << " past the section";
      continue;
    }
    if (r.symbol < m.symbol_count) {
      const readobj::symbol *sym = symbol_at(m, r.symbol);
      if (!sym) {
        ADD_FAILURE() << m.name << ": relocation names auxiliary slot " << r.symbol;
      } else if (!sym->name.empty() && sym->section != s.number) {
        add_name(out.refs, tool_name(sym->name), r.offset, !is_global_class(sym->storage_class));
      }
    }
    int n = masked_bytes(m.machine, r.type);
    if (n < 0) ADD_FAILURE() << m.name << ": unknown relocation type " << r.type << " of machine " << m.machine;
    for (uint32_t i = 0; i < 8 && n > 0 && r.offset + i < s.size; i++)
      if (n & (1 << i)) out.defined[r.offset + i] = false;
  }
}

std::vector<loaded_section> load_module(const readobj::module &m) {
  std::vector<loaded_section> out;
  if (m.sections.empty() || m.symbol_count == 0) return out;
  std::vector<std::vector<name_entry>> publics(m.sections.size());
  for (const auto &sym : m.symbols) {
    if (is_unknown_class(sym.storage_class)) ADD_FAILURE() << m.name << ": storage class " << sym.storage_class;
    if (!gives_public(sym)) continue;
    if (sym.section <= 0 || size_t(sym.section) > m.sections.size()) {
      ADD_FAILURE() << m.name << ": public name " << sym.name << " in section " << sym.section;
      continue;
    }
    add_name(publics[sym.section - 1], tool_name(sym.name), sym.value, !is_global_class(sym.storage_class));
  }
  for (const auto &s : m.sections) {
    if (!is_loaded(s)) continue;
    EXPECT_EQ(s.data.size(), s.size) << m.name << " section " << s.number;
    loaded_section l{s.data, std::vector<bool>(s.size, true), publics[s.number - 1], {}};
    l.bytes.resize(s.size);
    apply_relocs(m, s, l);
    out.push_back(std::move(l));
  }
  return out;
}

std::string distance(uint32_t offset, uint32_t start) {
  auto d = int16_t(uint16_t(offset - start));
  return (d < 0 ? "-" : "") + hexf("%04lX", (unsigned long)(d < 0 ? -d : d));
}

std::string byte_item(const loaded_section &s, uint32_t p) {
  return p < s.bytes.size() && s.defined[p] ? hexf("%02lX", s.bytes[p]) : "..";
}

// The line of one section with the start settings (pattern length 32, more
// than 4 defined bytes, leading skip on unless a Windows on ARM module has
// turned it off), or the verbose message of a section that gives none.
// Fields: leading pattern, CRC block length, CRC, length, public names,
// referenced names, tail.
void section_line(const std::string &module, const loaded_section &s, bool debug, bool skip,
                  std::string &line, std::string &message) {
  uint32_t size = uint32_t(s.bytes.size()), start = 0;
  while (skip && start < size && (!s.defined[start] || s.bytes[start] == 0)) start++;
  int defined = 0;
  for (uint32_t p = start; p < size; p++) defined += s.defined[p];
  bool ref_after = false;
  for (const auto &r : s.refs) ref_after = ref_after || r.offset >= start;
  if (defined <= 4 && !ref_after) {
    message = module + ": segment is too short!\n";
    return;
  }
  if (start > 0xFFFF) {
    message = module + ": segment start is too far (" + hexf("%08lX", start) + ")!\n";
    return;
  }
  if (size - start >= 0x8000) {
    message = module + ": segment is too big (" + std::to_string(size - start) + " bytes)!\n";
    return;
  }
  if (debug) line += module + " " + hexf("%04lX", start) + " ";
  uint32_t p = start;
  for (int i = 0; i < 32; i++, p++) line += byte_item(s, p);
  uint32_t n = 0;
  while (p < size && s.defined[p] && n < 255) n++, p++;
  uint16_t crc = n ? crc16(&s.bytes[p - n], n) : 0;
  line += " " + hexf("%02lX", n) + " " + hexf("%04lX", crc) + " " + hexf("%04lX", size - start) + " ";
  for (const auto &e : s.publics) line += ":" + distance(e.offset, start) + (e.local ? "@ " : " ") + e.text + " ";
  if (s.publics.empty()) line += ":0000 ? ";
  for (const auto &e : s.refs) line += "^" + distance(e.offset, start) + " " + e.text + " ";
  for (; p < size; p++) line += byte_item(s, p);
  line += "\r\n";
}

struct run_switches {
  bool skip_foreign = false;  // -s
  bool verbose = false;       // -v, or -d
  bool debug = false;         // -d
};

struct expected_run {
  std::string patterns;      // the pattern file
  std::string messages;      // standard output between the settings and the summary
  std::string warnings;      // standard error before any fatal report
  int skipped = 0, total = 0;
  std::string fatal_member;  // the member at which a run without -s ends
};

// The run over the modules, members of an archive at the given data offsets
// or one object file at offset 0.
expected_run derive(const std::string &input, const std::vector<readobj::module> &modules,
                    const std::vector<uint32_t> &starts, const run_switches &sw) {
  expected_run run;
  bool skip = true;
  for (size_t i = 0; i < modules.size(); i++) {
    const readobj::module &m = modules[i];
    std::string warning = "Warning [" + input + "] (" + m.name + "): ";
    std::string at = hexf("0x%lx", starts[i]);
    if (m.import_member) {
      if (!sw.skip_foreign) {
        if (sw.verbose) run.warnings += warning + "please note, not a coff module at " + at + "\n";
        run.fatal_member = m.name;
        return run;
      }
      run.skipped++, run.total++;
      if (sw.verbose) run.warnings += warning + "ar import header at " + at + ", skipping\n";
      continue;
    }
    if (sw.debug) run.messages += "MODULE " + m.name + "\n";
    skip = skip && !is_arm_machine(m.machine);
    if (m.sections.empty()) {
      if (sw.verbose) run.warnings += warning + "no sections at all\n";
      continue;
    }
    for (const auto &s : load_module(m)) {
      std::string line, message;
      section_line(m.name, s, sw.debug, skip, line, message);
      run.total++;
      run.skipped += line.empty();
      run.patterns += line;
      if (sw.verbose) run.messages += message;
    }
  }
  run.patterns += "---\r\n";
  return run;
}

std::string summary(const std::string &input, const expected_run &e) {
  return input + ": skipped " + std::to_string(e.skipped) + ", total " + std::to_string(e.total) +
         (e.skipped == e.total ? " (SKIPPED ALL MODULES!)" : "") + "\n";
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Compares two pattern files line by line, so that a difference in a large
// library is shown as its first differing line.
void expect_same_lines(const std::string &expected, const std::string &actual) {
  auto e = lines_of(expected), a = lines_of(actual);
  for (size_t i = 0; i < e.size() && i < a.size(); i++)
    if (e[i] != a[i]) {
      ADD_FAILURE() << "line " << i + 1 << " differs\n expected: " << e[i] << "\n   actual: " << a[i];
      return;
    }
  EXPECT_EQ(e.size(), a.size()) << "number of lines";
  EXPECT_TRUE(expected == actual) << "the pattern files differ in their last line end";
}

std::string pattern_name(const std::string &input) { return input.substr(0, input.rfind('.')) + ".pat"; }

bool has_ar_signature(const std::string &path) {
  char sig[8] = {};
  std::ifstream(path, std::ios::binary).read(sig, 8);
  return std::string(sig, 8) == "!<arch>\n";
}

// The data offset of every module: the archive's member list, which must
// name the modules that llvm-readobj read, or 0 for an object file.
std::vector<uint32_t> module_starts(const std::string &path, const std::vector<readobj::module> &modules,
                                    const std::string &version) {
  if (!has_ar_signature(path)) return std::vector<uint32_t>(modules.size(), 0);
  std::string error;
  std::vector<readobj::member> members = readobj::read_members(path, error, version);
  EXPECT_EQ(members.size(), modules.size()) << error;
  std::vector<uint32_t> starts;
  for (size_t i = 0; i < members.size() && i < modules.size(); i++) {
    EXPECT_EQ(members[i].name, modules[i].name) << "member " << i + 1;
    starts.push_back(members[i].data_offset);
  }
  return starts;
}

// Runs the tool over a copy of the file and compares everything it wrote with
// the derivation from LLVM's reading of the copy: the pattern file and the
// whole of both output streams.
// version names the LLVM release to read the file with (a suffix such as
// "-19"), for machines that an older release does not know.
void check_run(const std::string &source, const std::vector<std::string> &switches,
               const std::string &version = "") {
  std::string input = std::filesystem::path(source).filename().string();
  std::string trace = input + " with";
  for (const auto &s : switches) trace += " " + s;
  SCOPED_TRACE(trace);
  temp_dir dir;
  std::filesystem::copy_file(source, dir.file(input));
  std::string error;
  auto modules = readobj::read_modules(dir.file(input), true, error, version);
  ASSERT_FALSE(modules.empty()) << error;
  std::vector<uint32_t> starts = module_starts(dir.file(input), modules, version);
  ASSERT_EQ(starts.size(), modules.size());

  run_switches sw;
  for (const auto &s : switches) {
    sw.skip_foreign = sw.skip_foreign || s == "-s";
    sw.verbose = sw.verbose || s == "-v" || s == "-d";
    sw.debug = sw.debug || s == "-d";
  }
  expected_run e = derive(input, modules, starts, sw);
  std::vector<std::string> args = switches;
  args.push_back(input);
  tool_result r = run_tool(dir, args);
  std::string head = sw.verbose ? verbose_head + e.messages : "";

  if (!e.fatal_member.empty()) {
    EXPECT_EQ(r.status, 1);
    // Only import members end a run here; the report names their kind.
    EXPECT_EQ(r.err, e.warnings + "Fatal [" + input + "] (" + e.fatal_member +
                         "): not a coff module (an import member: -s skips it)\n");
    EXPECT_EQ(r.out, head);
    EXPECT_FALSE(dir.exists(pattern_name(input)));
    return;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, e.warnings);
  expect_same_lines(e.patterns, dir.read(pattern_name(input)));
  EXPECT_EQ(r.out, head + summary(input, e));
}

class RealObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!readobj::available()) GTEST_SKIP() << "llvm-readobj is not installed (tests/scripts/install-deps.sh installs it)";
  }
};

// Objects of calls.c from both mingw-w64 targets (classic and big-object
// headers; unoptimized, and optimized with one section per function, whose
// names sit in the string table while the empty ".text" gives nothing) and
// from the MSVC targets: code with calls to undefined functions, relocations
// against sections and statics, long names in the string table.
TEST_F(RealObjects, ObjectFilesMatchTheirReading) {
  for (const char *f : {"mingw32_calls.o", "mingw64_calls.o", "mingw64_bigobj_calls.o", "mingw32_O0_calls.o",
                        "mingw64_O0_calls.o", "mingw32_O2fs_calls.o", "mingw64_O2fs_calls.o", "msvc32_calls.obj",
                        "msvc64_calls.obj"})
    check_run(fixture_path(f), {});
}

// A GNU-style library and one of the MSVC target whose member names are in
// the long-name table; under -d every line carries the member's name.
TEST_F(RealObjects, LibrariesMatchTheirReading) {
  for (const char *f : {"libmingw32_fixture.a", "msvc32_fixture.lib"}) {
    check_run(fixture_path(f), {});
    check_run(fixture_path(f), {"-d"});
  }
}

// An import library: descriptor objects without code, and short import
// members that -s counts as skipped modules and that otherwise end the run.
TEST_F(RealObjects, ImportLibrarySkipsOrStopsAtImportMembers) {
  std::string error;
  auto modules = readobj::read_modules(fixture_path("fixture_imp.a"), false, error);
  ASSERT_FALSE(modules.empty()) << error;
  int imports = 0;
  for (const auto &m : modules) imports += m.import_member;
  ASSERT_GT(imports, 0) << "the fixture is meant to hold short import members";
  check_run(fixture_path("fixture_imp.a"), {"-s"});
  check_run(fixture_path("fixture_imp.a"), {});
}

// The runtime libraries that every program of the toolchain links, where
// they are installed: many modules, COMDAT code sections, sections that give
// no line, every relocation type the compilers use. One test per library:
// each is read whole by llvm-readobj and by the tool.
struct runtime_library {
  const char *name;     // the test's name
  const char *target;   // a library of the target's gcc, or
  const char *path;     // the library's full path
};

std::string runtime_library_path(const runtime_library &l) {
  if (l.target == nullptr) return l.path;
  std::string gcc = std::string("/usr/lib/gcc/") + l.target;
  std::vector<std::string> versions;
  if (std::filesystem::is_directory(gcc))
    for (const auto &v : std::filesystem::directory_iterator(gcc)) versions.push_back(v.path().string());
  std::sort(versions.begin(), versions.end());
  for (const std::string &v : versions)
    if (std::filesystem::exists(v + l.path)) return v + l.path;
  return "";
}

void PrintTo(const runtime_library &l, std::ostream *os) { *os << l.name; }

class RealRuntimeLibrary : public RealObjects, public ::testing::WithParamInterface<runtime_library> {};

TEST_P(RealRuntimeLibrary, MatchesItsReading) {
  std::string lib = runtime_library_path(GetParam());
  if (lib.empty() || !std::filesystem::exists(lib))
    GTEST_SKIP() << GetParam().name << " is not installed (tests/scripts/install-deps.sh)";
  check_run(lib, {"-s", "-d"});
}

const runtime_library runtime_libraries[] = {
    {"kernel32_i686", nullptr, "/usr/i686-w64-mingw32/lib/libkernel32.a"},
    {"mingwex_x86_64", nullptr, "/usr/x86_64-w64-mingw32/lib/libmingwex.a"},
    {"libgcc_i686", "i686-w64-mingw32", "/libgcc.a"},
    {"libstdcxx_i686", "i686-w64-mingw32", "/libstdc++.a"},
    {"libgcc_x86_64", "x86_64-w64-mingw32", "/libgcc.a"},
    {"libstdcxx_x86_64", "x86_64-w64-mingw32", "/libstdc++.a"},
};

INSTANTIATE_TEST_SUITE_P(Real, RealRuntimeLibrary, ::testing::ValuesIn(runtime_libraries),
                         [](const ::testing::TestParamInfo<runtime_library> &info) {
                           return std::string(info.param.name);
                         });

// -v and -d over real libraries: the whole of standard output, the banner and
// settings, every member's messages (a MODULE line for every object under -d;
// the sections that give no line) and the summary; and the whole of standard
// error, the warnings (an import member skipped at its data offset, or noted
// before the run ends without -s).
using RealVerbose = RealObjects;

TEST_F(RealVerbose, MessagesOfEveryMemberAndTheSummary) {
  const struct {
    const char *fixture;
    std::vector<std::string> switches;
  } runs[] = {
      {"fixture_imp.a", {"-v", "-s"}},        {"fixture_imp.a", {"-d", "-s"}},
      {"fixture_imp.a", {"-v"}},              {"libmingw32_fixture.a", {"-v"}},
      {"libmingw32_fixture.a", {"-d", "-s"}}, {"msvc32_fixture.lib", {"-v"}},
  };
  for (const auto &run : runs) check_run(fixture_path(run.fixture), run.switches);
}

// The i386 and AMD64 forms sources of the linker test: image-relative and
// section-relative fields, a section index and 64-bit addresses in code.
TEST_F(RealObjects, FormsObjectsMatchTheirReading) {
  for (const char *f : {"i386_forms.obj", "amd64_forms.obj"}) check_run(llvm19_fixture_path(f), {});
}

// Windows on ARM from clang-19 and its library tools: objects of the four
// targets unoptimized, optimized, and with one section per function, the
// forms sources that give the remaining relocation types, libraries of each
// machine, the ARM64X library whose ARM64 and ARM64EC members both give
// lines (its ARM64EC symbol index is passed over), and an import library.
class RealArmObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!readobj::available("-19")) GTEST_SKIP() << "llvm-readobj-19 is not installed (tests/scripts/install-deps.sh installs it)";
  }
};

const char *const arm_objects[] = {
    "arm64_O0_calls.obj",   "arm64_O2_calls.obj",   "arm64_O2fs_calls.obj",   "arm64_forms.obj",
    "arm64ec_O0_calls.obj", "arm64ec_O2_calls.obj", "arm64ec_O2fs_calls.obj", "arm64ec_forms.obj",
    "armnt_O0_calls.obj",   "armnt_O2_calls.obj",   "armnt_O2fs_calls.obj",   "armnt_forms.obj",
    "arm64gnu_O0_calls.o",  "arm64gnu_O2_calls.o",  "arm64gnu_O2fs_calls.o",  "arm64gnu_forms.o",
};

TEST_F(RealArmObjects, ObjectFilesMatchTheirReading) {
  for (const char *f : arm_objects) check_run(llvm19_fixture_path(f), {}, "-19");
}

TEST_F(RealArmObjects, LibrariesMatchTheirReading) {
  for (const char *f : {"arm64_fixture.lib", "arm64ec_fixture.lib", "arm64x_fixture.lib", "arm64x_forms.lib"}) {
    check_run(llvm19_fixture_path(f), {}, "-19");
    check_run(llvm19_fixture_path(f), {"-d"}, "-19");
  }
  std::string imports = llvm19_fixture_path("fixture_arm64_imp.lib");
  check_run(imports, {"-s"}, "-19");
  check_run(imports, {"-v", "-s"}, "-19");
  check_run(imports, {}, "-19");
}

// Every relocation type that clang writes for the machine is in the fixtures.
TEST_F(RealArmObjects, FixturesHoldEveryTypeTheCompilerWrites) {
  const struct {
    const char *prefix;
    std::vector<unsigned> types;
  } targets[] = {
      {"arm64_", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
      {"arm64ec_", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
      {"arm64gnu_", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
      {"armnt_", {1, 2, 10, 14, 15, 17, 18, 20, 21}},
  };
  for (const auto &t : targets) {
    std::vector<unsigned> seen;
    for (const char *f : arm_objects) {
      if (std::string(f).rfind(t.prefix, 0) != 0) continue;
      std::string error;
      for (const auto &m : readobj::read_modules(llvm19_fixture_path(f), false, error, "-19"))
        for (const auto &s : m.sections)
          for (const auto &r : s.relocs) seen.push_back(r.type);
    }
    for (unsigned type : t.types)
      EXPECT_NE(std::find(seen.begin(), seen.end(), type), seen.end()) << t.prefix << " type " << type;
  }
}

}  // namespace
