// The module run: section tables of every entry size and byte order, which
// sections are loaded, overflow headers, the debug-name table, truncated
// files, the skip paths and their counters, and the module state released
// between modules. Objects come from the test builder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "core/options.h"
#include "core/state.h"
#include "driver/modrun.h"
#include "loader/module.h"
#include "loader/names.h"
#include "loader/symtab.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "report_patterns.h"
#include "support/errors.h"
#include "support/linput.h"

namespace {

using coff::bytes;
using coff::hex;
using coff::sym;
using ::testing::ExitedWithCode;

class LoaderModule : public ::testing::Test {
 protected:
  void SetUp() override {
    snprintf(input_name, sizeof input_name, "%s", "in.lib");
    pat_file = std::tmpfile();
    ASSERT_NE(pat_file, nullptr);
  }

  void TearDown() override {
    release_module();
    if (cur_input != nullptr)
      close_linput(cur_input);
    if (pat_file != nullptr)
      fclose(pat_file);
  }

  void open(const bytes &file) {
    if (cur_input != nullptr)
      close_linput(cur_input);
    dir.write("in.lib", file);
    cur_input = open_linput(dir.file("in.lib").c_str(), false);
    claimed_bytes = 0;  // a new input starts a new run
    ASSERT_NE(cur_input, nullptr);
  }

  // The module run's steps up to the loaded sections, leaving them to look at.
  void load(uint32_t start = 0) {
    ASSERT_GE(probe_module(start), 0);
    read_scnhdrs(start);
    if (load_symbols()) {
      collect_names();
      for_each_section(load_section);
    }
  }

  // The module run with both output streams captured: the warnings it
  // printed, which go to standard error; standard output stays empty.
  static std::string module_warnings(uint32_t start, const char *name) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    process_module(start, name);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return ::testing::internal::GetCapturedStderr();
  }

  std::string loaded(uint32_t scnnum) {
    const segdata_t &r = segdata[scnnum - 1];
    return r.size == 0 ? "" : std::string(reinterpret_cast<const char *>(r.bytes), r.size);
  }

  bool all_defined(uint32_t scnnum) {
    const segdata_t &r = segdata[scnnum - 1];
    for (uint32_t k = 0; k < r.size; ++k)
      if (r.mask[k] != 1)
        return false;
    return true;
  }

  process_state_t state;
  temp_dir dir;
};

// The probe wants room for one more section header than the table has.
bytes with_room(const coff::object &o) { return coff::build(o) + bytes(40, '\0'); }

coff::section code(const char *name, const bytes &data, uint32_t flags = 0x60000020) {
  coff::section s;
  s.name = name;
  s.flags = flags;
  s.data = data;
  return s;
}

// Headers with a distinct value in every field, read back as numbers.
TEST_F(LoaderModule, SectionTablesOfEverySizeAndByteOrder) {
  const struct {
    const char *what;
    uint16_t magic;
    bool big_endian;
    uint32_t entry;
  } cases[] = {
      {"i386, 40-byte entries", 0x014C, false, 40},
      {"XCOFF stored big-endian", 0x01DF, true, 40},
      {"TI 0xC1, 40-byte entries", 0x00C1, false, 40},
      {"TI 0xC2, 48-byte entries", 0x00C2, false, 48},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o;
    o.magic = c.magic;
    o.big_endian = c.big_endian;
    o.ti_target = 0x0097;
    o.sections = {code(".text", hex("01 02 03 04 05")), code("sec_two8", hex("AA BB"), 0x40),
                  code(".bss", "", 0x80)};
    o.sections[0].paddr = 0x11223344;
    o.sections[0].vaddr_field = 0x55667788;
    o.sections[1].nlnno = 0x0102;
    o.sections[2].size = 0x00010000;
    o.symbols = {sym("_main")};
    open(with_room(o));
    coff::placed p = coff::layout_of(o);
    ASSERT_EQ(p.data_offset[0] - p.scnhdr_offset, 3 * c.entry);
    load();
    const scnhdr_t *h = scnhdrs;
    EXPECT_EQ(memcmp(h[0].name, ".text\0\0\0", 8), 0);
    EXPECT_EQ(memcmp(h[1].name, "sec_two8", 8), 0);
    EXPECT_EQ(h[0].paddr, 0x11223344u);
    EXPECT_EQ(h[0].vaddr, 0x55667788u);
    EXPECT_EQ(h[0].size, 5u);
    EXPECT_EQ(h[0].scnptr, p.data_offset[0]);
    EXPECT_EQ(h[0].flags, 0x60000020u);
    EXPECT_EQ(h[1].nlnno, 0x0102);
    EXPECT_EQ(h[1].scnptr, p.data_offset[1]);
    EXPECT_EQ(h[1].flags, 0x40u);
    EXPECT_EQ(h[2].size, 0x00010000u);
    EXPECT_EQ(h[2].scnptr, 0u);
    // Section bytes are never swapped.
    EXPECT_EQ(loaded(1), hex("01 02 03 04 05"));
    EXPECT_TRUE(all_defined(1));
    release_module();
  }
}

TEST_F(LoaderModule, BigEndianHeaderFieldsAreStoredByteSwapped) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  o.sections = {code(".text", hex("01 02 03 04 05"))};
  o.symbols = {sym("_main")};
  bytes file = with_room(o);
  coff::placed p = coff::layout_of(o);
  ASSERT_EQ(file.substr(p.scnhdr_offset + 16, 4), hex("00 00 00 05"));
  open(file);
  load();
  EXPECT_EQ(scnhdrs[0].size, 5u);
  EXPECT_EQ(mod_bigendian, 1);
  EXPECT_EQ(loaded(1), hex("01 02 03 04 05"));
}

// Which eligible sections are loaded: the code flag, the exact name ".text",
// and never a section with a bit of 0xEB08, no size or no bytes in the file.
TEST_F(LoaderModule, OnlyEligibleCodeSectionsAreLoaded) {
  const struct {
    const char *name;
    uint32_t flags;
    bool empty_file_data;  // size 4 without bytes in the file
    bool zero_size;
    bool loads;
  } cases[] = {
      {".text", 0x00000000, false, false, true},
      {"code", 0x00000020, false, false, true},
      {".textx", 0x00000000, false, false, false},
      {".textabc", 0x00000000, false, false, false},
      {".tex", 0x00000040, false, false, false},
      {".data", 0x00000040, false, false, false},
      {"bss", 0x00000020, true, false, false},
      {"empty", 0x00000020, false, true, false},
      {".text", 0x00000028, false, false, false},
      {".text", 0x00000120, false, false, false},
      {".text", 0x00000220, false, false, false},
      {".text", 0x00000820, false, false, false},
      {".text", 0x00002020, false, false, false},
      {".text", 0x00004020, false, false, false},
      {".text", 0x00008020, false, false, false},
  };
  coff::object o;
  for (const auto &c : cases) {
    coff::section s = code(c.name, c.empty_file_data ? "" : hex("C3 90 90 90"), c.flags);
    if (c.empty_file_data)
      s.size = 4;
    if (c.zero_size)
      s.size = 0;
    o.sections.push_back(s);
  }
  o.symbols = {sym("_main", 2)};
  open(with_room(o));
  load();
  for (uint32_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(std::string(cases[k].name) + " " + std::to_string(cases[k].flags));
    EXPECT_EQ(loaded(k + 1), cases[k].loads ? hex("C3 90 90 90") : "");
    if (cases[k].loads)
      EXPECT_TRUE(all_defined(k + 1));
    else
      EXPECT_EQ(segdata[k].bytes, nullptr);
  }
  EXPECT_FALSE(ctype_loaded);
}

// A data section is loaded when it holds the character-class table.
TEST_F(LoaderModule, SectionHoldingTheCharacterClassTableIsLoaded) {
  char name[] = "_ctype";
  ctype_name = name;
  coff::object o;
  o.sections = {code(".text", hex("C3")), code(".data", hex("20 20 20 20"), 0x40),
                code(".rdata", hex("01 02"), 0x40)};
  o.symbols = {sym("_main"), sym("_ctype", 2), sym("_other", 3)};
  open(with_room(o));
  load();
  EXPECT_TRUE(ctype_loaded);
  EXPECT_EQ(loaded(2), hex("20 20 20 20"));
  EXPECT_EQ(loaded(3), "");
  release_module();
  EXPECT_FALSE(ctype_loaded);
}

std::vector<std::pair<uint32_t, uint32_t>> calls;
void record(uint32_t scnnum, const scnhdr_t *, uint32_t nreloc) { calls.push_back({scnnum, nreloc}); }

// A count of 0xFFFF (or a line-number count of 0xFFFF) is looked up in the
// overflow headers: flag 0x8000, the described section's number in the
// relocation-count field, the count in the physical address; the last wins.
TEST_F(LoaderModule, OverflowHeadersCarryRelocationCounts) {
  auto with_counts = [](coff::section s, uint16_t nreloc, uint16_t nlnno) {
    s.nreloc = nreloc;
    s.nlnno = nlnno;
    return s;
  };
  auto overflow = [](uint16_t described, uint32_t count, uint32_t flags = 0x8000) {
    coff::section s = code("ovfl", "", flags);
    s.nreloc = described;
    s.paddr = count;
    return s;
  };
  coff::object o;
  o.sections = {
      with_counts(code(".text", hex("C3")), 0xFFFF, 0),   // 1: the last of 2 and 3
      overflow(1, 7),
      overflow(1, 9),
      with_counts(code(".text", hex("C3")), 2, 0xFFFF),   // 4: none names it
      with_counts(code(".text", hex("C3")), 0xFFFF, 0),   // 5: header 6
      overflow(5, 0x00012345),
      with_counts(code(".text", hex("C3")), 0xFFFF, 0),   // 7: none names it
      overflow(7, 3, 0),                                  // not an overflow header
      with_counts(code(".text", hex("C3")), 4, 0),        // 9: its own count
  };
  o.symbols = {sym("_main")};
  open(with_room(o));
  ASSERT_GE(probe_module(0), 0);
  read_scnhdrs(0);
  calls.clear();
  for_each_section(record);
  std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {1, 9}, {4, 2}, {5, 0x00012345}, {7, 0xFFFF}, {9, 4}};
  EXPECT_EQ(calls, expected);
}

// The count from an overflow header is the number of entries read.
TEST_F(LoaderModule, OverflowCountReachesTheRelocationPass) {
  coff::object o;
  coff::section text = code(".text", hex("B8 00 00 00 00 E8 00 00 00 00 C3"));
  text.relocs = {{1, 1, 6}, {6, 1, 20}};
  text.nreloc = 0xFFFF;
  coff::section ovfl = code("ovfl", "", 0x8000);
  ovfl.nreloc = 1;
  ovfl.paddr = 2;
  o.sections = {text, ovfl};
  o.symbols = {sym("_main"), sym("_foo", 0)};
  open(with_room(o));
  load();
  const segdata_t &r = segdata[0];
  std::vector<uint8_t> mask(r.mask, r.mask + r.size);
  EXPECT_EQ(mask, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  ASSERT_EQ(r.refs.items.size(), 1u);
  EXPECT_STREQ(r.refs.items[0].text, "_foo");
}

// Only the first debug section with bytes in the file is read.
TEST_F(LoaderModule, XcoffDebugNameTable) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  coff::section no_bytes = code(".dbg0", "", 0x2000);
  no_bytes.size = 8;
  o.sections = {code(".text", hex("C3")), no_bytes,
                code(".debug", bytes("\0\0name\0", 7), 0x2000),
                code(".debug", bytes("other\0", 6), 0x2000)};
  coff::symbol dbg = sym("", 1, 0x81);
  dbg.strx = 2;
  o.symbols = {sym("_main"), dbg};
  open(with_room(o));
  load();
  ASSERT_NE(dbgtab, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(dbgtab), dbgtab_len), bytes("\0\0name\0", 7));
  char buf[1024];
  EXPECT_STREQ(symbol_name(&symtab[1], buf, sizeof buf), "name");
}

// An empty debug section holds an empty table, not a lack of memory.
TEST_F(LoaderModule, EmptyXcoffDebugSectionGivesNoTable) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  coff::section empty = code(".debug", "", 0x2000);
  empty.scnptr = 20;
  o.sections = {code(".text", hex("C3")), empty, code(".debug", bytes("other\0", 6), 0x2000)};
  o.symbols = {sym("_main")};
  open(with_room(o));
  load();
  EXPECT_EQ(dbgtab, nullptr);
  EXPECT_EQ(dbgtab_len, 0u);
  EXPECT_EQ(loaded(1), hex("C3"));
}

// A section table that the file cannot hold, read from a header set by hand
// (the probe refuses such headers): the run ends where the short read stops.
TEST_F(LoaderModule, TruncatedSectionTables) {
  coff::object o;
  o.sections = {code("a", ""), code("b", "")};
  o.strtab = false;
  bytes file = coff::build(o);  // 20 + 2 x 40 bytes
  ASSERT_EQ(file.size(), 100u);
  open(file);
  cur_hdr = modhdr_t{};
  cur_hdr.magic = 0x014C;
  hdr_swapped = false;
  cur_hdr.nscns = 5;
  EXPECT_EXIT(read_scnhdrs(0), ExitedWithCode(1), read_error_at(100));
  cur_hdr.nscns = 0x00FFFFFF;
  EXPECT_EXIT(read_scnhdrs(0), ExitedWithCode(1), read_error_at(100));
  cur_hdr.nscns = 1;
  EXPECT_EXIT(read_scnhdrs(0x1000), ExitedWithCode(1), read_error_at(0x1000 + 20));

  // 48-byte entries at 22, 70 and 118; the padding after the last need not exist.
  coff::object ti;
  ti.magic = 0x00C2;
  ti.ti_target = 0x0097;
  ti.sections = {code("a", ""), code("b", ""), code("c", "")};
  ti.strtab = false;
  bytes whole = coff::build(ti);
  ASSERT_EQ(whole.size(), 22u + 3 * 48);
  cur_hdr.magic = 0x00C2;
  cur_hdr.nscns = 3;
  open(whole.substr(0, 22 + 48 + 40 + 4));
  EXPECT_EXIT(read_scnhdrs(0), ExitedWithCode(1), read_error_at(118));
  open(whole.substr(0, 22 + 96 + 20));
  EXPECT_EXIT(read_scnhdrs(0), ExitedWithCode(1), read_error_at(22 + 96 + 20));
  open(whole.substr(0, 22 + 96 + 40));
  read_scnhdrs(0);
  EXPECT_EQ(memcmp(scnhdrs[2].name, "c\0\0\0\0\0\0\0", 8), 0);
}

// Section bytes beyond the file: the short read's position, and no
// allocation of the claimed size. The module starts 16 bytes into the input.
TEST_F(LoaderModule, TruncatedSectionBytes) {
  const struct {
    const char *what;
    std::optional<uint32_t> size, scnptr;
    bool past_the_end;  // the message shows the position sought
    uint64_t pos;
  } cases[] = {
      {"size past the end", 0x1000, {}, false, 0},
      {"huge size", 0xFFFFFFF0, {}, false, 0},
      {"bytes beyond the file", {}, 0x00200000, true, 0x00200000 + 16},
      {"offset that would wrap", {}, 0xFFFFFFF8, true, 0x100000008},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o;
    o.sections = {code(".text", hex("55 8B EC C3"))};
    o.sections[0].size = c.size;
    o.sections[0].scnptr = c.scnptr;
    o.symbols = {sym("_main")};
    bytes file = bytes(16, '\0') + with_room(o);
    open(file);
    uint64_t pos = c.past_the_end ? c.pos : file.size();
    EXPECT_EXIT(process_module(16, "m.obj"), ExitedWithCode(1), read_error_at(pos));
  }
}

// Every position in an input of 2 to 4 GB is still a 32-bit offset, so its
// modules load as in a small file. The file is sparse: only its first bytes
// take room. A wrong size ends the child with a read error instead.
TEST_F(LoaderModule, InputsOf3GBAreRead) {
  coff::object o;
  o.sections = {code(".text", hex("55 8B EC C3"))};
  o.symbols = {sym("_main")};
  dir.write("in.lib", coff::build(o));
  ASSERT_EQ(truncate(dir.file("in.lib").c_str(), off_t(0xC0000000)), 0);
  cur_input = open_linput(dir.file("in.lib").c_str(), false);
  ASSERT_NE(cur_input, nullptr);
  EXPECT_EXIT(
      {
        load();
        exit(loaded(1) == hex("55 8B EC C3") ? 0 : 3);
      },
      ExitedWithCode(0), "");
}

TEST_F(LoaderModule, TruncatedDebugNameTable) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  coff::section dbg = code(".debug", bytes("name\0", 5), 0x2000);
  dbg.size = 0x1000;
  o.sections = {code(".text", hex("C3")), dbg};
  o.symbols = {sym("_main")};
  bytes file = with_room(o);
  open(file);
  EXPECT_EXIT(process_module(0, "m.obj"), ExitedWithCode(1), read_error_at(file.size()));
}

TEST_F(LoaderModule, OddStartIsAnInternalError) {
  open(build(coff::object{}));
  EXPECT_EXIT(process_module(3, "m.obj"), ExitedWithCode(1),
              "internal error: odd start of module");
}

// Not an object: with -s skipped and counted, under -v with the warning that
// the import-header test chooses.
TEST_F(LoaderModule, SkippedNonObjectsAreCounted) {
  const struct {
    const char *what;
    bytes data;
    bool verbose;
    const char *warning;
  } cases[] = {
      {"import member", coff::build(coff::import_member{}), true,
       "Warning [in.lib] (imp.obj): ar import header at 0x2, skipping\n"},
      {"text", bytes(64, 'x'), true,
       "Warning [in.lib] (imp.obj): not a coff module at 0x2, skipping\n"},
      {"text, quietly", bytes(64, 'x'), false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    skip_noncoff = true;
    verbose = c.verbose;
    total_count = 3;
    skipped_count = 1;
    open(bytes("\0\0", 2) + c.data);
    EXPECT_EQ(module_warnings(2, "imp.obj"), c.warning);
    EXPECT_EQ(total_count, 4);
    EXPECT_EQ(skipped_count, 2);
    EXPECT_EQ(written(), "");
  }
}

TEST_F(LoaderModule, NonObjectWithoutSkipEndsTheRun) {
  open(bytes(64, 'x'));
  verbose = true;
  // The warning and the report both go to standard error.
  EXPECT_EXIT(process_module(0, "m.obj"), ExitedWithCode(1),
              "please note, not a coff module at 0x0\n.*not a coff module\n$");
}

// A wide header whose symbol offset has a high half: skipped and counted.
TEST_F(LoaderModule, ModulesPast4GBAreSkipped) {
  coff::object o;
  o.magic = 0x0183;
  o.kind = coff::layout::wide;
  o.symptr_high = 1;
  o.sections = {code(".text", bytes(64, '\x90'))};
  open(with_room(o));
  EXPECT_EQ(module_warnings(0, "big.obj"),
            "Warning [in.lib] (big.obj): Files larger than 4GB are not supported, skipping\n");
  EXPECT_EQ(total_count, 1);
  EXPECT_EQ(skipped_count, 1);
}

// No sections, or no symbol table: no line and no counter change.
TEST_F(LoaderModule, ModulesWithoutSectionsOrSymbolsGiveNothing) {
  coff::object no_sections;
  no_sections.trailer = bytes(64, '\0');
  coff::object no_symbols;
  no_symbols.sections = {code(".text", hex("55 8B EC 5D C3"))};
  const struct {
    const char *what;
    coff::object o;
    const char *warning;
  } cases[] = {
      {"no sections", no_sections, "Warning [in.lib] (m.obj): no sections at all\n"},
      {"no symbols", no_symbols, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    verbose = true;
    open(with_room(c.o));
    EXPECT_EQ(module_warnings(0, "m.obj"), c.warning);
    EXPECT_EQ(total_count, 0);
    EXPECT_EQ(skipped_count, 0);
    EXPECT_EQ(written(), "");
    EXPECT_EQ(segdata, nullptr);
  }
}

TEST_F(LoaderModule, LongModuleNamesAreCut) {
  open(bytes(64, 'x'));
  skip_noncoff = true;
  std::string name(600, 'n');
  process_module(0, name.c_str());
  EXPECT_EQ(std::string(mod_name), name.substr(0, 511));
}

// Two modules of one input in a row: each gives its own line, and nothing of
// the first is left when the second starts.
TEST_F(LoaderModule, TwoModulesInARowEachStartFromEmptyState) {
  coff::object a;
  coff::section text = code(".text", hex("55 8B EC E8 00 00 00 00"));
  text.relocs = {{4, 1, 20}};
  a.sections = {text, code(".data", hex("20 20 20 20 20 20 20 20"), 0x40)};
  a.symbols = {sym("_bar"), sym("_foo", 0), sym("_data", 2)};
  coff::object b;
  b.sections = {code(".text", hex("B8 01 00 00 00 C3 90 90"))};
  b.symbols = {sym("_two")};
  bytes first = coff::build(a);
  if (first.size() % 2)
    first += '\n';
  open(first + with_room(b));
  debug = 1;

  ::testing::internal::CaptureStdout();
  process_module(0, "a.obj");
  EXPECT_EQ(segdata, nullptr);
  EXPECT_EQ(scnhdrs, nullptr);
  EXPECT_EQ(symtab, nullptr);
  EXPECT_EQ(strtab, nullptr);
  EXPECT_EQ(strtab_len, 0u);
  debug = 0;
  process_module(uint32_t(first.size()), "b.obj");
  fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 13), "MODULE a.obj\n");
  EXPECT_EQ(out.find("MODULE b.obj"), std::string::npos);

  std::string dots(2 * 28, '.'), more(2 * 24, '.');
  std::string lines = written();
  std::string line_a = "a.obj 0000 558BECE8" + dots + " 00 0000 0008 :0000 _bar ^0004 _foo \r\n";
  std::string line_b = "B8010000" "00C39090" + more + " 00 0000 0008 :0000 _two \r\n";
  ASSERT_GE(lines.size(), line_a.size());
  EXPECT_EQ(lines.substr(0, line_a.size()), line_a);
  EXPECT_EQ(lines.substr(lines.size() - line_b.size()), line_b);
  EXPECT_EQ(lines.size(), line_a.size() + line_b.size());
  EXPECT_EQ(total_count, 2);
  EXPECT_EQ(skipped_count, 0);
}

}  // namespace
