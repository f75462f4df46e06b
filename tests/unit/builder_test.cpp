// The test builder checked against independent readers (llvm-objdump,
// llvm-readobj, llvm-nm, llvm-ar) and against bytes written down by hand from the format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"

namespace {

using coff::bytes;
using coff::hex;

// The tests that need a tool ask here first and skip themselves when it is absent, so the checks
// against hand-written bytes still count on a machine without LLVM.
bool have(const char *tool) { return access(tool, X_OK) == 0; }

// Standard output of a shell command; the command's status must be 0.
std::string run(const std::string &cmd) {
  std::string out;
  // popen passes on standard output alone; a caller that also wants the tool's complaints in the
  // text adds 2>&1 to the command.
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't stand in a function
  // that returns a string.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// The text between a line "<title>" at column `indent` and its closing "]" or "}".
std::string block(const std::string &text, const std::string &title, size_t nth = 0) {
  size_t at = 0;
  for (size_t k = 0; k <= nth; ++k) {
    // The title must fill a whole line, its leading blanks included, and a line must come before
    // it, because the search wants a line feed on both sides. Each further round starts one past
    // the last match, so nth counts from 0.
    at = text.find("\n" + title + "\n", k ? at + 1 : 0);
    if (at == std::string::npos) return "";
  }
  // The closing bracket is looked for at the title's own indentation, so deeper ones are passed
  // over: for "  Symbol {" only a line that is exactly "  }" ends the block.
  size_t indent = title.find_first_not_of(' ');
  char close = title.back() == '[' ? ']' : '}';
  std::string end = "\n" + std::string(indent, ' ') + close + "\n";
  size_t stop = text.find(end, at + 1);
  // The result runs from the title to the line feed before the closing bracket, which is left out.
  // It starts with the title itself, so a search for a nested title works on it again. Without a
  // closing line it is the rest of the text.
  return text.substr(at + 1, stop == std::string::npos ? std::string::npos : stop - at);
}

// The value after "Key: " on the nth line that carries that key.
std::string value(const std::string &text, const std::string &key, size_t nth = 0) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(' ');
    // The key is compared at the first non-blank character and with its ": ", so "Name" does not
    // match a line "FileName: x.c".
    if (b == std::string::npos || line.compare(b, key.size() + 2, key + ": ") != 0) continue;
    if (nth-- == 0) return line.substr(b + key.size() + 2);
  }
  // A missing key gives a marker with its name instead of an empty string, so a failed comparison
  // shows which key was not found.
  return "<no " + key + ">";
}

// Upper-case digits without leading zeros, the form in which llvm-readobj prints offsets; 0 gives
// "0x0".
std::string hexnum(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The bytes go through a real file in the test's temporary directory. Standard error is merged
// into the result, so what the tool complains about shows up in the text of a failed check.
std::string readobj(const temp_dir &d, const std::string &name, const bytes &b) {
  d.write(name, b);
  return run("/usr/bin/llvm-readobj --file-headers --sections --symbols --relocations " +
             d.file(name) + " 2>&1");
}

// Without the cast a byte such as 0xC3 could be a negative char and differ from the int it is
// compared with. An index past the end throws.
uint8_t at(const bytes &b, size_t i) { return static_cast<uint8_t>(b.at(i)); }

// An i386 object with a code section that calls out and a data section.
coff::object i386_object() {
  coff::object o;
  o.timdat = 0x5F5E1000;
  o.flags = 0x0104;
  coff::section text;
  // 15 bytes: the call opcode E8 is at 3, so its operand is at 4, and A1 is at 8 with its operand
  // at 9. Those are the two relocation offsets on the next line.
  text.data = hex("55 89 E5 E8 00 00 00 00 A1 00 00 00 00 5D C3");
  // The second number is a symbol-table slot, and aux entries take slots too: _main is 0, .data 1,
  // its aux entry 2, the long external 3 and _lookup_table 4. Adding a symbol or an aux entry
  // before the external means changing the 3.
  text.relocs = {{4, 3, 0x0014}, {9, 1, 0x0006}};
  text.flags = 0x60500020;
  coff::section data;
  data.name = ".data";
  data.flags = 0xC0300040;
  data.data = hex("01 00 00 00 02 00 00 00");
  o.sections = {text, data};
  coff::symbol main_sym{"_main", 0, 1, 0x20, 2};
  coff::symbol data_sym{".data", 0, 2, 0, 3};
  // The first four bytes are the section's length, 8, little-endian; it must stay equal to the
  // size of the .data bytes above, and both readers print it.
  data_sym.aux = {hex("08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")};
  coff::symbol ext{"_a_rather_long_external", 0, 0, 0x20, 2};
  coff::symbol table{"_lookup_table", 4, 2, 0, 2};
  o.symbols = {main_sym, data_sym, ext, table};
  return o;
}

}  // namespace

TEST(Builder, HexParsesPairsAndIgnoresBlanks) {
  // The count 4 is needed because the last byte is a NUL, at which a plain C string would end. The
  // input mixes digit cases and has both a blank and a line feed between pairs.
  EXPECT_EQ(hex("55 8B ec\n00"), bytes("\x55\x8B\xEC\x00", 4));
  EXPECT_EQ(hex(""), bytes());
  // A lone digit is refused as well as a character that is no hex digit.
  EXPECT_THROW(hex("5"), std::invalid_argument);
  EXPECT_THROW(hex("5G"), std::invalid_argument);
}

TEST(Builder, EntrySizesFollowTheMagic) {
  struct {
    uint16_t magic;
    uint32_t reloc;
  } rows[] = {{0x0A00, 14}, {0x0500, 16}, {0x0550, 16}, {0x8300, 16}, {0x8301, 16},
              {0x8302, 16}, {0x8500, 16}, {0x00C1, 12}, {0x00C2, 12}, {0x0160, 12},
              {0x0161, 12}, {0x014C, 10}, {0x8664, 10}, {0x01DF, 10}};
  for (auto r : rows) EXPECT_EQ(coff::reloc_entry_size(r.magic), r.reloc) << std::hex << r.magic;
  EXPECT_EQ(coff::section_entry_size(0x00C2), 48u);
  EXPECT_EQ(coff::section_entry_size(0x00C1), 40u);
  coff::object o;
  // A default object is classic with 18-byte symbols; the big layout makes them 20 whatever the
  // magic was left at.
  EXPECT_EQ(coff::symbol_entry_size(o), 18u);
  o.kind = coff::layout::bigobj;
  EXPECT_EQ(coff::symbol_entry_size(o), 20u);
  // The layout goes back to classic first, so that the 24 below comes from the magic alone.
  o.kind = coff::layout::classic;
  o.magic = 0x0161;
  EXPECT_EQ(coff::symbol_entry_size(o), 24u);
}

TEST(Builder, TinyObjectHeaderBytes) {
  coff::object o;
  o.timdat = 0x11223344;
  o.flags = 0x0104;
  coff::section s;
  s.data = hex("C3");
  o.sections = {s};
  o.symbols = {{"_f", 0, 1, 0x20, 2}};
  bytes b = coff::build(o);
  // header 20, section 40, code 1, symbol 18, string-table length 4
  ASSERT_EQ(b.size(), 83u);
  // The symbol-table offset is 0x3D = 61, that is 20 + 40 + 1, and numbers are stored low byte
  // first.
  EXPECT_EQ(b.substr(0, 20), hex("4C 01 01 00 44 33 22 11 3D 00 00 00 01 00 00 00 00 00 04 01"));
  // The code lies at 0x3C = 60, right after the section table. The relocation pointer stays 0
  // because there are no relocations. The name and the flags are the defaults of a section.
  EXPECT_EQ(b.substr(20, 40), hex("2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
                                  "3C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 60"));
  EXPECT_EQ(at(b, 60), 0xC3);
  EXPECT_EQ(b.substr(61, 18), hex("5F 66 00 00 00 00 00 00 00 00 00 00 01 00 20 00 02 00"));
  // The length word counts itself, so an empty string table has length 4 and not 0.
  EXPECT_EQ(b.substr(79), hex("04 00 00 00"));
}

TEST(Builder, BigEndianSwapsNumbersButNotNamesOrBytes) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  o.flags = 0x0200;
  coff::section s;
  s.data = hex("7C 08 02 A6");
  s.relocs = {{0x00000002, 1, 0x1F02}};
  o.sections = {s};
  o.symbols = {{".text", 0x10, 1, 0x0020, 3}, {"a_long_long_name", 2, -2, 0, 2}};
  bytes b = coff::build(o);
  coff::placed p = coff::layout_of(o);
  // The symbol table starts at 0x4A = 74: header 20, section entry 40, data 4 and one relocation
  // of 10.
  EXPECT_EQ(b.substr(0, 20), hex("01 DF 00 01 00 00 00 00 00 00 00 4A 00 00 00 02 00 00 02 00"));
  EXPECT_EQ(p.symptr, 0x4Au);
  // The name is text, not a number, so it keeps its byte order and is filled up with NULs to 8.
  EXPECT_EQ(b.substr(20, 8), bytes(".text\0\0\0", 8));
  // size 4, raw data right after the table, relocations after the data
  EXPECT_EQ(b.substr(36, 20), hex("00 00 00 04 00 00 00 3C 00 00 00 40 00 00 00 00 00 01 00 00"));
  EXPECT_EQ(b.substr(56, 4), hex("60 00 00 20"));  // the default code flags
  EXPECT_EQ(b.substr(60, 4), hex("7C 08 02 A6"));
  EXPECT_EQ(b.substr(64, 10), hex("00 00 00 02 00 00 00 01 1F 02"));
  EXPECT_EQ(b.substr(74, 18), hex("2E 74 65 78 74 00 00 00 00 00 00 10 00 01 00 20 03 00"));
  // A name over 8 characters is stored as four zero bytes and an offset into the string table. The
  // first string has offset 4, just after the length word. Section -2 becomes FF FE in 16 bits.
  EXPECT_EQ(b.substr(92, 18), hex("00 00 00 00 00 00 00 04 00 00 00 02 FF FE 00 00 02 00"));
  // 0x15 = 21: the length word 4, the 16 characters and their NUL.
  EXPECT_EQ(b.substr(110), hex("00 00 00 15") + "a_long_long_name" + bytes(1, '\0'));
}

TEST(Builder, TiHeaderCarriesTargetIdAndWideSectionEntries) {
  coff::object o;
  o.magic = 0x00C2;
  o.ti_target = 0x0099;
  o.big_endian = true;
  coff::section s;
  s.data = hex("01 02");
  s.relocs = {{0x10, 0, 0x0011, 0x2233}};
  o.sections = {s};
  // With no string table, and no symbols either, the relocation is the last thing in the file,
  // which lets the check below compare everything from 72 on.
  o.strtab = false;
  bytes b = coff::build(o);
  coff::placed p = coff::layout_of(o);
  // The two-byte target id follows the 20 bytes of the common header and pushes the section table
  // to 22.
  EXPECT_EQ(p.scnhdr_offset, 22u);
  EXPECT_EQ(b.substr(20, 2), hex("00 99"));
  EXPECT_EQ(p.data_offset.at(0), 22u + 48u);
  EXPECT_EQ(b.substr(22 + 40, 8), bytes(8, '\0'));
  EXPECT_EQ(b.substr(70, 2), hex("01 02"));
  // The relocation entry has 12 bytes here: address, symbol index, then the fourth initializer
  // 0x2233 ahead of the type 0x0011, all high byte first.
  EXPECT_EQ(b.substr(72), hex("00 00 00 10 00 00 00 00 22 33 00 11"));
}

TEST(Builder, WideHeaderHasTheHighHalfOfTheSymbolOffset) {
  coff::object o;
  o.magic = 0x0183;
  o.kind = coff::layout::wide;
  o.big_endian = true;  // ignored: only classic headers are stored swapped
  // These values are written as given: the object has no symbols, yet the header says there are
  // 0x30 of them at an offset beyond the end of the file.
  o.symptr = 0x100;
  o.symptr_high = 1;
  o.nsyms = 0x30;
  o.opthdr = 8;
  o.flags = 0x0007;
  o.sections = {coff::section{}};
  o.strtab = false;
  bytes b = coff::build(o);
  EXPECT_EQ(b.substr(0, 24),
            hex("83 01 01 00 00 00 00 00 00 01 00 00 01 00 00 00 30 00 00 00 08 00 07 00"));
  // The header's 24 bytes and the 8 of the optional header. The size checked next shows that those
  // 8 bytes are really in the file, though nothing but opthdr was set.
  EXPECT_EQ(coff::layout_of(o).scnhdr_offset, 32u);
  EXPECT_EQ(b.size(), 32u + 40u);
}

TEST(Builder, Intel960SymbolsAre24BytesAndRelocationsStayLittleEndian) {
  coff::object o;
  o.magic = 0x0160;
  o.big_endian = true;
  coff::section s;
  s.data = hex("00 00 00 00");
  s.relocs = {{0x01020304, 0, 0x0011}};
  o.sections = {s};
  o.symbols = {{"_start", 0x40, 1, 0x0024, 2}};
  // One byte is enough as an aux entry: the builder fills it up with zeros to the symbol size, 24
  // here.
  o.symbols[0].aux = {hex("AA")};
  o.strtab = false;
  bytes b = coff::build(o);
  coff::placed p = coff::layout_of(o);
  // The address 0x01020304 comes out low byte first although the object is big-endian. The entry
  // is 12 bytes long, with two zero bytes after the type.
  EXPECT_EQ(b.substr(p.reloc_offset.at(0), 12), hex("04 03 02 01 00 00 00 00 11 00 00 00"));
  // Compared with the 18-byte form, two zero bytes follow the section number, the type takes four
  // bytes and two more zero bytes close the entry.
  EXPECT_EQ(b.substr(p.symptr, 24), hex("5F 73 74 61 72 74 00 00 00 00 00 40 00 01 00 00"
                                        "00 00 00 24 02 01 00 00"));
  EXPECT_EQ(b.substr(p.symptr + 24), hex("AA") + bytes(23, '\0'));
  EXPECT_EQ(b.substr(12, 4), hex("00 00 00 02"));  // two slots
}

TEST(Builder, OverridesReplaceTheComputedFields) {
  coff::object o = i386_object();
  o.nscns = 7;
  o.symptr = 0x1234;
  o.nsyms = 99;
  o.strtab_len = 2;
  o.trailer = "END";
  o.sections[0].size = 0x100;
  o.sections[0].scnptr = 0x200;
  o.sections[0].relptr = 0x300;
  o.sections[0].nreloc = 0xFFFF;
  o.sections[0].nlnno = 5;
  o.sections[0].paddr = 0xA;
  o.sections[0].vaddr_field = 0xB;
  o.symbols[0].numaux = 4;
  o.symbols[1].strx = 0x55;
  bytes b = coff::build(o);
  // The placement still tells where things really lie, not what the overrides claim: p.symptr is
  // used below to find the symbols, and 0x1234 would be past the end of the file.
  coff::placed p = coff::layout_of(o);
  EXPECT_EQ(b.substr(2, 2), hex("07 00"));
  EXPECT_EQ(b.substr(8, 8), hex("34 12 00 00 63 00 00 00"));
  EXPECT_EQ(b.substr(28, 24), hex("0A 00 00 00 0B 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00"
                                  "00 00 00 00"));
  EXPECT_EQ(b.substr(52, 4), hex("FF FF 05 00"));
  // The aux count is the last byte of the 18-byte entry. It says 4, but no aux entries are added,
  // so the next symbol still starts at +18.
  EXPECT_EQ(at(b, p.symptr + 17), 4);
  // A given string offset replaces the name even when the name would fit: ".data" is gone, with
  // zeros and 0x55 in its place.
  EXPECT_EQ(b.substr(p.symptr + 18, 8), hex("00 00 00 00 55 00 00 00"));
  // A length of 2 is less than the length word itself; the builder writes it unchanged, which lets
  // tests make malformed files.
  EXPECT_EQ(b.substr(p.strtab_offset, 4), hex("02 00 00 00"));
  EXPECT_EQ(b.substr(b.size() - 3), "END");
}

TEST(Builder, ReadobjAgreesOnAnI386Object) {
  if (!have("/usr/bin/llvm-readobj")) GTEST_SKIP() << "llvm-readobj is not installed";
  temp_dir d;
  coff::object o = i386_object();
  coff::placed p = coff::layout_of(o);
  std::string r = readobj(d, "a.obj", coff::build(o));
  std::string hdr = block(r, "ImageFileHeader {");
  EXPECT_EQ(value(hdr, "Machine"), "IMAGE_FILE_MACHINE_I386 (0x14C)");
  EXPECT_EQ(value(hdr, "SectionCount"), "2");
  EXPECT_NE(value(hdr, "TimeDateStamp").find("(0x5F5E1000)"), std::string::npos);
  EXPECT_EQ(value(hdr, "PointerToSymbolTable"), hexnum(p.symptr));
  // Four symbols and the one aux entry of .data, since the header counts slots.
  EXPECT_EQ(value(hdr, "SymbolCount"), "5");
  // 4 for the length word, then "_a_rather_long_external" and "_lookup_table" with NULs
  EXPECT_EQ(value(hdr, "StringTableSize"), "42");
  EXPECT_NE(hdr.find("Characteristics [ (0x104)"), std::string::npos);

  std::string scns = block(r, "Sections [");
  const char *names[] = {".text", ".data"};
  const char *flags[] = {"(0x60500020)", "(0xC0300040)"};
  for (size_t i = 0; i < 2; ++i) {
    // llvm-readobj prints the raw name bytes after the name, so only the first five characters are
    // compared.
    EXPECT_EQ(value(scns, "Name", i).substr(0, 5), names[i]);
    EXPECT_EQ(value(scns, "RawDataSize", i), std::to_string(o.sections[i].data.size()));
    EXPECT_EQ(value(scns, "PointerToRawData", i), hexnum(p.data_offset[i]));
    EXPECT_EQ(value(scns, "RelocationCount", i), std::to_string(o.sections[i].relocs.size()));
    // The flags stand on a line "Characteristics [ (0x...)" without a colon, which value() can't
    // find, so the whole section list is searched.
    EXPECT_NE(scns.find(std::string("Characteristics [ ") + flags[i]), std::string::npos);
  }
  EXPECT_EQ(value(scns, "PointerToRelocations", 0), hexnum(p.reloc_offset[0]));
  EXPECT_EQ(value(scns, "PointerToRelocations", 1), "0x0");

  std::string rel = block(r, "  Section (1) .text {");
  // The number in parentheses is the symbol slot of the relocation, so this also checks that the
  // aux entry was counted.
  EXPECT_NE(rel.find("0x4 IMAGE_REL_I386_REL32 _a_rather_long_external (3)"), std::string::npos);
  EXPECT_NE(rel.find("0x9 IMAGE_REL_I386_DIR32 .data (1)"), std::string::npos);

  std::string syms = block(r, "Symbols [");
  struct {
    const char *name, *value, *section, *sclass, *naux;
  } want[] = {{"_main", "0", ".text (1)", "External (0x2)", "0"},
              {".data", "0", ".data (2)", "Static (0x3)", "1"},
              {"_a_rather_long_external", "0", "IMAGE_SYM_UNDEFINED (0)", "External (0x2)", "0"},
              {"_lookup_table", "4", ".data (2)", "External (0x2)", "0"}};
  for (size_t i = 0; i < 4; ++i) {
    std::string s = block(syms, "  Symbol {", i);
    EXPECT_EQ(value(s, "Name"), want[i].name);
    EXPECT_EQ(value(s, "Value"), want[i].value);
    EXPECT_EQ(value(s, "Section"), want[i].section);
    EXPECT_EQ(value(s, "StorageClass"), want[i].sclass);
    EXPECT_EQ(value(s, "AuxSymbolCount"), want[i].naux);
  }
  EXPECT_EQ(value(block(syms, "  Symbol {", 0), "ComplexType"), "Function (0x2)");
  EXPECT_EQ(value(block(syms, "  Symbol {", 1), "Length"), "8");  // from the aux entry
}

// The whole of "llvm-objdump -h -r -t" after its file-name line (type and
// storage class in hex), written down from the records each object is built from.
TEST(Builder, ObjdumpAgreesOnSectionsRelocationsAndSymbols) {
  if (!have("/usr/bin/llvm-objdump")) GTEST_SKIP() << "llvm-objdump is not installed";
  coff::object big;
  big.magic = 0x8664;
  big.kind = coff::layout::bigobj;
  coff::section code;
  // 13 bytes with operands at 1 and 8. The slots used below are 4 for ext and 2 for .rdata,
  // because .file takes 0 and its aux entry takes 1.
  code.data = hex("E8 00 00 00 00 48 8B 05 00 00 00 00 C3");
  code.relocs = {{1, 4, 0x0004}, {8, 2, 0x0004}};
  coff::section rdata;
  rdata.name = ".rdata";
  rdata.flags = 0x40300040;
  rdata.data = "hello";
  big.sections = {code, rdata};
  coff::symbol file{".file", 0, -2, 0, 0x67};
  file.aux = {bytes("a_file_name.c")};
  big.symbols = {file, {".rdata", 0, 2, 0, 3}, {"function_of_long_name", 0, 1, 0x20, 2},
                 {"ext", 0, 0, 0x20, 2}};
  struct {
    const char *what;
    coff::object obj;
    const char *want;
  } cases[] = {
      {"i386", i386_object(),
       "file format coff-i386\n\n"
       "Sections:\n"
       "Idx Name          Size     VMA      Type\n"
       "  0 .text         0000000f 00000000 TEXT\n"
       "  1 .data         00000008 00000000 DATA\n\n"
       "SYMBOL TABLE:\n"
       "[ 0](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _main\n"
       "[ 1](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000000 .data\n"
       "AUX scnlen 0x8 nreloc 0 nlnno 0 checksum 0x0 assoc 0 comdat 0\n"
       "[ 3](sec  0)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 _a_rather_long_external\n"
       "[ 4](sec  2)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000004 _lookup_table\n\n"
       "RELOCATION RECORDS FOR [.text]:\n"
       "OFFSET   TYPE                     VALUE\n"
       "00000004 IMAGE_REL_I386_REL32     _a_rather_long_external\n"
       "00000009 IMAGE_REL_I386_DIR32     .data\n"},
      {"bigobj", big,
       "file format coff-x86-64\n\n"
       "Sections:\n"
       "Idx Name          Size     VMA              Type\n"
       "  0 .text         0000000d 0000000000000000 TEXT\n"
       "  1 .rdata        00000005 0000000000000000 DATA\n\n"
       "SYMBOL TABLE:\n"
       "[ 0](sec -2)(fl 0x00)(ty   0)(scl  67) (nx 1) 0x00000000 .file\n"
       "AUX a_file_name.c\n"
       "[ 2](sec  2)(fl 0x00)(ty   0)(scl   3) (nx 0) 0x00000000 .rdata\n"
       "[ 3](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 function_of_long_name\n"
       "[ 4](sec  0)(fl 0x00)(ty  20)(scl   2) (nx 0) 0x00000000 ext\n\n"
       "RELOCATION RECORDS FOR [.text]:\n"
       "OFFSET           TYPE                     VALUE\n"
       "0000000000000001 IMAGE_REL_AMD64_REL32    ext\n"
       "0000000000000008 IMAGE_REL_AMD64_REL32    .rdata\n"},
  };
  for (const auto &c : cases) {
    temp_dir d;
    d.write("x.obj", coff::build(c.obj));
    std::string out = run("/usr/bin/llvm-objdump -h -r -t " + d.file("x.obj") + " 2>&1");
    // The first line starts with the path of the temporary file, which changes from run to run, so
    // the comparison starts after it.
    size_t start = out.find("file format");
    // This must stop the test, because substr would throw with npos as its start.
    ASSERT_NE(start, std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.substr(start), c.want) << c.what;
  }
}

TEST(Builder, ReadobjAgreesOnAnAmd64Object) {
  if (!have("/usr/bin/llvm-readobj")) GTEST_SKIP() << "llvm-readobj is not installed";
  temp_dir d;
  coff::object o;
  o.magic = 0x8664;
  coff::section s;
  s.data = hex("48 83 EC 28 E8 00 00 00 00 48 83 C4 28 C3");
  s.relocs = {{5, 1, 0x0004}};
  o.sections = {s};
  o.symbols = {{"main", 0, 1, 0x20, 2}, {"external_function", 0, 0, 0x20, 2}};
  std::string r = readobj(d, "b.obj", coff::build(o));
  EXPECT_EQ(value(r, "Format"), "COFF-x86-64");
  EXPECT_EQ(value(r, "Machine"), "IMAGE_FILE_MACHINE_AMD64 (0x8664)");
  // The 14 bytes of code above; the call opcode is at 4, which puts the relocated operand at 5.
  EXPECT_EQ(value(r, "RawDataSize"), "14");
  EXPECT_NE(r.find("0x5 IMAGE_REL_AMD64_REL32 external_function (1)"), std::string::npos);
  EXPECT_EQ(value(block(r, "Symbols ["), "Name", 1), "external_function");
}

TEST(Builder, ReadobjAgreesOnABigObject) {
  if (!have("/usr/bin/llvm-readobj")) GTEST_SKIP() << "llvm-readobj is not installed";
  temp_dir d;
  coff::object o;
  o.magic = 0x8664;
  o.kind = coff::layout::bigobj;
  o.timdat = 0x10;
  coff::section s;
  s.data = hex("E8 00 00 00 00 C3");
  s.relocs = {{1, 3, 0x0004}};
  o.sections = {s};
  coff::symbol file{".file", 0, -2, 0, 0x67};
  file.aux = {bytes("x.c")};
  // slots: .file and its aux entry, f, then the long name
  o.symbols = {file, {"f", 0, 1, 0x20, 2}, {"callee_with_long_name", 0, 0, 0x20, 2}};
  bytes b = coff::build(o);
  coff::placed p = coff::layout_of(o);
  // 0 and FFFF where a classic object has its magic and section count, then version 2 and only
  // then the machine.
  EXPECT_EQ(b.substr(0, 8), hex("00 00 FF FF 02 00 64 86"));
  EXPECT_EQ(p.scnhdr_offset, 56u);
  std::string r = readobj(d, "big.obj", b);
  EXPECT_EQ(value(r, "Format"), "COFF-x86-64");
  EXPECT_EQ(value(r, "SectionCount"), "1");
  // Three symbols and the aux entry of .file; the callee is therefore slot 3, the index the
  // relocation carries.
  EXPECT_EQ(value(r, "SymbolCount"), "4");
  EXPECT_EQ(value(r, "PointerToSymbolTable"), hexnum(p.symptr));
  EXPECT_EQ(value(r, "PointerToRawData"), hexnum(p.data_offset[0]));
  EXPECT_NE(r.find("0x1 IMAGE_REL_AMD64_REL32 callee_with_long_name (3)"), std::string::npos);
  std::string syms = block(r, "Symbols [");
  EXPECT_EQ(value(block(syms, "  Symbol {", 0), "Section"), "IMAGE_SYM_DEBUG (-2)");
  EXPECT_EQ(value(syms, "FileName"), "x.c");
  EXPECT_EQ(value(block(syms, "  Symbol {", 1), "Name"), "f");
  EXPECT_EQ(value(block(syms, "  Symbol {", 2), "Name"), "callee_with_long_name");
}

TEST(Builder, ArchiveMembersAsArSeesThem) {
  if (!have("/usr/bin/llvm-ar")) GTEST_SKIP() << "llvm-ar is not installed";
  temp_dir d;
  bytes odd = "abc";  // odd size: a pad byte follows
  bytes obj = coff::build(i386_object());
  coff::archive a = coff::gnu_library({{"short.o", odd},
                                       {"a_member_name_over_15.o", obj},
                                       {"another_long_member.o", "xy"}});
  bytes b = coff::build(a);
  d.write("lib.a", b);
  // Only the real members are listed, in stored order; the symbol index and the long-name table
  // are not shown.
  EXPECT_EQ(run("/usr/bin/llvm-ar t " + d.file("lib.a")),
            "short.o\na_member_name_over_15.o\nanother_long_member.o\n");
  // Exactly three bytes come back, so the size field holds the true size and the pad byte is not
  // part of the member.
  EXPECT_EQ(run("/usr/bin/llvm-ar p " + d.file("lib.a") + " short.o"), odd);
  EXPECT_EQ(run("/usr/bin/llvm-ar p " + d.file("lib.a") + " a_member_name_over_15.o"), obj);
  EXPECT_EQ(run("/usr/bin/llvm-ar p " + d.file("lib.a") + " another_long_member.o"), "xy");
  // Two of the members are plain text and no objects, so whatever llvm-nm says about them on
  // standard error is dropped.
  if (have("/usr/bin/llvm-nm")) {
    EXPECT_NE(run("/usr/bin/llvm-nm " + d.file("lib.a") + " 2>/dev/null").find("T _main"),
              std::string::npos);
  }
}

TEST(Builder, ArchiveHeaderBytes) {
  coff::archive a;
  // The second member gives its own size text and end mark. Its data is empty although the size
  // says 7, and the builder writes it so.
  a.members = {{"x.o/", "abc"}, {"y.o/", "", std::string(" 7"), "`x"}};
  a.trailer = "T";
  bytes b = coff::build(a);
  // The magic, a header, three bytes and their pad, a second header without data, and the trailer.
  ASSERT_EQ(b.size(), 8u + 60u + 4u + 60u + 1u);
  EXPECT_EQ(b.substr(0, 8), "!<arch>\n");
  EXPECT_EQ(b.substr(8, 60), std::string("x.o/") + std::string(12, ' ') + "0           " +
                                 "0     0     644     3         `\n");
  EXPECT_EQ(b.substr(68, 4), "abc\n");
  // The size field starts 48 bytes into the header and is 10 wide; the two-byte end mark closes
  // the 60.
  EXPECT_EQ(b.substr(72 + 48, 12), " 7        `x");
  EXPECT_EQ(b.back(), 'T');
  a.members[0].pad = 'P';  // the pad byte may hold anything
  EXPECT_EQ(coff::build(a).substr(68, 4), "abcP");
  // The two names lie on either side of the limit: 15 characters and the closing "/" just fill the
  // 16-byte field, while 16 characters must go into the long-name table.
  coff::archive g = coff::gnu_library({{"name_of_16_chars", "1"}, {"fifteen_chars.o", "2"}});
  ASSERT_EQ(g.members.size(), 4u);
  EXPECT_EQ(g.members[0].name, "/");
  EXPECT_EQ(g.members[1].name, "//");
  EXPECT_EQ(g.members[1].data, "name_of_16_chars/\n");
  // "/0" is the offset of the name within the long-name table, which here holds that one name.
  EXPECT_EQ(g.members[2].name, "/0");
  EXPECT_EQ(g.members[3].name, "fifteen_chars.o/");
}

TEST(Builder, ImportMemberAsNmSeesIt) {
  coff::import_member m;
  m.timdat = 0x01020304;
  bytes b = coff::build(m);
  // 0F is the length of what follows the 20-byte header: "_foo@4" and "foo.dll", each with its
  // NUL, 7 + 8 = 15.
  EXPECT_EQ(b.substr(0, 20), hex("00 00 FF FF 00 00 4C 01 04 03 02 01 0F 00 00 00 00 00 04 00"));
  EXPECT_EQ(b.substr(20), bytes("_foo@4\0foo.dll\0", 15));
  // The skip comes after the byte checks, so those run even without llvm-nm.
  if (!have("/usr/bin/llvm-nm")) GTEST_SKIP() << "llvm-nm is not installed";
  temp_dir d;
  d.write("imp.a", coff::build(coff::gnu_library({{"foo.dll", b}})));
  std::string nm = run("/usr/bin/llvm-nm " + d.file("imp.a") + " 2>&1");
  // One import member gives two symbols: the pointer with the __imp_ prefix and the function
  // itself.
  EXPECT_NE(nm.find("__imp__foo@4"), std::string::npos) << nm;
  EXPECT_NE(nm.find(" T _foo@4"), std::string::npos) << nm;
}

// From its long-name table on, a library written by the cross toolchain's ar
// (deterministic mode) holds exactly what gnu_library lays out; only the
// symbol index and the header fields of the special members differ.
TEST(Builder, GnuLibraryMatchesTheCrossToolchainsAr) {
  if (!have("/usr/bin/llvm-ar")) GTEST_SKIP() << "llvm-ar is not installed";
  std::string lib = fixture_path("libmingw32_fixture.a");
  bytes real = read_file(lib);
  // The members are taken out of the fixture itself, so any difference found below lies in the
  // archive layout and not in their contents.
  bytes calls = run("/usr/bin/llvm-ar p " + lib + " calls.o");
  bytes helpers = run("/usr/bin/llvm-ar p " + lib + " string_table_helpers.o");
  ASSERT_EQ(calls.size() % 2, 1u);  // so that a pad byte is needed
  bytes built =
      coff::build(coff::gnu_library({{"calls.o", calls}, {"string_table_helpers.o", helpers}}));
  // "//" and 14 blanks are the full name field of the long-name table's header, so this finds
  // where that header starts in each library.
  size_t real_names = real.find("//              ");
  size_t built_names = built.find("//              ");
  ASSERT_NE(real_names, std::string::npos);
  ASSERT_NE(built_names, std::string::npos);
  // The 60 bytes skipped are the table's own header, whose fields may differ; from the names to
  // the end of the file every byte must agree, later headers and padding included.
  EXPECT_EQ(real.substr(real_names + 60), built.substr(built_names + 60));
}
