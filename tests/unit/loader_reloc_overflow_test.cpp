// Sections of i386 and AMD64 objects with more relocations than a 16-bit
// count holds: flag 0x01000000 and the count 0xFFFF in the section header,
// the real count (itself included) in the address field of the first entry.
// Objects from the test builder, and one compiled at test time by mingw-w64
// gcc when it is installed, checked against llvm-objdump's reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "core/state.h"
#include "loader/module.h"
#include "loader/names.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "report_patterns.h"
#include "support/linput.h"

namespace {

using coff::bytes;
using coff::hex;
using ::testing::ExitedWithCode;

constexpr uint32_t nreloc_ovfl = 0x01000000;
constexpr uint32_t code_flags = 0x60500020;

class LoaderRelocOverflow : public ::testing::Test {
 protected:
  void TearDown() override {
    release_module();
    if (cur_input != nullptr)
      close_linput(cur_input);
  }

  void open(const bytes &file) {
    dir.write("in.obj", file);
    cur_input = open_linput(dir.file("in.obj").c_str(), false);
    claimed_bytes = 0;  // a new input starts a new run
    ASSERT_NE(cur_input, nullptr);
  }

  // The module run's steps up to the loaded sections, leaving them to look at.
  void load() {
    ASSERT_GE(probe_module(0), 0);
    read_scnhdrs(0);
    ASSERT_TRUE(load_symbols());
    collect_names();
    for_each_section(load_section);
  }

  std::vector<uint8_t> mask(uint32_t scnnum) {
    const segdata_t &r = segdata[scnnum - 1];
    return std::vector<uint8_t>(r.mask, r.mask + r.size);
  }

  std::vector<std::pair<uint32_t, std::string>> refs(uint32_t scnnum) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const name_t &n : segdata[scnnum - 1].refs.items)
      out.push_back({n.offset, n.text});
    return out;
  }

  process_state_t state;
  temp_dir dir;
};

using LoaderRelocOverflowDeathTest = LoaderRelocOverflow;

// The probe wants room for one more section header than the table has.
bytes with_room(const coff::object &o) { return coff::build(o) + bytes(40, '\0'); }

// The 4-byte field types: i386 DIR32, AMD64 REL32, PowerPC ADDR32.
uint16_t field_type(uint16_t magic) { return magic == 0x014C ? 6 : magic == 0x8664 ? 4 : 2; }

// A code section of fields + 1 four-byte words, fields of them relocated
// from offset 0 on against the undefined _ext (the last one against _last),
// so that the last word stays defined. count, when given, is written first
// as the count entry.
coff::object relocated_words(uint16_t magic, uint32_t flags, uint32_t fields,
                             std::optional<uint32_t> count = {}) {
  coff::object o;
  o.magic = magic;
  coff::section text;
  text.flags = flags;
  text.data = bytes(4 * (size_t(fields) + 1), '\x90');
  if (count)
    text.relocs.push_back({*count, 0, 0});
  for (uint32_t k = 0; k < fields; ++k)
    text.relocs.push_back({4 * k, k + 1 == fields ? 2 : 1, field_type(magic)});
  o.sections = {text};
  o.symbols = {coff::symbol{"_func", 0, 1, 0x20, 2}, coff::symbol{"_ext", 0, 0, 0x20, 2},
               coff::symbol{"_last", 0, 0, 0x20, 2}};
  return o;
}

// The first 4 x fields bytes variable, the last word defined.
std::vector<uint8_t> words_masked(uint32_t fields) {
  std::vector<uint8_t> m(4 * (size_t(fields) + 1), 0);
  std::fill(m.end() - 4, m.end(), 1);
  return m;
}

// 70,000 counted: the count entry and 69,999 relocations, more than the
// 0xFFFF - 1 that the header's count would reach. Before the rule, AMD64 ended
// with "unknown reloc type 0" at the count entry and i386 left the last fields
// defined.
TEST_F(LoaderRelocOverflow, CountFromTheFirstEntry) {
  const struct {
    const char *what;
    uint16_t magic;
    bool big_endian;
  } cases[] = {
      {"i386", 0x014C, false},
      {"AMD64", 0x8664, false},
      {"i386 stored byte-swapped: the count in the header's byte order", 0x014C, true},
  };
  const uint32_t fields = 69999;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o = relocated_words(c.magic, code_flags | nreloc_ovfl, fields, fields + 1);
    o.big_endian = c.big_endian;
    o.sections[0].nreloc = 0xFFFF;
    open(with_room(o));
    load();
    EXPECT_EQ(mask(1), words_masked(fields));
    std::vector<std::pair<uint32_t, std::string>> expected = {{0, "_ext"},
                                                              {4 * (fields - 1), "_last"}};
    EXPECT_EQ(refs(1), expected);
    release_module();
    close_linput(cur_input);
    cur_input = nullptr;
  }
}

// The count is in the first entry only with the flag, the count 0xFFFF, an
// i386 or AMD64 magic and no overflow header naming the section. Otherwise
// the first entry is a relocation like the others, and all of them are read.
TEST_F(LoaderRelocOverflow, OtherwiseTheFirstEntryIsARelocation) {
  const struct {
    const char *what;
    uint16_t magic;
    uint32_t flags;
    uint32_t fields;
    uint16_t nreloc;
    std::optional<uint32_t> overflow_header;
  } cases[] = {
      {"i386, the flag without 0xFFFF", 0x014C, code_flags | nreloc_ovfl, 2, 2, {}},
      {"AMD64, the flag without 0xFFFF", 0x8664, code_flags | nreloc_ovfl, 2, 2, {}},
      {"i386, 0xFFFF without the flag", 0x014C, code_flags, 0xFFFF, 0xFFFF, {}},
      {"AMD64, 0xFFFF without the flag", 0x8664, code_flags, 0xFFFF, 0xFFFF, {}},
      {"PowerPC, the flag and 0xFFFF", 0x01F0, code_flags | nreloc_ovfl, 0xFFFF, 0xFFFF, {}},
      {"i386, an overflow header's count", 0x014C, code_flags | nreloc_ovfl, 2, 0xFFFF, 2},
      {"AMD64, an overflow header's count of 0xFFFF", 0x8664, code_flags | nreloc_ovfl, 0xFFFF,
       0xFFFF, 0xFFFF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o = relocated_words(c.magic, c.flags, c.fields);
    o.sections[0].nreloc = c.nreloc;
    if (c.overflow_header) {
      coff::section ovfl;
      ovfl.name = ".ovfl";
      ovfl.flags = 0x8000;
      ovfl.nreloc = 1;                 // the section described
      ovfl.paddr = *c.overflow_header; // its relocation count
      o.sections.push_back(ovfl);
    }
    open(with_room(o));
    load();
    EXPECT_EQ(mask(1), words_masked(c.fields));
    std::vector<std::pair<uint32_t, std::string>> expected = {{0, "_ext"},
                                                              {4 * (c.fields - 1), "_last"}};
    EXPECT_EQ(refs(1), expected);
    release_module();
    close_linput(cur_input);
    cur_input = nullptr;
  }
}

// A count of 0 or 1 holds no relocation: the entries after it are not read.
TEST_F(LoaderRelocOverflow, CountsOfZeroAndOne) {
  const struct {
    uint32_t count;
    const char *mask;
  } cases[] = {{0, "xxxxxxxx"}, {1, "xxxxxxxx"}, {2, "....xxxx"}};
  for (uint16_t magic : {uint16_t(0x014C), uint16_t(0x8664)})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(magic) + " count " + std::to_string(c.count));
      coff::object o = relocated_words(magic, code_flags | nreloc_ovfl, 1, c.count);
      o.sections[0].nreloc = 0xFFFF;
      open(with_room(o));
      load();
      std::string shown;
      for (uint8_t m : mask(1))
        shown += m ? 'x' : '.';
      EXPECT_EQ(shown, c.mask);
      EXPECT_EQ(refs(1).size(), c.count == 2 ? 1u : 0u);
      release_module();
      close_linput(cur_input);
      cur_input = nullptr;
    }
}

// The count is checked against the file before anything is allocated for it:
// the run ends where a short read would, at the end of the file (or at the
// count entry's position when that lies beyond it).
TEST_F(LoaderRelocOverflowDeathTest, CountBeyondTheFile) {
  const struct {
    const char *what;
    uint32_t count;
    int32_t relptr_from_end;   // 0: where the builder puts the entries
    int32_t error_from_end;
  } cases[] = {
      {"70,000 counted, 3 in the file", 70000, 0, 0},
      {"the largest count", 0xFFFFFFFF, 0, 0},
      {"the count entry cut by the end of the file", 3, -4, 0},
      {"the count entry beyond the end of the file", 3, 0x100, 0x100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o = relocated_words(0x8664, code_flags | nreloc_ovfl, 2, c.count);
    o.sections[0].nreloc = 0xFFFF;
    bytes file = with_room(o);
    // Moving the header's pointer leaves the file as long as it was.
    if (c.relptr_from_end != 0)
      o.sections[0].relptr = uint32_t(int64_t(file.size()) + c.relptr_from_end);
    file = with_room(o);
    open(file);
    EXPECT_EXIT(load(), ExitedWithCode(1),
                read_error_at((unsigned long)(file.size() + c.error_from_end)));
    close_linput(cur_input);
    cur_input = nullptr;
  }
}

// The whole tool: an AMD64 function with two calls, three counted.
TEST(LoaderRelocOverflowTool, PatternLineOfACountedSection) {
  coff::object o;
  o.magic = 0x8664;
  coff::section text;
  text.flags = code_flags | nreloc_ovfl;
  text.data = hex("55 48 8B EC E8 00 00 00 00 E8 00 00 00 00 5D C3");
  text.relocs = {{3, 0, 0}, {5, 1, 4}, {10, 1, 4}};
  text.nreloc = 0xFFFF;
  o.sections = {text};
  o.symbols = {coff::symbol{"_func", 0, 1, 0x20, 2}, coff::symbol{"_ext", 0, 0, 0x20, 2}};
  temp_dir dir;
  dir.write("m.obj", coff::build(o));
  tool_result r = run_tool(dir, {"m.obj"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Bytes 5-8 and 10-13 are variable; the second field names _ext again.
  EXPECT_EQ(dir.read("m.pat"), "55488BECE8........E8........5DC3" + std::string(32, '.') +
                                   " 00 0000 0010 :0000 _func ^0005 _ext \r\n---\r\n");
}

bool installed(const std::string &program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

struct listed_reloc {
  uint32_t offset;
  std::string type, symbol;
};

// The relocations that llvm-objdump -r lists for .text: offset, type, symbol.
std::vector<listed_reloc> text_relocs(const std::string &path) {
  std::istringstream in(output_of("llvm-objdump -r '" + path + "'"));
  std::vector<listed_reloc> out;
  std::string line;
  bool in_text = false;
  while (std::getline(in, line)) {
    if (line.rfind("RELOCATION RECORDS FOR [", 0) == 0) {
      in_text = line == "RELOCATION RECORDS FOR [.text]:";
      continue;
    }
    std::istringstream fields(line);
    std::string offset;
    listed_reloc r;
    if (in_text && fields >> offset >> r.type >> r.symbol && offset != "OFFSET") {
      r.offset = uint32_t(std::stoul(offset, nullptr, 16));
      out.push_back(r);
    }
  }
  return out;
}

struct compiled_case {
  const char *compiler;
  const char *rel32;
  const char *callee;
};

const compiled_case amd64_gcc = {"x86_64-w64-mingw32-gcc", "IMAGE_REL_AMD64_REL32", "callee"};
const compiled_case i386_gcc = {"i686-w64-mingw32-gcc", "IMAGE_REL_I386_REL32", "_callee"};

// many_relocs.c compiled by mingw-w64 gcc: every call's field that
// llvm-objdump lists is variable and no other byte is; the one referenced
// name sits at the first call. The tool itself gets through the module (the
// section is too big for a pattern line). One test per compiler: each
// compile of the large source takes seconds.
class LoaderRelocOverflowCompiled : public LoaderRelocOverflow {
 protected:
  void check_compiled(const compiled_case &c) {
    if (!installed("llvm-objdump"))
      GTEST_SKIP() << "llvm-objdump is not installed";
    if (!installed(c.compiler))
      GTEST_SKIP() << c.compiler << " is not installed";
    // Bare file names, so that no path of this machine matters.
    dir.write("many_relocs.c", read_file(fixture_path("src/many_relocs.c")));
    std::string cc =
        "cd '" + dir.path + "' && " + c.compiler + " -c -O1 many_relocs.c -o many_relocs.o";
    ASSERT_EQ(std::system(cc.c_str()), 0);
    std::string object = dir.file("many_relocs.o");
    std::vector<listed_reloc> listed = text_relocs(object);
    ASSERT_GT(listed.size(), 0xFFFFu);
    cur_input = open_linput(object.c_str(), false);
    claimed_bytes = 0;  // a new input starts a new run
    ASSERT_NE(cur_input, nullptr);
    load();
    ASSERT_EQ(memcmp(scnhdrs[0].name, ".text\0\0\0", 8), 0);
    ASSERT_EQ(scnhdrs[0].nreloc, 0xFFFF);
    ASSERT_TRUE(scnhdrs[0].flags & nreloc_ovfl);
    std::vector<uint8_t> expected(segdata[0].size, 1);
    for (const listed_reloc &r : listed) {
      ASSERT_EQ(r.type, c.rel32);
      ASSERT_EQ(r.symbol, c.callee);
      ASSERT_LE(r.offset + 4, expected.size());
      std::fill(expected.begin() + r.offset, expected.begin() + r.offset + 4, 0);
    }
    EXPECT_EQ(mask(1), expected);
    std::vector<std::pair<uint32_t, std::string>> names = {{listed[0].offset, c.callee}};
    EXPECT_EQ(refs(1), names);
    release_module();
    close_linput(cur_input);
    cur_input = nullptr;

    tool_result r = run_tool(dir, {"many_relocs.o"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("many_relocs.pat"), "---\r\n");
  }
};

TEST_F(LoaderRelocOverflowCompiled, Amd64Object) { check_compiled(amd64_gcc); }

TEST_F(LoaderRelocOverflowCompiled, I386Object) { check_compiled(i386_gcc); }

}  // namespace
