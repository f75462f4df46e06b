// -rT:O:L, relocation types the user declares: the form of the value and its
// errors (which end the run before any input is opened), a later
// declaration replacing an earlier one, a type that the machine's table
// knows keeping the table's mask, a declared type on a machine whose table
// lacks it, every module of the run, and the switch from response files and
// environment variables. Expected lines are written down from the line
// format: 16 code bytes all in the leading pattern, ".." for masked bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"

namespace {

using coff::bytes;

const char *const code16 = "55 8B EC 83 EC 10 8B 45 08 03 45 0C 8B E5 5D C3";

// code16 with _fn at 0 and relocations (type, offset) without symbols.
bytes reloc_object(uint16_t magic, const std::vector<std::pair<uint16_t, uint32_t>> &relocs) {
  coff::object o;
  o.magic = magic;
  coff::section s;
  s.data = coff::hex(code16);
  for (const auto &[type, at] : relocs) s.relocs.push_back({.vaddr = at, .symndx = -1, .type = type});
  o.sections.push_back(s);
  o.symbols.push_back(coff::sym("_fn"));
  o.trailer = coff::room_for_one_more_header;
  return coff::build(o);
}

// The line of such an object: masked gives 'x' for every masked byte of the
// 16, '.' for a fixed one.
std::string line_of(const std::string &masked) {
  const std::string hexes = "558BEC83EC108B450803450C8BE55DC3";
  std::string lead;
  for (size_t i = 0; i < 16; i++) lead += masked[i] == 'x' ? ".." : hexes.substr(2 * i, 2);
  return lead + std::string(32, '.') + " 00 0000 0010 :0000 _fn \r\n";
}

// AMD64 code with a SECTION field at 4, a type its table lacks, and a REL32
// at 8 (bytes 8 to 11 in the table).
const bytes amd64 = reloc_object(0x8664, {{10, 4}, {4, 8}});
// i386 code with a SECREL7 field at 4, a type its table lacks.
const bytes i386_secrel7 = reloc_object(0x014C, {{13, 4}});
// The same field at 12.
const bytes i386_secrel7_end = reloc_object(0x014C, {{13, 12}});
// i386 code with a SECTION field at 4, masked by its table as bytes 4 and 5.
const bytes i386_section = reloc_object(0x014C, {{10, 4}});

struct run_case {
  std::vector<std::string> switches;
  const bytes *input;
  std::string masked;  // the 16 bytes, 'x' masked
};

TEST(CliDeclaredRelocs, DeclarationsMaskTypesTheTablesLack) {
  const run_case cases[] = {
      // The form: decimal or 0x hexadecimal type, decimal offset and length.
      {{"-r10:0:2"}, &amd64, "....xx..xxxx...."},
      {{"-r0xA:0:2"}, &amd64, "....xx..xxxx...."},
      {{"-r0Xa:1:3"}, &amd64, ".....xxxxxxx...."},
      {{"-r010:0:2"}, &amd64, "....xx..xxxx...."},  // decimal, not octal
      {{"-r10:6:2"}, &amd64, "........xxxx...."},   // bytes 10 and 11, inside the REL32
      {{"-r10:0:8"}, &amd64, "....xxxxxxxx...."},
      {{"-r10:0:0"}, &amd64, "........xxxx...."},   // accepted, nothing masked
      // A later declaration of the same type replaces the earlier one; one
      // of another type stays.
      {{"-r10:0:4", "-r10:0:2"}, &amd64, "....xx..xxxx...."},
      {{"-r10:0:2", "-r10:0:0"}, &amd64, "........xxxx...."},
      {{"-r10:0:2", "-r13:0:8"}, &amd64, "....xx..xxxx...."},
      // A type the table knows keeps the table's mask.
      {{"-r10:0:2", "-r4:0:1"}, &amd64, "....xx..xxxx...."},
      {{"-r10:0:2", "-r4:0:0"}, &amd64, "....xx..xxxx...."},
      {{"-r10:0:8"}, &i386_section, "....xx.........."},
      // A declared type on a machine whose table lacks it.
      {{"-r13:0:1"}, &i386_secrel7, "....x..........."},
      {{"-r0xd:0:1"}, &i386_secrel7, "....x..........."},
      {{"-r13:6:2"}, &i386_secrel7, "..........xx...."},  // offset and length reach 8
      // A field past the end of the section stops at it.
      {{"-r13:2:6"}, &i386_secrel7_end, "..............xx"},
  };
  for (const run_case &c : cases) {
    std::string trace;
    for (const auto &s : c.switches) trace += s + " ";
    SCOPED_TRACE(trace);
    temp_dir dir;
    dir.write("in.obj", *c.input);
    std::vector<std::string> args = c.switches;
    args.push_back("in.obj");
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("in.pat"), line_of(c.masked) + "---\r\n");
  }
}

// The message is the same as without -r; a declaration of another type
// does not help.
TEST(CliDeclaredRelocs, UndeclaredTypesStillEndTheRun) {
  for (const std::vector<std::string> &switches : {std::vector<std::string>{}, {"-r12:0:2"}}) {
    temp_dir dir;
    dir.write("in.obj", amd64);
    std::vector<std::string> args = switches;
    args.push_back("in.obj");
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fatal [in.obj] (in.obj): unknown reloc type 10. (sec 1,addr 4)\n");
    EXPECT_FALSE(dir.exists("in.pat"));
  }
}

// Every module of the process: both members of a library, and every file
// of a wildcard run.
TEST(CliDeclaredRelocs, EveryModuleOfTheRun) {
  temp_dir dir;
  dir.write("in.lib", coff::build(coff::gnu_library({{"a.obj", amd64}, {"b.obj", amd64}})));
  tool_result r = run_tool(dir, {"-r10:0:2", "in.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string line = line_of("....xx..xxxx....");
  EXPECT_EQ(dir.read("in.pat"), line + line + "---\r\n");

  dir.write("c.obj", amd64);
  dir.write("d.obj", i386_secrel7);
  r = run_tool(dir, {"-r10:0:2", "-r13:0:1", "?.obj", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("all.pat"), line + line_of("....x...........") + "---\r\n");
}

TEST(CliDeclaredRelocs, FromResponseFilesAndVariables) {
  const std::string masked = line_of("....xx..xxxx....") + "---\r\n";
  temp_dir dir;
  dir.write("in.obj", amd64);
  dir.write("rsp", "; the section index of hand-written tables\n-r10:0:4\n\"-r10:0:2\"\n");
  tool_result r = run_tool(dir, {"@rsp", "in.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("in.pat"), masked);
  r = run_tool(dir, {"$TARSEL_R", "in.obj"}, {"TARSEL_R=-r10:0:2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("in.pat"), masked);
}

const std::string expected_form =
    "': expected -rT:O:L (type T, decimal or 0x hexadecimal; L bytes masked from O bytes after "
    "the address; O + L at most 8)\n";

// A malformed value ends the run before any input is opened: the input
// named does not exist, and the message has no input prefix.
TEST(CliDeclaredRelocs, MalformedValuesEndTheRunBeforeAnyInput) {
  const char *const values[] = {
      "",         "10",        "10:",        "10:0",       "10:0:",      ":0:2",      "10::2",
      "10:0:2:1", "10:0:2x",   "10:0:9",     "10:5:4",     "10:9:0",     "10:0:100",  "65536:0:2",
      "0x10000:0:2", "-1:0:2", "10:-1:2",    "10:0:-2",    "+10:0:2",    "0x:0:2",    "x:0:2",
      "0xG:0:2",  " 10:0:2",   "10: 0:2",    "10:0:2 ",    "10.0:0:2",   "10,0,2",    "1e1:0:2",
      "0x10:0x0:2",
  };
  for (const char *v : values) {
    SCOPED_TRACE(v);
    temp_dir dir;
    std::string sw = std::string("-r") + v;
    tool_result r = run_tool(dir, {sw, "missing.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bad relocation type declaration '" + sw + expected_form);
  }
  // Also from a response file, after the valid switches before it.
  temp_dir dir;
  dir.write("rsp", "-r10:0:2\n-r10:0:9\n");
  tool_result r = run_tool(dir, {"@rsp", "missing.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bad relocation type declaration '-r10:0:9" + expected_form);
}

// The example of the manual page: a real AMD64 object with a section index
// in its code ends the run until its 16-bit field is declared.
TEST(CliDeclaredRelocs, RealObjectWithASectionIndexInCode) {
  temp_dir dir;
  dir.write("amd64_secidx.obj", read_file(llvm19_fixture_path("amd64_secidx.obj")));
  tool_result r = run_tool(dir, {"amd64_secidx.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Fatal [amd64_secidx.obj] (amd64_secidx.obj): unknown reloc type 10. (sec 1,addr 17)\n");
  r = run_tool(dir, {"-r10:0:2", "amd64_secidx.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "amd64_secidx.obj: skipped 0, total 1\n");
}

}  // namespace
