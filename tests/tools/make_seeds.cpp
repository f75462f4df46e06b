// Writes a small corpus of well-formed inputs, one file per case, for the
// fuzzer to start from: an object of every machine patterns are made for
// (both byte orders where that machine has them), the TI, wide and big-object
// headers, an import member and the archive forms, and the inputs that the
// campaign's switch sets look for (fuzz/switch-sets): character-class tables,
// relocation types that only -r declares, named members and functions; an ELF object of every ELF machine patterns
// are made for, and an archive of them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "builder/elf_builder.h"

using namespace std::string_literals;

namespace {

using coff::bytes;

// Relocation types each machine's masking table knows.
std::vector<uint16_t> known_types(uint16_t magic, uint16_t ti_target) {
  switch (magic) {
    case 0x014C: return {0, 6, 7, 10, 11, 12, 19, 20};
    case 0x8664: return {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13};
    case 0x0166: return {0, 1, 2, 3, 4, 5, 13, 34, 37};
    case 0x01A2: case 0x01A6: return {0, 2, 16};
    case 0x01C0: return {0, 1, 2, 3, 5, 6};
    case 0x01DF: return {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 15, 18, 22, 27};
    case 0x01F0: return {0, 2, 6, 8, 13};
    case 0x0500: case 0x0550: return {0, 14, 16, 24};
    case 0x8300: case 0x8301: case 0x8302: return {15, 16, 17, 18, 19, 20, 65, 66, 70, 72, 76, 77};
    case 0x0150: return {0, 6, 15, 16, 17, 18, 19, 20, 21};
    case 0x00C1: case 0x00C2:
      if (ti_target == 0x0099) return {0, 6, 15, 16, 17, 21, 80, 82, 84, 85};
      return {0, 6, 15, 16, 17, 18, 19, 20};
    default: return {0, 6, 15, 16, 17, 18, 19, 20};
  }
}

// A code section with a field every six bytes relocated against an external
// and a local symbol, one relocation of each of the types (by default every
// type the machine knows).
coff::object code_object(uint16_t magic, bool big_endian, uint16_t ti_target = 0,
                         std::vector<uint16_t> types = {}) {
  coff::object o;
  o.magic = magic;
  o.big_endian = big_endian;
  if (magic == 0x00C1 || magic == 0x00C2) o.ti_target = ti_target;
  coff::section text;
  for (int i = 0; i < 96; ++i) text.data.push_back(char(0x40 + i % 37));
  if (types.empty()) types = known_types(magic, ti_target);
  for (size_t i = 0; i < types.size() && 4 + 6 * i < 90; ++i)
    text.relocs.push_back({.vaddr = uint32_t(4 + 6 * i), .symndx = i % 2 ? 2 : 3, .type = types[i]});
  o.sections.push_back(text);
  o.sections.push_back({.name = ".data", .flags = 0xC0000040, .data = "data bytes"});
  o.symbols = {
      {.name = "_function_with_a_long_name", .value = 0, .scnum = 1, .sclass = 2},
      {.name = "_local", .value = 16, .scnum = 1, .sclass = 3},
      {.name = "_external_reference", .value = 0, .scnum = 0, .sclass = 2},
      {.name = "_table", .value = 0, .scnum = 2, .sclass = 2},
  };
  return o;
}

// A character-class table of 257 elements of the given width (the C
// runtime's, with its entry for EOF) under the name the -c and -w switches
// look for by default, in a read-only data section after the code, followed
// by pad zero bytes.
coff::object ctype_object(uint32_t width, uint32_t pad) {
  coff::object o = code_object(0x014C, false);
  coff::section table{.name = ".rdata", .flags = 0x40000040};
  for (uint32_t i = 0; i < 257 * width; ++i)
    table.data.push_back(char(i % 3 ? 0x01 + i % 5 : 0x20));
  table.data.append(pad, '\0');
  o.sections.push_back(table);
  o.symbols.push_back({.name = "__ctype", .value = 0, .scnum = 3, .sclass = 2});
  return o;
}

// A code section with more public names and references than the name
// lists hold without their index, some of them import names.
coff::object many_names_object() {
  coff::object o;
  o.magic = 0x8664;
  coff::section text;
  for (int i = 0; i < 200; ++i) text.data.push_back(char(0x50 + i % 29));
  for (int i = 0; i < 24; ++i) {
    std::string n = std::to_string(i);
    std::string ref = (i % 3 ? "_reference_" : "__imp__reference_") + n;
    o.symbols.push_back({.name = "_public_name_" + n, .value = uint32_t(8 * i), .scnum = 1});
    o.symbols.push_back({.name = ref, .scnum = 0});
    text.relocs.push_back({.vaddr = uint32_t(8 * i + 2), .symndx = 2 * i + 1, .type = 4});
  }
  o.sections.push_back(text);
  return o;
}

// ELF relocation types each machine's routine knows, a sample of each table.
std::vector<uint32_t> elf_types(uint16_t machine) {
  switch (machine) {
    case 62: return {0, 1, 2, 4, 9, 10, 11, 19, 20, 22, 34, 35, 41, 42};
    case 3: return {0, 1, 2, 3, 4, 9, 10, 15, 16, 18, 19, 39, 40, 43};
    case 183: return {0, 257, 258, 263, 275, 277, 282, 283, 285, 286, 311, 312, 541, 569};
    case 8: return {0, 2, 4, 5, 6, 9, 11, 12, 37, 46, 50, 60, 12 | 18 << 8, 7 | 24 << 8 | 5 << 16};
    case 20: return {0, 1, 4, 6, 10, 18, 23, 26, 67, 87, 95, 250, 252};
    case 21: return {0, 10, 38, 48, 50, 57, 64, 67, 90, 107, 109, 250, 252};
    case 22: return {0, 4, 17, 19, 20, 22, 26, 37, 38, 49, 57, 60};
    case 243: return {0, 16, 17, 19, 23, 24, 25, 26, 35, 43, 44, 45, 51, 60};
    default: return {0, 2, 10, 28, 29, 30, 43, 47, 51, 102, 103, 104, 107, 130};
  }
}

// The builder writes a little-endian r_info as the type word, then the
// symbol word; 64-bit MIPS has the symbol word, r_ssym, then r_type3,
// r_type2 and r_type as bytes.
void n64_little_endian(bytes &entries) {
  for (size_t at = 0; at + 24 <= entries.size(); at += 24) {
    bytes info = entries.substr(at + 8, 8);
    bytes n64 = info.substr(4, 4) + '\0' + info[2] + info[1] + info[0];
    entries.replace(at + 8, 8, n64);
  }
}

// A code section with a field every six bytes, relocated against an external,
// a local and a section symbol; a global, a local and a mapping symbol.
bytes elf_object(uint16_t machine, bool is64, bool big) {
  elf::object o;
  o.machine = machine;
  o.is64 = is64;
  o.big = big;
  elf::section text;
  for (int i = 0; i < 96; ++i) text.data.push_back(char(0x40 + i % 37));
  o.sections.push_back(text);
  o.sections.push_back({".data", elf::progbits, elf::alloc, "data bytes"});
  o.symbols = {
      {"local_function", 16, elf::local, elf::func, 1},
      {"$d.1", 40, elf::local, elf::notype, 1},
      {".text", 0, elf::local, elf::section_type, 1},
      {"function_with_a_long_name", 1, elf::global, elf::func, 1},
      {"table", 0, elf::global, elf::object_type, 2},
      {"external_reference", 0, elf::global, elf::notype, 0},
  };
  std::vector<elf::reloc> r;
  std::vector<uint32_t> types = elf_types(machine);
  for (size_t i = 0; i < types.size() && 8 + 6 * i < 88; ++i)
    r.push_back({8 + 6 * i, uint32_t(i % 3 == 0 ? 6 : i % 3 == 1 ? 1 : 3), types[i], 0});
  o.sections.push_back(elf::reloc_section(o, 1, r, is64));
  if (machine == 8 && is64 && !big) n64_little_endian(o.sections.back().data);
  return elf::build(o);
}

void write(const std::string &dir, const std::string &name, const bytes &data) {
  std::string path = dir + "/" + name;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr || std::fwrite(data.data(), 1, data.size(), fp) != data.size() ||
      std::fclose(fp) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

// Library members: a name and the member's bytes.
using modules_t = std::vector<std::pair<std::string, bytes>>;

// An object of every machine, in both byte orders where it has them, the TI,
// wide and big-object headers, an import member and an object with many
// names; the little-endian objects and the import member are given back as
// library members.
modules_t write_objects(const std::string &dir) {
  const uint16_t little[] = {0x014C, 0x8664, 0x014D, 0x0166, 0x01A2, 0x01A6, 0x01C0,
                             0x01F0, 0x0550, 0x8300, 0x8301, 0x8302};
  const uint16_t big[] = {0x0150, 0x01DF, 0x0500, 0x014C};
  modules_t modules;
  for (uint16_t m : little) {
    bytes b = coff::build(code_object(m, false));
    write(dir, "obj-" + hex4(m) + ".obj", b);
    modules.push_back({"module_" + hex4(m) + "_with_long_name.obj", b});
  }
  for (uint16_t m : big) write(dir, "obj-" + hex4(m) + "-be.obj", coff::build(code_object(m, true)));
  for (uint16_t id : {0x0092, 0x0097, 0x0099, 0x009C}) {
    for (uint16_t m : {0x00C1, 0x00C2}) {
      write(dir, "ti-" + hex4(m) + "-" + hex4(id) + ".obj", coff::build(code_object(m, false, id)));
    }
  }
  coff::object alpha = code_object(0x0183, false);
  alpha.kind = coff::layout::wide;
  write(dir, "alpha.obj", coff::build(alpha));
  coff::object bigobj = code_object(0x8664, false);
  bigobj.kind = coff::layout::bigobj;
  write(dir, "bigobj.obj", coff::build(bigobj));
  bytes import = coff::build(coff::import_member{});
  write(dir, "import.obj", import);
  modules.push_back({"import.obj", import});
  write(dir, "many-names.obj", coff::build(many_names_object()));
  return modules;
}

// The GNU, MSVC and BSD library forms, the 64-bit index and a thin archive.
void write_archives(const std::string &dir, const modules_t &modules) {
  write(dir, "gnu.a", coff::build(coff::gnu_library(modules)));
  coff::archive msvc;
  msvc.members = {{.name = "/", .data = bytes(8, '\0')}, {.name = "/", .data = bytes(12, '\0')},
                  {.name = "//", .data = "a_member_with_a_long_name.obj\0"s}};
  msvc.members.push_back({.name = "/0", .data = modules[0].second});
  msvc.members.push_back({.name = "short.obj/", .data = modules[1].second});
  write(dir, "msvc.lib", coff::build(msvc));
  // A BSD archive: its index and #1/ names, whose text begins the member.
  coff::archive bsd;
  bsd.members = {{.name = "__.SYMDEF", .data = bytes(8, '\0')},
                 {.name = "#1/32", .data = "a_member_with_a_long_name.obj\0\0\0"s + modules[0].second},
                 {.name = "short.obj", .data = modules[1].second}};
  write(dir, "bsd.a", coff::build(bsd));
  // The 64-bit symbol table, and a thin archive whose members name files.
  coff::archive sym64 = coff::gnu_library({modules[0], modules[1]});
  sym64.members.insert(sym64.members.begin(), {.name = "/SYM64/", .data = bytes(8, '\0')});
  write(dir, "sym64.a", coff::build(sym64));
  coff::archive thin;
  thin.signature = "!<thin>\n";
  thin.members = {{.name = "//", .data = "a_member_with_a_long_name.obj/\n"s},
                  {.name = "/0", .size_field = std::to_string(modules[0].second.size())}};
  write(dir, "thin.a", coff::build(thin));
}

// What the campaign's switch sets look for beyond the objects' names: -c and
// -w tables, alone and as a library's second member, types that i386 and
// AMD64 do not know, for -r, and machines whose patterns only -g asks for,
// each with a relocation layout of its own: ARM GNU COFF and Intel 960.
void write_switch_inputs(const std::string &dir, const modules_t &modules) {
  for (uint16_t m : {0x0A00, 0x0160})
    write(dir, "obj-" + hex4(m) + ".obj", coff::build(code_object(m, false)));
  write(dir, "ctype-1.obj", coff::build(ctype_object(1, 0)));
  write(dir, "ctype-1-pad.obj", coff::build(ctype_object(1, 7)));
  write(dir, "ctype-2.obj", coff::build(ctype_object(2, 0)));
  write(dir, "ctype.a", coff::build(coff::gnu_library(
                            {modules[1], {"ctype.obj", coff::build(ctype_object(2, 0))}})));
  write(dir, "undeclared-014c.obj", coff::build(code_object(0x014C, false, 0, {2, 9, 13, 21})));
  write(dir, "undeclared-8664.obj", coff::build(code_object(0x8664, false, 0, {10, 12, 14, 16})));
}

// An ELF object of every ELF machine patterns are made for, both byte orders
// for AArch64, and an archive of them.
void write_elf_objects(const std::string &dir) {
  struct elf_seed {
    const char *name;
    uint16_t machine;
    bool is64, big;
  };
  const elf_seed elf_seeds[] = {{"elf-x86-64.o", 62, true, false}, {"elf-i386.o", 3, false, false},
                                {"elf-aarch64.o", 183, true, false}, {"elf-aarch64-be.o", 183, true, true},
                                {"elf-arm.o", 40, false, false}, {"elf-mips.o", 8, false, true},
                                {"elf-mipsel.o", 8, false, false}, {"elf-mips64.o", 8, true, true},
                                {"elf-mips64el.o", 8, true, false}, {"elf-ppc.o", 20, false, true},
                                {"elf-ppc64.o", 21, true, true}, {"elf-ppc64le.o", 21, true, false},
                                {"elf-s390x.o", 22, true, true}, {"elf-riscv64.o", 243, true, false},
                                {"elf-riscv32.o", 243, false, false}};
  std::vector<std::pair<std::string, bytes>> elf_members;
  for (const elf_seed &e : elf_seeds) {
    bytes b = elf_object(e.machine, e.is64, e.big);
    write(dir, e.name, b);
    elf_members.push_back({e.name, b});
  }
  write(dir, "elf.a", coff::build(coff::gnu_library(elf_members)));
}

}  // namespace

// One group of seeds a call: another input format adds a group of its own.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  modules_t modules = write_objects(dir);
  write_archives(dir, modules);
  write_switch_inputs(dir, modules);
  write_elf_objects(dir);
  return 0;
}
