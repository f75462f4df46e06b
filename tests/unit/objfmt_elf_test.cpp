// ELF recognition: what the bytes at a module's start are, the machine
// table's rows, and the linker-script texts that stand in for libraries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "builder/elf_builder.h"
#include "objfmt/elfhdr.h"
#include "objfmt/elfmach.h"
#include "unit/test_input.h"

namespace {

struct kind_case {
  const char *label;
  std::string bytes;
  elf_kind kind;
};

std::string object_with(void (*edit)(elf::object &)) {
  elf::object o;
  o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, "\xC3"});
  edit(o);
  return elf::build(o);
}

const kind_case kind_cases[] = {
    {"relocatable, 64-bit little-endian", object_with([](elf::object &) {}), elf_kind::relocatable},
    {"relocatable, 32-bit big-endian",
     object_with([](elf::object &o) { o.is64 = false, o.big = true; }), elf_kind::relocatable},
    {"executable", object_with([](elf::object &o) { o.type = 2; }), elf_kind::executable},
    {"shared object", object_with([](elf::object &o) { o.type = 3; }), elf_kind::shared},
    {"core file", object_with([](elf::object &o) { o.type = 4; }), elf_kind::core},
    {"type none", object_with([](elf::object &o) { o.type = 0; }), elf_kind::other_type},
    {"processor-specific type", object_with([](elf::object &o) { o.type = 0xFF00; }), elf_kind::other_type},
    {"class 0", object_with([](elf::object &o) { o.ident_class = 0; }), elf_kind::bad},
    {"byte order 3", object_with([](elf::object &o) { o.ident_data = 3; }), elf_kind::bad},
    {"version 0", object_with([](elf::object &o) { o.ident_version = 0; }), elf_kind::bad},
    {"header cut short", object_with([](elf::object &) {}).substr(0, 40), elf_kind::bad},
    {"magic alone", std::string("\x7F" "ELF", 4), elf_kind::bad},
    {"not ELF", std::string("!<arch>\n"), elf_kind::none},
    {"empty", std::string(), elf_kind::none},
};

class ElfKinds : public ::testing::TestWithParam<kind_case> {};

TEST_P(ElfKinds, ProbeTellsWhatTheModuleIs) {
  const kind_case &c = GetParam();
  test_input in(c.bytes);
  ASSERT_NE(in.li, nullptr);
  elfhdr_t h{};
  EXPECT_EQ(probe_elf(in.li, 0, &h), c.kind) << c.label;
}

std::string kind_name(const ::testing::TestParamInfo<kind_case> &info) {
  std::string name = info.param.label;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Bytes, ElfKinds, ::testing::ValuesIn(kind_cases), kind_name);

TEST(ElfHeader, FieldsInTheObjectsByteOrder) {
  for (bool big : {false, true}) {
    for (bool is64 : {false, true}) {
      elf::object o;
      o.big = big;
      o.is64 = is64;
      o.machine = 183;
      o.sections.push_back({".text", elf::progbits, elf::alloc | elf::execinstr, "abcd"});
      test_input in(elf::build(o));
      elfhdr_t h{};
      ASSERT_EQ(probe_elf(in.li, 0, &h), elf_kind::relocatable);
      EXPECT_EQ(h.big, big);
      EXPECT_EQ(h.is64, is64);
      EXPECT_EQ(h.machine, 183);
      EXPECT_EQ(h.shnum, 5);        // null, .text, .symtab, .strtab, .shstrtab
      EXPECT_EQ(h.shstrndx, 4);
      EXPECT_EQ(h.shentsize, is64 ? 64 : 40);
      // header, .text, the null symbol, the string table's NUL, the 33 bytes of section names
      EXPECT_EQ(h.shoff, (is64 ? 64u : 52u) + 4 + (is64 ? 24 : 16) + 1 + 33);
    }
  }
}

// One row per machine number, and the machines read.
TEST(ElfMachines, OneRowPerNumberAndTheMachinesRead) {
  std::set<int> wanted;
  for (uint32_t em = 0; em <= 0xFFFF; em++) {
    const elf_machine_t *m = elf_machine(uint16_t(em));
    if (m == nullptr) continue;
    EXPECT_EQ(m->em, em);
    EXPECT_NE(m->name[0], '\0') << em;
    if (m->facts & em_wanted) wanted.insert(int(em));
  }
  EXPECT_EQ(wanted, (std::set<int>{3, 8, 20, 21, 22, 40, 62, 183, 243}));
  EXPECT_STREQ(elf_machine(8)->name, "MIPS");
  EXPECT_TRUE(elf_machine(40)->facts & em_thumb_bit);
  EXPECT_FALSE(elf_machine(183)->facts & em_thumb_bit);
  EXPECT_TRUE(elf_machine(183)->facts & em_keeps_leading);
  EXPECT_FALSE(elf_machine(62)->facts & em_keeps_leading);
}

struct script_case {
  const char *label;
  const char *text;
  const char *names;   // none: not a linker script
};

const script_case script_cases[] = {
    {"Debian libm.a",
     "/* GNU ld script\n*/\nOUTPUT_FORMAT(elf64-x86-64)\n"
     "GROUP ( /usr/lib/x86_64-linux-gnu/libm-2.36.a /usr/lib/x86_64-linux-gnu/libmvec.a )\n",
     "libm-2.36.a libmvec.a"},
    {"Debian libc.so with AS_NEEDED",
     "/* GNU ld script\n   Use the shared library.  */\nOUTPUT_FORMAT(elf64-x86-64)\n"
     "GROUP ( /lib/x86_64-linux-gnu/libc.so.6 /usr/lib/x86_64-linux-gnu/libc_nonshared.a  "
     "AS_NEEDED ( /lib64/ld-linux-x86-64.so.2 ) )\n",
     "libc.so.6 libc_nonshared.a ld-linux-x86-64.so.2"},
    {"INPUT with a library switch", "INPUT(libncurses.so.6 -ltinfo)\n", "libncurses.so.6 -ltinfo"},
    {"commas between files", "GROUP(a.a,b.a , c.a)", "a.a b.a c.a"},
    {"two lists", "INPUT(x.o) GROUP(y.a)", "x.o y.a"},
    {"only an output format", "OUTPUT_FORMAT(elf32-i386)\n", nullptr},
    {"comment that does not end", "/* GNU ld script\nGROUP ( a.a )", nullptr},
    {"list that does not end", "GROUP ( a.a ", nullptr},
    {"unknown command", "SECTIONS { .text : { *(.text) } }", nullptr},
    {"prose", "GROUP is a word in this text.\n", nullptr},
    {"a NUL inside", "GROUP ( a.a )\n\0", nullptr},
    {"nested AS_NEEDED twice", "GROUP ( AS_NEEDED ( AS_NEEDED ( a.a ) ) )", nullptr},
};

class LinkerScripts : public ::testing::TestWithParam<script_case> {};

TEST_P(LinkerScripts, NamesTheFilesItLists) {
  const script_case &c = GetParam();
  std::string text = c.text;
  if (std::string(c.label) == "a NUL inside") text += std::string(1, '\0');
  test_input in(text);
  char names[256];
  bool is_script = read_linker_script(in.li, names, sizeof names);
  EXPECT_EQ(is_script, c.names != nullptr) << c.label;
  if (is_script && c.names != nullptr) {
    EXPECT_STREQ(names, c.names);
  }
}

std::string script_name(const ::testing::TestParamInfo<script_case> &info) {
  std::string name = info.param.label;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Texts, LinkerScripts, ::testing::ValuesIn(script_cases), script_name);

TEST(LinkerScripts, ALongListEndsInDots) {
  std::string text = "GROUP (";
  for (int i = 0; i < 100; i++) text += " /usr/lib/libpart" + std::to_string(i) + ".a";
  text += " )";
  test_input in(text);
  char names[64];
  ASSERT_TRUE(read_linker_script(in.li, names, sizeof names));
  EXPECT_EQ(std::string(names).size(), 63u);
  EXPECT_EQ(std::string(names).substr(60), "...");
}

}  // namespace
