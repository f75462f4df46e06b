// The masks of ELF code against what two linkers do. Each fixture (an
// object, or the real members of a C library) is linked by ld.lld-19 and by
// the machine's GNU linker at several layouts: static executables at other
// image bases with padding objects before and after it, and, for position-
// independent code, executables and shared objects whose stubs lie in the
// link or in a shared object, so that the linkers apply each relocation and
// each relaxation they make. The stubs define every symbol that the fixture
// leaves undefined (thread-local ones in a TLS section). For every code
// section, against the pattern line the tool writes for it:
// - every byte that differs from the object in an image is ".." (a byte that
//   varies between images differs from the object in one of them);
// - every ".." byte lies in the field or the rewritten bytes of one of the
//   section's relocations, by the test's own table (cli/elf_fields), and
//   every byte of a field is "..";
// - every byte that a linker changed lies in such a field or rewrite;
// - a byte that changed outside every rewritten range changed only in bits
//   of a field.
// The input sections are found in the images through the linkers' maps; the
// objects and images are read by cli/elf_file. A machine whose linkers relax
// by default (RISC-V) is linked with relaxation off; a section whose size
// still changes in an image is passed over and counted. ld.lld-19 does not
// link ELFv1 (64-bit big-endian PowerPC): the GNU linker alone judges it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/elf_fields.h"
#include "cli/elf_file.h"
#include "cli/link_helpers.h"
#include "cli/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// A machine of the test: its tools, the image bases of the layouts, and how
// its stubs are written. The fixtures are the files of the fixtures' elf
// folder named after the machine.
struct machine {
  const char *name;        // file-name prefix of its fixtures
  unsigned e_machine;
  const char *gnu_ld, *gnu_as;
  const char *ret;         // a return instruction for a stub function
  bool interworking;       // ARM: stubs of ARM code in some layouts, Thumb in others
  uint64_t bases[4];       // image bases of the layouts
  const char *gnu_only;    // fixtures (names holding this) that ld.lld-19 cannot link
  std::vector<unsigned> unmoved;  // types whose field no layout changes
  const char *preamble = "";  // the first lines of every source assembled for it
  const char *ld_flags = "";  // for both linkers
  bool lld = true;         // ld.lld-19 links the machine
  bool descriptors = false;  // ELFv1: a function's symbol names its descriptor in .opd
  bool relaxes = false;    // sections may change size even so: passed over, counted
};

const machine machines[] = {
    {"x86_64", 62, "x86_64-linux-gnu-ld", "x86_64-linux-gnu-as", "ret", false,
     {0x400000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {}},
    {"i386", 3, "i686-linux-gnu-ld", "i686-linux-gnu-as", "ret", false,
     {0x8048000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {}},
    {"aarch64", 183, "aarch64-linux-gnu-ld", "aarch64-linux-gnu-as", "ret", false,
     {0x400000, 0x1000000, 0x5000000, 0x20000000},
     "_O2alt",   // ld.lld-19 lacks the traditional TLS dialect (TLSGD_ADR_PAGE21, TLSGD_ADD_LO12_NC)
     // Bits 32-63 of an address below 4 GiB (MOVW_UABS_G2, G2_NC, G3,
     // MOVW_SABS_G2) and bits 16-31 of a small TLS offset (TLSLE_MOVW_TPREL_G1)
     // are 0 at every layout.
     {267, 268, 269, 272, 545}},
    {"arm", 40, "arm-linux-gnueabihf-ld", "arm-linux-gnueabihf-as", "bx lr", true,
     {0x10000, 0x1000000, 0x5000000, 0x20000000},
     "_O2alt",  // ld.lld-19 lacks ARM's TLS descriptors (TLS_GOTDESC, THM_TLS_CALL)
     {}},
    // The high halves of small GOT offsets (GOT_HI16, CALL_HI16), of small
    // TLS offsets (TLS_DTPREL_HI16, TLS_TPREL_HI16) and of addresses below 4
    // GiB (HIGHEST) are 0 at every layout; PowerPC's likewise (DTPREL16_HA,
    // ADDR16_HIGHER, ADDR16_HIGHEST).
    {"mips", 8, "mips-linux-gnu-ld", "mips-linux-gnu-as", "jr $ra", false,
     {0x400000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {22, 30, 44, 49}, ".abicalls\n"},
    {"mipsel", 8, "mipsel-linux-gnu-ld", "mipsel-linux-gnu-as", "jr $ra", false,
     {0x400000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {22, 30, 44, 49}, ".abicalls\n"},
    {"mips64", 8, "mips64-linux-gnuabi64-ld", "mips64-linux-gnuabi64-as", "jr $ra", false,
     {0x120000000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {29, 44, 49}, ".abicalls\n"},
    {"mips64el", 8, "mips64el-linux-gnuabi64-ld", "mips64el-linux-gnuabi64-as", "jr $ra", false,
     {0x120000000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {29, 44, 49}, ".abicalls\n"},
    {"ppc", 20, "powerpc-linux-gnu-ld", "powerpc-linux-gnu-as", "blr", false,
     {0x10000000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {77}},
    // ELFv1, which ld.lld-19 does not link.
    {"ppc64", 21, "powerpc64-linux-gnu-ld", "powerpc64-linux-gnu-as", "blr", false,
     {0x10000000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {39, 41, 77}, "", "", /* lld */ false,
     /* descriptors */ true},
    {"ppc64le", 21, "powerpc64le-linux-gnu-ld", "powerpc64le-linux-gnu-as", "blr", false,
     {0x10000000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {39, 41, 77}, ".abiversion 2\n"},
    {"riscv32", 243, "riscv64-linux-gnu-ld -m elf32lriscv", "riscv64-linux-gnu-as -march=rv32gc -mabi=ilp32d", "ret",
     false, {0x10000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {}, "", "--no-relax", true, false,
     /* relaxes */ true},
    {"riscv64", 243, "riscv64-linux-gnu-ld", "riscv64-linux-gnu-as", "ret", false,
     {0x10000, 0x1000000, 0x5000000, 0x20000000}, nullptr, {}, "", "--no-relax", true, false, /* relaxes */ true},
    {"s390x", 22, "s390x-linux-gnu-ld", "s390x-linux-gnu-as", "br %r14", false,
     {0x1000000, 0x2000000, 0x5000000, 0x20000000}, nullptr, {}},
};

void PrintTo(const machine &m, std::ostream *os) { *os << m.name; }

// How a fixture may be linked: code that is not position-independent only
// into static executables; position-independent executable code (the C
// libraries' members) into executables; fully position-independent code
// into shared objects and against them as well.
enum class code_kind { fixed, pie, pic };

code_kind kind_of(const std::string &fixture) {
  if (fixture.size() > 2 && fixture.compare(fixture.size() - 2, 2, ".a") == 0) return code_kind::pie;
  return fixture.find("pic") != std::string::npos || fixture.find("alt") != std::string::npos ? code_kind::pic
                                                                                                : code_kind::fixed;
}

// One link: the kind of output, the image base (an index into the
// machine's bases), the inputs in order ("obj" stands for the fixture,
// "stubs.so" for the stubs as a shared object), and whether the ARM stubs
// are Thumb code.
struct layout {
  const char *name;
  const char *mode;
  int base;
  std::vector<std::string> inputs;
  bool thumb_stubs;
};

std::vector<layout> layouts_of(code_kind k) {
  std::vector<layout> l = {
      {"static", "-static", 0, {"start.o", "obj", "stubs.o"}, false},
      {"static padded", "-static", 1, {"pad1.o", "start.o", "obj", "pad2.o", "stubs.o"}, true},
      {"static stubs first", "-static", 2, {"stubs.o", "pad2.o", "obj", "pad1.o", "start.o"}, false},
  };
  if (k == code_kind::fixed)
    l.push_back({"static padded 2", "-static", 3, {"obj", "pad1.o", "stubs.o", "pad2.o", "start.o"}, true});
  if (k != code_kind::fixed) l.push_back({"pie", "-pie", 3, {"pad1.o", "start.o", "obj", "stubs.o"}, true});
  if (k == code_kind::pic) {
    l.push_back({"pie against a shared object", "-pie", 1, {"start.o", "obj", "stubs.so"}, false});
    l.push_back({"shared", "-shared", 0, {"obj", "stubs.o"}, false});
    l.push_back({"shared against a shared object", "-shared", 2, {"pad1.o", "obj", "pad2.o", "stubs.so"}, true});
  }
  return l;
}

struct linker {
  bool lld;  // ld.lld-19, or the machine's GNU linker
};
const linker linkers[] = {{true}, {false}};

std::string linker_command(const machine &m, const linker &l) { return l.lld ? "ld.lld-19" : m.gnu_ld; }

std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
  return b;
}

// Symbols that the linkers define themselves.
bool linker_defined(const std::string &name) {
  static const std::set<std::string> names = {
      "_GLOBAL_OFFSET_TABLE_", "_DYNAMIC", "_TLS_MODULE_BASE_", "__ehdr_start", "__executable_start",
      "_end", "_edata", "end", "edata", "etext", "_etext", "__bss_start",
      "__init_array_start", "__init_array_end", "__fini_array_start", "__fini_array_end",
      "__preinit_array_start", "__preinit_array_end", "__rela_iplt_start", "__rela_iplt_end",
      "__rel_iplt_start", "__rel_iplt_end", "__exidx_start", "__exidx_end",
      "_gp_disp", "__gnu_local_gp", "_gp", ".TOC.", "_SDA_BASE_", "_SDA2_BASE_", "__global_pointer$"};
  return names.count(name) || name.rfind("__start_", 0) == 0 || name.rfind("__stop_", 0) == 0;
}

// A fixture's modules: the object itself, or the archive's members.
struct module {
  std::string name;        // as the maps name its sections' file
  elf_file::file elf;
};

std::vector<module> modules_of(const std::string &fixture, const std::string &bytes) {
  std::vector<module> out;
  if (kind_of(fixture) != code_kind::pie) {
    out.push_back({fixture, elf_file::read(bytes)});
    return out;
  }
  std::string error;
  for (const auto &mem : elf_file::read_archive(bytes, error))
    out.push_back({fixture + "(" + mem.name + ")", elf_file::read(mem.bytes)});
  EXPECT_EQ(error, "") << fixture;
  return out;
}

// What every source assembled for the machine starts with.
std::string preamble(const machine &m) {
  std::string a = ".section .note.GNU-stack,\"\",%progbits\n";
  if (m.interworking) a += ".syntax unified\n.arch armv7-a\n.eabi_attribute 28, 1\n";
  return a + m.preamble;
}

// The stubs: a function for every undefined symbol, a thread-local variable
// for every undefined thread-local one.
std::string stubs_source(const machine &m, const std::vector<module> &modules, bool thumb) {
  std::set<std::string> defined, code, tls;
  for (const module &mod : modules)
    for (const auto &s : mod.elf.symbols)
      if (s.shndx != 0 && s.bind != 0) defined.insert(s.name);
  for (const module &mod : modules)
    for (const auto &s : mod.elf.symbols)
      if (s.shndx == 0 && !s.name.empty() && !defined.count(s.name) && !linker_defined(s.name))
        (s.type == 6 ? tls : code).insert(s.name);  // STT_TLS
  std::string a = preamble(m) + ".text\n";
  if (m.interworking) a += thumb ? ".thumb\n" : ".arm\n";
  int k = 0;
  for (const auto &n : code) {
    std::string q = "\"" + n + "\"";
    a += ".p2align 4\n.globl " + q + "\n.type " + q + ",%function\n";
    if (m.interworking && thumb) a += ".thumb_func\n";
    if (m.descriptors) {
      // The descriptor: entry point, TOC base, environment.
      std::string code_label = ".Lcode" + std::to_string(k++);
      a += ".pushsection .opd,\"aw\"\n.p2align 3\n" + q + ":\n.quad " + code_label + ", .TOC.@tocbase, 0\n.size " +
           q + ", 24\n.popsection\n" + code_label + ":\n" + m.ret + "\n";
      continue;
    }
    a += q + ":\n" + m.ret + "\n.size " + q + ", .-" + q + "\n";
  }
  a += ".section .tbss,\"awT\",%nobits\n.p2align 4\n";
  for (const auto &n : tls)
    a += ".globl \"" + n + "\"\n.type \"" + n + "\",%object\n.size \"" + n + "\", 16\n\"" + n + "\":\n.zero 16\n";
  return a;
}

// A padding object: code, data, read-only data, zero-filled and thread-local
// data of the given sizes, and no global symbols.
std::string padding_source(const machine &m, unsigned code, unsigned data, unsigned tdata, unsigned tbss) {
  std::string a = preamble(m);
  auto zero = [&](const char *section, unsigned n) {
    a += std::string(section) + "\n.zero " + std::to_string(n) + "\n";
  };
  zero(".text", code);
  zero(".data", data);
  zero(".section .rodata", data / 2);
  zero(".section .tdata,\"awT\",%progbits", tdata);
  zero(".section .tbss,\"awT\",%nobits", tbss);
  return a;
}

std::string start_source(const machine &m) {
  return preamble(m) + ".text\n.globl _start\n.type _start,%function\n_start:\n" + m.ret + "\n";
}

// Where a linker put the input sections: file, section name, address, size.
struct placed {
  std::string file, section;
  uint64_t addr, size;
  bool taken = false;
};

// ld.lld's map: "VMA LMA Size Align Out In Symbol", an input section's
// line ending in "file:(section)".
std::vector<placed> lld_map(const std::string &map) {
  std::vector<placed> out;
  std::istringstream lines(map);
  for (std::string l; std::getline(lines, l);) {
    unsigned long long vma, lma, size;
    unsigned align;
    char rest[1024] = {};
    if (std::sscanf(l.c_str(), "%llx %llx %llx %u %1023[^\n]", &vma, &lma, &size, &align, rest) != 5) continue;
    std::string in = rest;
    size_t open = in.rfind(":(");
    if (open == std::string::npos || in.back() != ')' || in.find(' ') != std::string::npos) continue;
    out.push_back({in.substr(0, open), in.substr(open + 2, in.size() - open - 3), vma, size});
  }
  return out;
}

// The GNU linker's map, after "Linker script and memory map": an input
// section's line " NAME 0xADDR 0xSIZE FILE", the name on a line of its own
// when it is long.
std::vector<placed> gnu_map(const std::string &map) {
  std::vector<placed> out;
  size_t start = map.find("Linker script and memory map");
  std::istringstream lines(start == std::string::npos ? "" : map.substr(start));
  std::string pending;
  for (std::string l; std::getline(lines, l);) {
    std::istringstream words(l);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    bool named = l.size() > 1 && l[0] == ' ' && l[1] != ' ' && !w.empty() && w[0][0] != '*';
    if (named && w.size() == 1) {
      pending = w[0];
      continue;
    }
    std::string name;
    if (named && w.size() == 4) name = w[0], w.erase(w.begin());
    else if (!pending.empty() && w.size() == 3 && l[0] == ' ' && l[1] == ' ') name = pending;
    pending.clear();
    if (name.empty() || w[0].rfind("0x", 0) != 0 || w[1].rfind("0x", 0) != 0) continue;
    out.push_back({w[2], name, std::stoull(w[0], nullptr, 16), std::stoull(w[1], nullptr, 16)});
  }
  return out;
}

struct image {
  std::string what;        // linker and layout, for the messages
  elf_file::file elf;
  std::vector<placed> sections;
};

// Figures of one machine's run, for the summary line.
struct tally {
  int fixtures = 0, links = 0, sections = 0, relocations = 0, changed = 0, masked = 0, field_bytes = 0;
  int resized = 0;  // sections passed over: their size changed in an image
  std::set<unsigned> types, changed_types;
};

// The relocations near a byte, for the messages: " (type at offset, ...)".
std::string near(const elf_file::section &s, uint64_t i) {
  std::string out;
  for (const auto &r : s.relocs)
    if (r.offset + 16 >= i && r.offset <= i + 16)
      out += (out.empty() ? " (type " : ", type ") + std::to_string(r.type) + " at " + hex(r.offset);
  return out.empty() ? out : out + ")";
}

// The type whose field a relocation writes: the types of an n64 entry
// compose, and the last that is not NONE stores the result.
unsigned storing_type(const elf_file::reloc &r) { return r.type3 ? r.type3 : r.type2 ? r.type2 : r.type; }

// The first byte of a relocation's rewritten range, from the section's start.
int64_t rewrite_base(const elf_fields::field &f, const elf_file::reloc &r) {
  return int64_t(f.word ? r.offset & ~uint64_t(3) : r.offset);
}

void check_section(const machine &m, const module &mod, const elf_file::section &s, const std::string &line,
                   std::vector<image> &images, tally &t) {
  SCOPED_TRACE(mod.name + " section " + std::to_string(s.index) + " " + s.name);
  uint64_t size = s.size;
  std::vector<uint8_t> field(size, 0);
  std::vector<bool> allowed(size, false), rewritten(size, false);
  for (const auto &r : s.relocs) {
    for (unsigned type : {r.type, r.type2, r.type3})
      EXPECT_TRUE(elf_fields::of(m.e_machine, type).known) << "type " << type << " is not in the test's table";
    elf_fields::field f = elf_fields::of(m.e_machine, storing_type(r));
    for (unsigned i = 0; i < f.size && r.offset + i < size; i++) {
      field[r.offset + i] |= elf_fields::byte_bits(f, i, mod.elf.big_endian);
      allowed[r.offset + i] = allowed[r.offset + i] || field[r.offset + i];
    }
    for (int64_t i = rewrite_base(f, r) + f.from; i <= rewrite_base(f, r) + f.to; i++)
      if (i >= 0 && uint64_t(i) < size) allowed[i] = rewritten[i] = true;
  }

  // Where the images hold the section; a size that changed passes it over.
  std::vector<std::pair<image *, placed *>> found;
  bool resized = false;
  for (image &img : images) {
    auto named = [&](const placed &q) { return !q.taken && q.file == mod.name && q.section == s.name; };
    auto p = std::find_if(img.sections.begin(), img.sections.end(),
                          [&](const placed &q) { return named(q) && q.size == size; });
    if (p != img.sections.end()) {
      p->taken = true;
      found.push_back({&img, &*p});
    } else if (m.relaxes && std::find_if(img.sections.begin(), img.sections.end(), named) != img.sections.end()) {
      resized = true;
    }
    // Otherwise a group member that another copy replaced.
  }
  if (resized) {
    t.resized++;
    return;
  }
  for (const auto &r : s.relocs) {
    elf_fields::field f = elf_fields::of(m.e_machine, storing_type(r));
    if (f.size > 0 || f.from <= f.to) t.types.insert(storing_type(r));  // NONE writes nothing
    t.relocations++;
  }
  std::vector<bool> masked = masked_of_line(line, uint32_t(size));
  std::vector<uint8_t> changed(size, 0);
  int placements = 0;
  for (auto [img, p] : found) {
    std::string bytes = img->elf.at(p->addr, size);
    EXPECT_EQ(bytes.size(), size) << img->what << ": no bytes at " << hex(p->addr);
    if (bytes.size() != size) continue;
    placements++;
    for (uint64_t i = 0; i < size; i++) changed[i] |= uint8_t(bytes[i] ^ s.bytes[i]);
    for (const auto &r : s.relocs) {
      elf_fields::field f = elf_fields::of(m.e_machine, storing_type(r));
      int64_t from = std::min(int64_t(r.offset), rewrite_base(f, r) + f.from);
      int64_t to = std::max(int64_t(r.offset + f.size) - 1, rewrite_base(f, r) + f.to);
      for (int64_t i = std::max(from, int64_t(0)); i <= to && uint64_t(i) < size; i++)
        if (bytes[i] != s.bytes[i]) t.changed_types.insert(storing_type(r));
    }
  }
  // A group member may have given way to another copy of its group.
  if (!(s.flags & 0x200)) {
    EXPECT_GT(placements, 0) << "in no image";
  }
  for (uint64_t i = 0; i < size; i++) {
    t.changed += changed[i] != 0;
    t.masked += masked[i];
    t.field_bytes += field[i] != 0;
    std::string at = "byte " + hex(i) + near(s, i) + ": ";
    if (changed[i]) {
      EXPECT_TRUE(masked[i]) << at << "changed by a linker but fixed";
      EXPECT_TRUE(allowed[i]) << at << "changed by a linker outside every field and rewritten byte of the table";
    }
    if (changed[i] && !rewritten[i]) {
      EXPECT_EQ(changed[i] & ~field[i], 0) << at << "changed outside the bits of every field";
    }
    if (masked[i]) {
      EXPECT_TRUE(allowed[i]) << at << "masked outside every field and rewritten byte";
    }
    if (field[i]) {
      EXPECT_TRUE(masked[i]) << at << "of a relocated field is fixed";
    }
  }
  t.sections++;
}

void check_fixture(const machine &m, const temp_dir &common, const std::string &fixture, tally &t) {
  SCOPED_TRACE(fixture);
  temp_dir dir;
  fs::copy_file(fixture_path("elf/" + fixture), dir.file(fixture));
  for (const char *f : {"pad1.o", "pad2.o", "start.o"}) fs::copy_file(common.file(f), dir.file(f));
  std::vector<module> modules = modules_of(fixture, dir.read(fixture));
  for (const module &mod : modules) ASSERT_EQ(mod.elf.error, "") << mod.name;
  std::string out;
  for (bool thumb : {false, true}) {
    std::string name = thumb ? "stubs_thumb" : "stubs";
    dir.write(name + ".s", stubs_source(m, modules, thumb && m.interworking));
    ASSERT_EQ(run_in(dir, std::string(m.gnu_as) + " " + name + ".s -o " + name + ".o", out), 0) << out;
  }

  std::vector<image> images;
  for (const linker &l : linkers) {
    if (l.lld && (!m.lld || (m.gnu_only && fixture.find(m.gnu_only) != std::string::npos))) continue;
    std::string ld = linker_command(m, l);
    std::string so = std::string("stubs_") + (l.lld ? "lld" : "gnu") + ".so";
    ASSERT_EQ(run_in(dir, ld + " " + m.ld_flags + " -shared -soname stubs.so stubs.o -o " + so, out), 0) << out;
    for (const layout &lay : layouts_of(kind_of(fixture))) {
      std::string what = ld + ", " + lay.name;
      std::string image_name = std::string(l.lld ? "lld" : "gnu") + std::to_string(images.size());
      std::string c = ld + " " + m.ld_flags + " " + lay.mode + " -Map=" + image_name + ".map -o " + image_name;
      c += (l.lld ? " --image-base=" : " -Ttext-segment=") + hex(m.bases[lay.base]);
      // MIPS's .eh_frame holds absolute words, which ld.lld-19 leaves to the
      // loader in position-independent output only when text relocations are
      // allowed; they lie outside the code.
      if (l.lld && m.e_machine == 8 && std::string(lay.mode) != "-static") c += " -z notext";
      for (const std::string &in : lay.inputs) {
        if (in == "obj") c += kind_of(fixture) == code_kind::pie ? " --whole-archive " + fixture + " --no-whole-archive"
                                                                 : " " + fixture;
        else if (in == "stubs.so") c += " " + so;
        else if (in == "stubs.o") c += lay.thumb_stubs && m.interworking ? " stubs_thumb.o" : " stubs.o";
        else c += " " + in;
      }
      out.clear();
      ASSERT_EQ(run_in(dir, c, out), 0) << c << "\n" << out;
      image img{what, elf_file::read(dir.read(image_name)), {}};
      ASSERT_EQ(img.elf.error, "") << what;
      std::string map = dir.read(image_name + ".map");
      img.sections = l.lld ? lld_map(map) : gnu_map(map);
      images.push_back(std::move(img));
      t.links++;
    }
  }

  tool_result r = run_tool(dir, {"-d", "-M-1", "-Z", fixture});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream pat(dir.read(fs::path(fixture).stem().string() + ".pat"));
  for (std::string l; std::getline(pat, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l != "---") lines.push_back(l);
  }
  size_t line = 0;
  for (const module &mod : modules)
    for (const elf_file::section *s : mod.elf.code_sections()) {
      ASSERT_LT(line, lines.size()) << "fewer pattern lines than code sections";
      check_section(m, mod, *s, lines[line++], images, t);
    }
  EXPECT_EQ(line, lines.size()) << "more pattern lines than code sections";
  t.fixtures++;
}

std::vector<std::string> fixtures_of(const machine &m) {
  std::vector<std::string> out;
  std::string prefix = std::string(m.name) + "_";
  for (const auto &e : fs::directory_iterator(fixture_path("elf"))) {
    std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0 && (e.path().extension() == ".o" || e.path().extension() == ".a")) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ElfLinker : public ::testing::TestWithParam<machine> {};

// The tools come with tests/scripts/install-deps.sh; a missing one fails.
TEST_P(ElfLinker, ChangedBytesAreMaskedAndMasksAreFieldsOrRewrites) {
  const machine &m = GetParam();
  temp_dir common;
  std::string out;
  std::vector<std::string> tools = {m.gnu_ld, m.gnu_as};
  if (m.lld) tools.push_back("ld.lld-19");
  for (const std::string &tool : tools)
    ASSERT_EQ(run_in(common, tool + " --version", out), 0)
        << tool << " is not installed (tests/scripts/install-deps.sh installs it)";
  common.write("pad1.s", padding_source(m, 0x30, 0x1230, 0x24, 0x40));
  common.write("pad2.s", padding_source(m, 0x1050, 0x2340, 0x48, 0x1000));
  common.write("start.s", start_source(m));
  for (const char *f : {"pad1", "pad2", "start"})
    ASSERT_EQ(run_in(common, std::string(m.gnu_as) + " " + f + ".s -o " + f + ".o", out), 0) << out;

  tally t;
  std::vector<std::string> fixtures = fixtures_of(m);
  ASSERT_FALSE(fixtures.empty());
  for (const std::string &f : fixtures) check_fixture(m, common, f, t);
  EXPECT_GT(t.changed, 0);
  // Every type's field changes in some image: the layouts move every symbol.
  std::string types, unchanged;
  for (unsigned type : t.types) {
    types += " " + std::to_string(type);
    bool expected = std::count(m.unmoved.begin(), m.unmoved.end(), type) != 0;
    if (!t.changed_types.count(type) && !expected) unchanged += " " + std::to_string(type);
  }
  EXPECT_EQ(unchanged, "") << "types whose bytes no linker changed";
  std::printf("%s: %d fixtures, %d links%s, %d code sections, %d relocations of the types%s (no byte changed:%s), "
              "%d bytes changed, %d masked, %d in fields",
              m.name, t.fixtures, t.links, m.lld ? "" : " (the GNU linker alone)", t.sections, t.relocations,
              types.c_str(), unchanged.empty() ? " none" : unchanged.c_str(), t.changed, t.masked, t.field_bytes);
  if (m.relaxes) std::printf("; %d sections passed over, their size changed", t.resized);
  std::printf("\n");
}

std::string case_name(const ::testing::TestParamInfo<machine> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Machines, ElfLinker, ::testing::ValuesIn(machines), case_name);

}  // namespace
