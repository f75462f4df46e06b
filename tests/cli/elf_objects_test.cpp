// ELF relocatable objects run through the tool: what is read from a
// well-formed object, what each kind of ELF file that is not read gives, and
// one broken field at a time, each ending in one clear report and no pattern
// file (or, with -s where the module is skipped, a complete one).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "builder/elf_builder.h"
#include "cli/tool_runner.h"

namespace {

using elf::bytes;

// 40 bytes of x86-64 code: push %rbp; call callee (E8 and its field at 2);
// then nops and a ret.
bytes x86_code() {
  bytes b = coff::hex("55 E8 00 00 00 00 5D C3");
  b.append(31, '\x90');
  b += '\xC3';
  return b;
}

// entry (global, 0), helper (local function, 0x10), callee (undefined),
// data_obj (local object: no name), .Llabel (never a name).
elf::object x86_object() {
  elf::object o;
  o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, x86_code()});
  o.symbols = {
      {"helper", 0x10, elf::local, elf::func, 1},
      {"data_obj", 0x18, elf::local, elf::object_type, 1},
      {".Llabel", 0x08, elf::local, elf::notype, 1},
      {"entry", 0, elf::global, elf::func, 1},
      {"callee", 0, elf::global, elf::notype, 0},
  };
  o.sections.push_back(elf::reloc_section(o, 1, {{2, 5, 4, -4}}, true));  // PLT32 to callee
  return o;
}

// The leading 32 bytes with the call's field masked, then the other 8 in the
// CRC block; names in symbol-table order.
const char *const x86_line =
    "55E8........5DC3909090909090909090909090909090909090909090909090 08 46D3 0028 "
    ":0010@ helper :0000 entry ^0002 callee \r\n---\r\n";

struct run_case {
  const char *label;
  std::function<bytes()> make;
  std::vector<std::string> switches;
  int status;
  const char *err;        // a text the standard error holds; "" for none at all
  const char *pattern;    // the whole pattern file after success; none: only its terminator checked
  const char *readelf = nullptr;  // what llvm-readelf-19 reports for the same fault
};

// The pattern file of a run over the object alone; a failed run fails the test.
std::string pattern_of(const elf::object &o) {
  temp_dir dir;
  dir.write("x.o", elf::build(o));
  tool_result r = run_tool(dir, {"x.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? dir.read("x.pat") : "";
}

tool_result run_case_in(const temp_dir &dir, const run_case &c) {
  dir.write("x.o", c.make());
  std::vector<std::string> args = c.switches;
  args.push_back("x.o");
  return run_tool(dir, args);
}

bytes with(std::function<void(elf::object &)> edit) {
  elf::object o = x86_object();
  edit(o);
  return elf::build(o);
}

// The object with a data section (3) of 256 bytes 00 to FF, which defines
// the global __ctype (symbol 6) at 0.
bytes with_table(std::function<void(elf::object &)> edit) {
  return with([&](elf::object &o) {
    bytes table;
    for (int i = 0; i < 256; ++i) table += char(i);
    o.sections.push_back({".data", elf::progbits, elf::alloc, table});
    o.symbols.push_back({"__ctype", 0, elf::global, elf::object_type, 3});
    edit(o);
  });
}

// The table's record follows the code's line: sections are written in order.
const char *const x86_line_and_table =
    "55E8........5DC3909090909090909090909090909090909090909090909090 08 46D3 0028 "
    ":0010@ helper :0000 entry ^0002 callee \r\n$CTYPE=B9F1 __ctype\r\n---\r\n";

const std::vector<run_case> cases = {
    {"x86-64 object", [] { return elf::build(x86_object()); }, {}, 0, "", x86_line},
    {"big-endian numbers",  // the machine's routine is the same; only the numbers swap
     [] {
       elf::object o = x86_object();
       o.big = true;
       o.sections[1] = elf::reloc_section(o, 1, {{2, 5, 4, -4}}, true);
       return elf::build(o);
     }, {}, 0, "", x86_line},
    {"32-bit REL entries",
     [] {
       elf::object o = x86_object();
       o.is64 = false;
       o.machine = 3;
       o.sections[1] = elf::reloc_section(o, 1, {{2, 5, 2}}, false);  // PC32
       return elf::build(o);
     }, {}, 0, "", x86_line},
    {"section count and name index in section 0",
     [] {
       elf::object o = x86_object();
       o.shnum = 0;
       o.shstrndx = 0xFFFF;
       o.null_size = 6;
       o.null_link = 5;
       return elf::build(o);
     }, {}, 0, "", x86_line},
    {"extended section index of a symbol",
     [] {
       elf::object o = x86_object();
       o.symbols[3].shndx = 0xFFFF;
       elf::section x{".symtab_shndx", elf::symtab_shndx, 0, {}};
       x.data.assign(4 * 6, '\0');
       x.data[4 * 4] = 1;  // entry's slot (the null symbol is slot 0)
       x.link = 4;         // the symbol table, after the extra section
       x.entsize = 4;
       o.sections.push_back(x);
       o.sections[1].link = 4;
       return elf::build(o);
     }, {}, 0, "", x86_line},
    {"shared object", [] { return with([](elf::object &o) { o.type = 3; }); }, {}, 1,
     "x.o: an ELF shared object, not a relocatable object\n", nullptr},
    {"executable skipped with -s", [] { return with([](elf::object &o) { o.type = 2; }); }, {"-s"}, 0,
     "x.o: 1 module skipped that holds code tarsel cannot read: 1 linked ELF file (executable, "
     "shared object or core file)\n", "---\r\n"},
    {"core file", [] { return with([](elf::object &o) { o.type = 4; }); }, {}, 1,
     "x.o: an ELF core file, not a relocatable object\n", nullptr},
    {"machine not read", [] { return with([](elf::object &o) { o.machine = 2; }); }, {}, 1,
     "ELF machine 2 (SPARC) is not supported\n", nullptr},
    {"machine not read, skipped with -s", [] { return with([](elf::object &o) { o.machine = 2; }); },
     {"-s"}, 0,
     "x.o: 1 module skipped that holds code tarsel cannot read: 1 ELF object of a machine not read\n",
     "---\r\n"},
    {"machine without a name", [] { return with([](elf::object &o) { o.machine = 0x7777; }); }, {},
     1, "ELF machine 30583 (unknown) is not supported\n", nullptr},
    {"unknown class", [] { return with([](elf::object &o) { o.ident_class = 3; }); }, {}, 1,
     "x.o: an ELF file of unknown class, byte order or version\n", nullptr, "Invalid ELF class"},
    {"GCC LTO object",
     [] {
       elf::object o;
       o.sections.push_back({".gnu.lto_.symtab.0", elf::progbits, 0, bytes(16, '\1')});
       o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, {}});
       return elf::build(o);
     }, {}, 1, "x.o: a GCC LTO object (GIMPLE bytecode, no machine code)\n", nullptr},
    {"section table past the end", [] { return with([](elf::object &o) { o.shoff = 1 << 20; }); },
     {}, 1, "read error at 0x", nullptr, "section header table goes past the end of the file"},
    {"section count from section 0 past the end",
     [] {
       return with([](elf::object &o) {
         o.shnum = 0;
         o.null_size = 0xFFFFFFFFFFull;
       });
     }, {}, 1, "read error at 0x", nullptr, "section table goes past the end of file"},
    {"bad section header size", [] { return with([](elf::object &o) { o.shentsize = 40; }); }, {},
     1, "bad ELF section header size 40\n", nullptr, "invalid e_shentsize in ELF header: 40"},
    {"string table without a NUL", [] { return with([](elf::object &o) { o.strtab_nul = false; }); },
     {}, 1, "string table section 4 does not end with a NUL\n", nullptr,
     "string table section [index 4] is non-null terminated"},
    {"symbol table linked to itself", [] { return with([](elf::object &o) { o.symtab_link = 3; }); },
     {}, 1, "symbol table section 3 links to section 3, not to a string table\n", nullptr,
     "expected SHT_STRTAB, but got SHT_SYMTAB"},
    {"relocations linked to the string table",
     [] { return with([](elf::object &o) { o.sections[1].link = 4; }); }, {}, 1,
     "relocation section 2 links to section 4, not to the symbol table\n", nullptr},
    {"relocations for a section that is not there",
     [] { return with([](elf::object &o) { o.sections[1].info = 99; }); }, {}, 1,
     "relocation section 2 names section 99 of 6\n", nullptr},
    {"symbol index out of range",
     [] {
       return with([](elf::object &o) { o.sections[1].data = elf::relocs(o, {{2, 77, 4}}, true); });
     }, {}, 1, "bad symbol index 77 in relocation section 2\n", nullptr,
     "unable to read an entry with index 77 from SHT_SYMTAB section"},
    {"relocation past the section",
     [] {
       return with([](elf::object &o) { o.sections[1].data = elf::relocs(o, {{40, 5, 4}}, true); });
     }, {}, 1, "bad reloc offset\n", nullptr},
    {"name offset past the string table",
     [] { return with([](elf::object &o) { o.symbols[3].name_offset = 5000; }); }, {}, 1,
     "bad name offset 5000 of symbol 4\n", nullptr, "st_name (0x1388) is past the end of the string table"},
    // A data section's names only serve -c and -w, yet a fault in one is met
    // whether they are asked for or not.
    {"a data section's character-class table with -c", [] { return with_table([](elf::object &) {}); },
     {"-c"}, 0, "", x86_line_and_table},
    {"a data section's names without -c", [] { return with_table([](elf::object &) {}); }, {}, 0, "",
     x86_line},
    {"name offset past the string table, in a data section",
     [] { return with_table([](elf::object &o) { o.symbols[5].name_offset = 5000; }); }, {}, 1,
     "bad name offset 5000 of symbol 6\n", nullptr, "st_name (0x1388) is past the end of the string table"},
    {"name offset past the string table, in a data section, with -c",
     [] { return with_table([](elf::object &o) { o.symbols[5].name_offset = 5000; }); }, {"-c"}, 1,
     "bad name offset 5000 of symbol 6\n", nullptr},
    // The data symbol's fault comes first, as it comes first in the table.
    {"name offsets past the string table, in a data section and in the code",
     [] {
       return with_table([](elf::object &o) {
         o.symbols.insert(o.symbols.begin() + 3, o.symbols[5]);
         o.symbols.pop_back();
         o.symbols[3].name_offset = 4000;
         o.symbols[4].name_offset = 5000;
         o.sections[1].data = elf::relocs(o, {{2, 6, 4, -4}}, true);
       });
     }, {}, 1, "bad name offset 4000 of symbol 4\n", nullptr},
    {"symbol in a section that is not there",
     [] { return with([](elf::object &o) { o.symbols[3].shndx = 60; }); }, {}, 1,
     "symbol 4 names section 60 of 6\n", nullptr},
    {"symbol in a section that is not there, after an absolute one",
     [] {
       return with([](elf::object &o) {
         o.symbols[2].shndx = 0xFFF1;
         o.symbols[3].shndx = 60;
       });
     }, {}, 1, "symbol 4 names section 60 of 6\n", nullptr},
    // The string table is read before any section index is checked.
    {"symbol in a section that is not there, and a string table without a NUL",
     [] {
       return with([](elf::object &o) {
         o.symbols[3].shndx = 60;
         o.strtab_nul = false;
       });
     }, {}, 1, "string table section 4 does not end with a NUL\n", nullptr},
    {"code section past the end",
     [] { return with([](elf::object &o) { o.sections[0].size = 0x7FFFFFF0; }); }, {}, 1,
     "read error at 0x", nullptr},
    {"huge symbol table",
     [] { return with([](elf::object &o) { o.symtab_size = 24ull * 0x7FFFFFF; }); }, {}, 1,
     "read error at 0x", nullptr, "that is greater than the file size"},
    {"bad symbol entry size", [] { return with([](elf::object &o) { o.symtab_entsize = 16; }); },
     {}, 1, "bad entry size 16 of symbol table section 3\n", nullptr,
     "has invalid sh_entsize: expected 24, but got 16"},
    {"unknown relocation type",
     [] {
       return with([](elf::object &o) { o.sections[1].data = elf::relocs(o, {{2, 5, 200}}, true); });
     }, {}, 1, "unknown reloc type 200. (sec 1,addr 2)\n", nullptr},
    {"unknown relocation type declared with -r",
     [] {
       return with([](elf::object &o) { o.sections[1].data = elf::relocs(o, {{2, 5, 200}}, true); });
     }, {"-r200:0:4"}, 0, "", x86_line},
    {"extended index without its table",
     [] { return with([](elf::object &o) { o.symbols[3].shndx = 0xFFFF; }); }, {}, 1,
     "symbol 4 has no extended section index\n", nullptr,
     "found an extended symbol index (4), but unable to locate the extended symbol index table"},
};

class ElfObjects : public ::testing::TestWithParam<run_case> {};

TEST_P(ElfObjects, RunEndsAsExpected) {
  const run_case &c = GetParam();
  temp_dir dir;
  tool_result r = run_case_in(dir, c);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (*c.err == '\0') {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  if (c.status != 0) {
    EXPECT_FALSE(dir.exists("x.pat"));
    return;
  }
  ASSERT_TRUE(dir.exists("x.pat"));
  if (c.pattern != nullptr) {
    EXPECT_EQ(dir.read("x.pat"), c.pattern);
  }
}

std::string case_name(const ::testing::TestParamInfo<run_case> &info) {
  std::string name = info.param.label;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The independent reader finds the same fault in the same bytes.
class ElfFaults : public ::testing::TestWithParam<run_case> {};

TEST_P(ElfFaults, LlvmReadelfFindsTheSameFault) {
  const run_case &c = GetParam();
  temp_dir dir;
  dir.write("x.o", c.make());
  tool_result r = run_shell(dir, "llvm-readelf-19 -S -s -r x.o 2>&1");
  EXPECT_NE(r.out.find(c.readelf), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ElfObjects, ::testing::ValuesIn(cases), case_name);

std::vector<run_case> faults_readelf_reports() {
  std::vector<run_case> out;
  for (const run_case &c : cases)
    if (c.readelf != nullptr) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ElfFaults, ::testing::ValuesIn(faults_readelf_reports()), case_name);

// The ARM rules: bit 0 of a Thumb function's value is not part of its
// offset, and mapping symbols are never names; a pattern keeps its leading
// zero bytes.
TEST(ElfNames, ThumbBitAndMappingSymbols) {
  elf::object o;
  o.machine = 40;
  o.is64 = false;
  bytes code = coff::hex("00 00 70 47");  // movs r0, r0; bx lr
  code.append(36, '\x11');
  o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, code});
  o.symbols = {{"$t", 0, elf::local, elf::notype, 1},
               {"$d.realdata", 8, elf::local, elf::notype, 1},
               {"$x_not_mapping", 12, elf::local, elf::notype, 1},
               {"thumb_fn", 1, elf::global, elf::func, 1},
               {"alias_fn", 1, elf::global, elf::func, 1}};
  std::string pat = pattern_of(o);
  EXPECT_EQ(pat.substr(0, 8), "00007047");
  EXPECT_NE(pat.find(" :000C@ $x_not_mapping :0000 thumb_fn :0000 alias_fn "), std::string::npos) << pat;
}

// RISC-V mapping symbols ("$x" with or without its ISA string, "$d") are
// never names, and a PCREL_LO12 entry names the auipc's local label: the
// reference comes from the PCREL_HI20 entry that names the target.
TEST(ElfNames, RiscvMappingSymbolsAndPcrelPairs) {
  elf::object o;
  o.machine = 243;
  // auipc a0,0; addi a0,a0,0; ret; then nops
  bytes code = coff::hex("17 05 00 00 13 05 05 00 67 80 00 00");
  for (int i = 0; i < 7; ++i) code += coff::hex("13 00 00 00");
  o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, code});
  o.symbols = {{"$xrv64i2p1_m2p0_a2p1", 0, elf::local, elf::notype, 1},
               {"$d", 8, elf::local, elf::notype, 1},
               {"$x", 12, elf::local, elf::notype, 1},
               {".Lpcrel_hi0", 0, elf::local, elf::notype, 1},
               {"$xenon", 12, elf::local, elf::notype, 1},
               {"rv_fn", 0, elf::global, elf::func, 1},
               {"target_var", 0, elf::global, elf::notype, 0}};
  // PCREL_HI20 and RELAX at the auipc, PCREL_LO12_I and RELAX at the addi
  o.sections.push_back(elf::reloc_section(o, 1, {{0, 7, 23, 0}, {0, 0, 51, 0}, {4, 4, 24, 0},
                                                 {4, 0, 51, 0}}, true));
  std::string pat = pattern_of(o);
  EXPECT_EQ(pat.substr(0, 24), "17......1305....67800000") << pat;
  EXPECT_NE(pat.find(" :000C@ $xenon :0000 rv_fn ^0000 target_var "), std::string::npos) << pat;
}

// One 64-bit MIPS RELA entry: r_sym as a word in the object's byte order,
// then r_ssym, r_type3, r_type2 and r_type.
bytes n64_rela(uint64_t offset, uint32_t sym, uint8_t type, uint8_t type2, uint8_t type3, bool big) {
  bytes b;
  auto put = [&](uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b += char(v >> (8 * (big ? n - 1 - k : k)));
  };
  put(offset, 8);
  put(sym, 4);
  b += '\0';
  b += char(type3);
  b += char(type2);
  b += char(type);
  put(0, 8);
  return b;
}

// An n64 entry with three types (GPREL16, SUB, HI16 on the lui of the
// prologue's %hi(%neg(%gp_rel(f)))) masks the union of the types' fields on
// its own word, in both byte orders, and its name comes from r_sym.
TEST(ElfRelocs, MipsN64EntriesPackThreeTypes) {
  for (bool big : {false, true}) {
    elf::object o;
    o.machine = 8;
    o.big = big;
    // lui gp,0; daddu gp,gp,t9; then nops
    bytes code = big ? coff::hex("3C 1C 00 00 03 99 E0 2D") : coff::hex("00 00 1C 3C 2D E0 99 03");
    code.append(32, '\0');
    o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, code});
    o.symbols = {{"mips_fn", 0, elf::global, elf::func, 1},
                 {"far_away", 0, elf::global, elf::notype, 0}};
    elf::section rs = elf::reloc_section(o, 1, {}, true);
    rs.data = n64_rela(0, 2, 7, 24, 5, big);
    o.sections.push_back(rs);
    std::string pat = pattern_of(o);
    EXPECT_EQ(pat.substr(0, 16), big ? "3C1C....0399E02D" : "....1C3C2DE09903") << pat;
    EXPECT_NE(pat.find(" :0000 mips_fn ^0000 far_away "), std::string::npos) << pat;
  }
}

// ELFv1 PowerPC64: function symbols name descriptors in ".opd", whose
// ADDR64 entries name the code; a call to an undefined function masks the
// nop after it, where linkers write the TOC restore.
TEST(ElfNames, PowerPc64DescriptorsNameTheCode) {
  elf::object o;
  o.machine = 21;
  o.big = true;
  // bl ext_fn; nop; li r3,0; blr; then nops
  bytes code = coff::hex("48 00 00 01 60 00 00 00 38 60 00 00 4E 80 00 20");
  for (int i = 0; i < 8; ++i) code += coff::hex("60 00 00 00");
  o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, code});
  o.sections.push_back({".opd", elf::progbits, 3, bytes(48, '\0')});
  o.symbols = {{".text", 0, elf::local, elf::section_type, 1},
               {"opd_fn", 0, elf::global, elf::func, 2},
               {"second_fn", 24, elf::global, elf::func, 2},
               {"ext_fn", 0, elf::global, elf::notype, 0}};
  o.sections.push_back(elf::reloc_section(o, 1, {{0, 4, 10, 0}}, true));            // REL24
  o.sections.push_back(elf::reloc_section(o, 2, {{0, 1, 38, 8}, {24, 1, 38, 0}}, true));  // ADDR64
  std::string pat = pattern_of(o);
  EXPECT_EQ(pat.substr(0, 32), "................386000004E800020") << pat;
  EXPECT_NE(pat.find(" :0008 opd_fn :0000 second_fn ^0000 ext_fn "), std::string::npos) << pat;
}

// An archive of ELF members, each read as a single object is, and the
// listings of -d.
TEST(ElfArchive, MembersAreReadAndListed) {
  bytes obj = elf::build(x86_object());
  coff::archive a = coff::gnu_library({{"one.o", obj}, {"two.o", obj}});
  temp_dir dir;
  dir.write("lib.a", coff::build(a));
  tool_result r = run_tool(dir, {"-d", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MODULE one.o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MODULE two.o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("lib.a: skipped 0, total 2"), std::string::npos) << r.out;
}

// With -s the modules that are not read are passed over and counted by kind
// in the note at the input's end.
TEST(ElfArchive, SkippedModulesNotedByKind) {
  elf::object sparc = x86_object();
  sparc.machine = 2;
  elf::object shared = x86_object();
  shared.type = 3;
  elf::object lto;
  lto.sections.push_back({".gnu.lto_.symtab.0", elf::progbits, 0, bytes(16, '\1')});
  coff::archive a = coff::gnu_library({{"one.o", elf::build(x86_object())},
                                       {"sparc.o", elf::build(sparc)},
                                       {"libx.so", elf::build(shared)},
                                       {"lto.o", elf::build(lto)}});
  temp_dir dir;
  dir.write("lib.a", coff::build(a));
  tool_result r = run_tool(dir, {"-s", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("lib.a: skipped 3, total 4\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "lib.a: 3 modules skipped that hold code tarsel cannot read: 1 GCC LTO object (-flto: "
            "only .gnu.lto_* sections), 1 ELF object of a machine not read, 1 linked ELF file "
            "(executable, shared object or core file)\n");
  EXPECT_EQ(dir.read("lib.pat").substr(0, 4), "55E8");
}

// A text that stands in for a library as a linker script.
TEST(ElfLinkerScript, NamesTheFilesItLists) {
  temp_dir dir;
  dir.write("libm.a",
            "/* GNU ld script\n*/\nOUTPUT_FORMAT(elf64-x86-64)\n"
            "GROUP ( /usr/lib/x86_64-linux-gnu/libm-2.36.a /usr/lib/x86_64-linux-gnu/libmvec.a "
            "AS_NEEDED ( /lib/ld.so.2 ) )\n");
  tool_result r = run_tool(dir, {"libm.a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("libm.a is a linker script, not a library: it names libm-2.36.a libmvec.a "
                       "ld.so.2\n"),
            std::string::npos)
      << r.err;
  dir.write("notes.a", "GROUP is a word in this text, which is no script.\n");
  r = run_tool(dir, {"notes.a"});
  EXPECT_NE(r.err.find("notes.a is not ar/coff file"), std::string::npos) << r.err;
}

// The builder's objects read as what they describe to an independent reader.
TEST(ElfBuilder, ObjectReadsAsDescribedByLlvmReadelf) {
  temp_dir dir;
  dir.write("x.o", elf::build(x86_object()));
  tool_result r = run_shell(dir, "llvm-readelf-19 -s -r x.o");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("R_X86_64_PLT32"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("callee - 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FUNC    GLOBAL DEFAULT     1 entry"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FUNC    LOCAL  DEFAULT     1 helper"), std::string::npos) << r.out;
}

}  // namespace
