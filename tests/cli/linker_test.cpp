// The masks against what a linker does. Each fixture's code is linked with
// lld-link twice, the second time with padding objects before it and between
// it and the symbols it refers to, and at another image base, so that every
// symbol it refers to lies elsewhere. Then, for every code section:
// - every byte that differs between the two images is ".." in the pattern,
//   and the bits that differ lie inside the fields of its relocations;
// - every ".." byte lies inside the field of one of its relocations, and
//   every byte of such a field is "..".
// The fields are read from the instruction encodings (cli/reloc_fields), not
// from the tool's tables. The relocations and section contents come from
// llvm-readobj-19, the sections' addresses in the images from the linker's
// map file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/link_helpers.h"
#include "cli/objdump_reader.h"
#include "cli/reloc_fields.h"
#include "cli/tool_runner.h"

namespace {

bool have_linker() {
  temp_dir dir;
  std::string out;
  return run_in(dir, "lld-link-19 --version", out) == 0;
}

// A padding object of the machine: code, data, read-only data, zero-filled
// data and thread-local data of the given sizes, and no symbols.
std::string padding(uint16_t machine, uint32_t code, uint32_t data, uint32_t rdata, uint32_t bss,
                    uint32_t tls) {
  coff::object o;
  o.magic = machine;
  auto add = [&](const char *name, uint32_t flags, uint32_t size, bool in_file) {
    coff::section s;
    s.name = name;
    s.flags = flags;
    if (in_file) s.data = std::string(size, '\0');
    else s.size = size;
    o.sections.push_back(s);
  };
  add(".text", 0x60500020, code, true);   // 16-byte aligned code
  add(".data", 0xC0500040, data, true);
  add(".rdata", 0x40500040, rdata, true);
  add(".bss", 0xC0500080, bss, false);
  add(".tls$", 0xC0500040, tls, true);
  return coff::build(o);
}

// The PE image: bytes at a relative virtual address.
struct image {
  std::string bytes;
  struct section {
    uint32_t rva, vsize, raw_size, raw_ptr;
  };
  std::vector<section> sections;

  uint32_t get(uint32_t off, int n) const {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | uint8_t(bytes.at(off + i));
    return v;
  }

  explicit image(const std::string &file) : bytes(file) {
    uint32_t pe = get(0x3C, 4);
    uint32_t count = get(pe + 6, 2), opt = get(pe + 20, 2);
    uint32_t table = pe + 24 + opt;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t h = table + 40 * i;
      sections.push_back({get(h + 12, 4), get(h + 8, 4), get(h + 16, 4), get(h + 20, 4)});
    }
  }

  std::string at(uint32_t rva, uint32_t size) const {
    for (const section &s : sections)
      if (rva >= s.rva && rva + size <= s.rva + s.raw_size) return bytes.substr(s.raw_ptr + rva - s.rva, size);
    ADD_FAILURE() << "no image bytes at rva 0x" << std::hex << rva;
    return std::string(size, '\0');
  }
};

// The addresses the linker gave the sections of one input: the map file's
// "file:(name)" lines. Sections of one name keep their order in the input;
// the linker sorts the names.
struct placed_section {
  std::string name;
  uint32_t rva, size;
  bool taken = false;
};

std::vector<placed_section> placed_sections(const std::string &map, const std::string &input) {
  std::vector<placed_section> out;
  std::istringstream lines(map);
  std::string head = input + ":(";
  for (std::string l; std::getline(lines, l);) {
    unsigned rva, size, align;
    char rest[512] = {};
    if (std::sscanf(l.c_str(), "%x %x %u %511[^\n]", &rva, &size, &align, rest) != 4) continue;
    std::string in = rest;
    if (in.compare(0, head.size(), head) != 0 || in.back() != ')') continue;
    out.push_back({in.substr(head.size(), in.size() - head.size() - 1), rva, size, false});
  }
  return out;
}

bool is_loaded(const readobj::section &s) {
  if ((s.flags & 0xEB08) != 0 || s.size == 0 || s.raw_data == 0) return false;
  return (s.flags & 0x20) != 0 || s.raw_name == ".text";
}

struct machine_case {
  const char *name;
  uint16_t magic;
  const char *lld_machine;
  const char *defs;                     // the object that defines what the fixtures refer to
  std::vector<const char *> fixtures;
  uint64_t base_a, base_b;
  std::vector<std::string> switches;    // of the tool, beyond -d and -M-1
  unsigned section_type;                // SECTION: the same index in both images
};

void PrintTo(const machine_case &m, std::ostream *os) { *os << m.name; }

// Figures of one machine's run, for the summary line.
struct tally {
  int sections = 0, relocations = 0, differing = 0, masked = 0;
  std::set<unsigned> types, changed_types;
};

std::string linker(const machine_case &m, uint64_t base, const std::string &out,
                   const std::vector<std::string> &inputs) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)base);
  std::string c = std::string("lld-link-19 /nologo /machine:") + m.lld_machine +
                  " /entry:entry /subsystem:console /nodefaultlib /opt:noref /opt:noicf" +
                  (m.magic == 0x014C ? " /safeseh:no" : "") + " /base:" + b + " /out:" + out + ".exe /lldmap:" +
                  out + ".map";
  for (const auto &i : inputs) c += " " + i;
  return c;
}

void check_section(const machine_case &m, const readobj::section &s, const std::string &a,
                   const std::string &b, const std::vector<bool> &masked, tally &t) {
  std::vector<uint8_t> field(s.size, 0);
  for (const auto &r : s.relocs) {
    reloc_fields::field f = reloc_fields::of(m.magic, r.type);
    EXPECT_TRUE(f.known) << "type " << r.type;
    t.types.insert(r.type);
    t.relocations++;
    for (uint32_t i = 0; i < 8 && r.offset + i < s.size; i++) field[r.offset + i] |= uint8_t(f.bits >> (8 * i));
  }
  for (uint32_t i = 0; i < s.size; i++) {
    uint8_t diff = uint8_t(a[i] ^ b[i]);
    t.differing += diff != 0;
    t.masked += masked[i];
    if (diff != 0) {
      EXPECT_TRUE(masked[i]) << "byte 0x" << std::hex << i << " differs between the images but is fixed";
      EXPECT_EQ(diff & ~field[i], 0) << "byte 0x" << std::hex << i << " differs outside every relocated field";
    }
    EXPECT_EQ(masked[i], field[i] != 0) << "byte 0x" << std::hex << i
                                       << (masked[i] ? " is masked outside every relocated field"
                                                     : " of a relocated field is fixed");
  }
  for (const auto &r : s.relocs)
    for (uint32_t i = 0; i < 8 && r.offset + i < s.size; i++)
      if (a[r.offset + i] != b[r.offset + i]) t.changed_types.insert(r.type);
}

void check_fixture(const machine_case &m, const char *fixture, tally &t) {
  SCOPED_TRACE(fixture);
  temp_dir dir;
  for (const char *f : {fixture, m.defs}) std::filesystem::copy_file(llvm19_fixture_path(f), dir.file(f));
  dir.write("pad1.obj", padding(m.magic, 0x30, 0x1230, 0x1110, 0x40, 0x20));
  dir.write("pad2.obj", padding(m.magic, 0x1050, 0x2340, 0x880, 0x1000, 0x48));
  std::string out;
  ASSERT_EQ(run_in(dir, linker(m, m.base_a, "a", {fixture, m.defs}), out), 0) << out;
  ASSERT_EQ(run_in(dir, linker(m, m.base_b, "b", {"pad1.obj", fixture, "pad2.obj", m.defs}), out), 0) << out;
  image a(dir.read("a.exe")), b(dir.read("b.exe"));
  auto placed_a = placed_sections(dir.read("a.map"), fixture), placed_b = placed_sections(dir.read("b.map"), fixture);

  std::string error;
  auto modules = readobj::read_modules(dir.file(fixture), true, error, "-19");
  ASSERT_EQ(modules.size(), 1u) << error;
  std::vector<std::string> args = {"-d", "-M-1"};
  args.insert(args.end(), m.switches.begin(), m.switches.end());
  args.push_back(fixture);
  tool_result r = run_tool(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream pat(dir.read(std::filesystem::path(fixture).stem().string() + ".pat"));
  for (std::string l; std::getline(pat, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l != "---") lines.push_back(l);
  }

  size_t line = 0;
  for (const auto &s : modules[0].sections) {
    if (!is_loaded(s)) continue;
    SCOPED_TRACE("section " + std::to_string(s.number) + " " + s.name);
    ASSERT_LT(line, lines.size()) << "fewer pattern lines than code sections";
    std::vector<bool> masked = masked_of_line(lines[line++], s.size);
    // The k-th section of a name is the k-th placed one of that name.
    auto find = [&](std::vector<placed_section> &placed) -> const placed_section * {
      for (auto &p : placed)
        if (!p.taken && p.name == s.name && p.size == s.size) {
          p.taken = true;
          return &p;
        }
      return nullptr;
    };
    const placed_section *pa = find(placed_a), *pb = find(placed_b);
    ASSERT_TRUE(pa && pb) << "not in the linker's map";
    check_section(m, s, a.at(pa->rva, s.size), b.at(pb->rva, s.size), masked, t);
    t.sections++;
  }
  EXPECT_EQ(line, lines.size()) << "more pattern lines than code sections";
}

const machine_case machines[] = {
    {"ARM64", 0xAA64, "arm64", "arm64_defs.obj",
     {"arm64_O0_calls.obj", "arm64_O2_calls.obj", "arm64_O2fs_calls.obj", "arm64_forms.obj"},
     0x140000000, 0x7FF650000, {}, 13},
    {"ARM64 (mingw)", 0xAA64, "arm64", "arm64gnu_defs.o",
     {"arm64gnu_O0_calls.o", "arm64gnu_O2_calls.o", "arm64gnu_O2fs_calls.o", "arm64gnu_forms.o"},
     0x140000000, 0x7FF650000, {}, 13},
    {"ARM64EC", 0xA641, "arm64ec", "arm64ec_defs.obj",
     {"arm64ec_O0_calls.obj", "arm64ec_O2_calls.obj", "arm64ec_O2fs_calls.obj", "arm64ec_forms.obj"},
     0x140000000, 0x7FF650000, {}, 13},
    {"ARMNT", 0x01C4, "arm", "armnt_defs.obj",
     {"armnt_O0_calls.obj", "armnt_O2_calls.obj", "armnt_O2fs_calls.obj", "armnt_forms.obj"},
     0x400000, 0x10000000, {}, 14},
    {"i386", 0x014C, "x86", "i386_defs.obj",
     {"mingw32_calls.o", "mingw32_O0_calls.o", "mingw32_O2fs_calls.o", "msvc32_calls.obj", "i386_forms.obj"},
     0x400000, 0x10000000, {"-Z"}, 10},
    {"AMD64", 0x8664, "x64", "amd64_defs.obj",
     {"mingw64_calls.o", "mingw64_bigobj_calls.o", "mingw64_O0_calls.o", "mingw64_O2fs_calls.o",
      "msvc64_calls.obj", "amd64_forms.obj"},
     0x140000000, 0x7FF650000, {"-Z"}, 10},
    // The AMD64 table lacks SECTION (type 10): declared as its 16-bit field.
    {"AMD64 (-r)", 0x8664, "x64", "amd64_defs.obj", {"amd64_secidx.obj"}, 0x140000000, 0x7FF650000,
     {"-Z", "-r10:0:2"}, 10},
};

class Linker : public ::testing::TestWithParam<machine_case> {
 protected:
  void SetUp() override {
    if (!readobj::available("-19") || !have_linker())
      GTEST_SKIP() << "llvm-readobj-19 or lld-link-19 is not installed (tests/scripts/install-deps.sh installs them)";
  }
};

TEST_P(Linker, ChangedBytesAreMaskedAndMasksAreFields) {
  const machine_case &m = GetParam();
  tally t;
  for (const char *f : m.fixtures) check_fixture(m, f, t);
  EXPECT_GT(t.differing, 0);
  // Every type moves with its symbol, except a section index: the padding
  // adds no output section.
  for (unsigned type : t.types) {
    if (type != m.section_type) {
      EXPECT_TRUE(t.changed_types.count(type)) << "no byte of a type " << type << " field changed";
    }
  }
  std::string types;
  for (unsigned type : t.types) types += " " + std::to_string(type);
  std::printf("%s: %d code sections, %d relocations of the types%s, %d bytes differ, %d masked\n", m.name,
              t.sections, t.relocations, types.c_str(), t.differing, t.masked);
}

std::string case_name(const ::testing::TestParamInfo<machine_case> &info) {
  std::string n;
  for (const char *c = info.param.name; *c; c++)
    if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Machines, Linker, ::testing::ValuesIn(machines), case_name);

}  // namespace
