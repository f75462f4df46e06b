// Symbol tables in their three entry layouts, in both byte orders, the string
// table and its edge cases, and symbol names from the string and debug-name
// tables. Objects come from the test builder; the symbol table is read with a
// header written down from the object's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "core/state.h"
#include "loader/module.h"
#include "loader/symtab.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "report_patterns.h"
#include "support/linput.h"

namespace {

using coff::bytes;
using coff::hex;
using coff::sym;

// The file on disk, the input opened on it and the module state around it.
class LoaderSymtab : public ::testing::Test {
 protected:
  void TearDown() override { unload(); }

  // Releases the module's tables and closes its input.
  static void unload() {
    release_module();
    if (cur_input != nullptr)
      close_linput(cur_input);
    cur_input = nullptr;
  }

  // Writes prefix + the object and reads its symbol table as a module that
  // starts after prefix.
  symrec_t *load(const coff::object &o, const bytes &prefix = "", const bytes &cut = "") {
    file = prefix + coff::build(o) + cut;
    dir.write("m.obj", file);
    cur_input = open_linput(dir.file("m.obj").c_str(), false);
    claimed_bytes = 0;  // a new input starts a new run
    EXPECT_NE(cur_input, nullptr);
    mod_start = uint32_t(prefix.size());
    hdr = header_of(o);
    symtab = read_symtab(cur_input, &hdr, o.big_endian);
    return symtab;
  }

  static modhdr_t header_of(const coff::object &o) {
    coff::placed p = coff::layout_of(o);
    modhdr_t h{};
    h.magic = o.magic;
    h.kind = o.kind == coff::layout::bigobj ? hk_bigobj : hk_classic;
    h.nscns = uint32_t(o.sections.size());
    h.symptr = o.symptr.value_or(p.symptr);
    uint32_t slots = 0;
    for (const coff::symbol &s : o.symbols)
      slots += 1 + uint32_t(s.aux.size());
    h.nsyms = o.nsyms.value_or(slots);
    return h;
  }

  std::string name_of(uint32_t slot, int32_t capacity = 1024) {
    char buf[1024];
    return symbol_name(&symtab[slot], buf, capacity);
  }

  process_state_t state;
  temp_dir dir;
  bytes file;
  modhdr_t hdr{};
};

struct layout_case {
  const char *what;
  uint16_t magic;
  coff::layout kind;
  bool big_endian;
  uint32_t entry;
};

const layout_case layout_cases[] = {
    {"classic 18-byte entries", 0x014C, coff::layout::classic, false, 18},
    {"classic entries stored big-endian", 0x01DF, coff::layout::classic, true, 18},
    {"big-object 20-byte entries", 0x8664, coff::layout::bigobj, false, 20},
    {"Intel 960 24-byte entries", 0x0160, coff::layout::classic, false, 24},
    {"Intel 960 entries stored big-endian", 0x0160, coff::layout::classic, true, 24},
};

// One slot per raw entry: a primary, its auxiliary entry kept raw, and a
// primary with a long name, so raw index 2 is the third entry in every layout.
TEST_F(LoaderSymtab, EveryLayoutGivesOneSlotPerRawEntry) {
  for (const layout_case &c : layout_cases) {
    SCOPED_TRACE(c.what);
    coff::object o;
    o.magic = c.magic;
    o.kind = c.kind;
    o.big_endian = c.big_endian;
    coff::symbol a = sym("_main");
    a.value = 0x12345678;
    a.scnum = 2;
    a.type = 0x0020;
    a.aux = {hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18")};
    coff::symbol b = sym("a_long_symbol_name", -2, 3);
    b.value = 0x00000044;
    b.type = 0x0104;
    o.symbols = {a, b};
    ASSERT_NE(load(o), nullptr);

    EXPECT_EQ(memcmp(symtab[0].name, "_main\0\0\0", 8), 0);
    EXPECT_EQ(symtab[0].value, 0x12345678u);
    EXPECT_EQ(symtab[0].scnum, 2);
    EXPECT_EQ(symtab[0].type, 0x0020);
    EXPECT_EQ(symtab[0].sclass, 2);
    EXPECT_EQ(symtab[0].numaux, 1);
    // The auxiliary slot: the entry's first bytes, never swapped.
    uint32_t kept = c.entry < 20 ? c.entry : 20;
    EXPECT_EQ(memcmp(&symtab[1], a.aux[0].data(), kept), 0);
    EXPECT_EQ(symtab[2].value, 0x44u);
    EXPECT_EQ(symtab[2].scnum, -2);
    EXPECT_EQ(symtab[2].type, 0x0104);
    EXPECT_EQ(symtab[2].sclass, 3);
    EXPECT_EQ(symtab[2].numaux, 0);
    EXPECT_EQ(name_of(0), "_main");
    EXPECT_EQ(name_of(2), "a_long_symbol_name");
    unload();
  }
}

// Big-endian numbers: value 0x01020304 is stored 01 02 03 04 and the string
// offset 4 as 00 00 00 04; both read back as numbers, the inline name as is.
TEST_F(LoaderSymtab, SwappedEntriesAreReadByHand) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  o.symbols = {sym("_abcdefg"), sym("_long_name_x")};
  o.symbols[0].value = 0x01020304;
  o.symbols[0].scnum = 0x0102;
  o.symbols[0].type = 0x0304;
  ASSERT_NE(load(o), nullptr);
  coff::placed p = coff::layout_of(o);
  ASSERT_EQ(file.substr(p.symptr, 18),
            bytes("_abcdefg") + hex("01 02 03 04  01 02  03 04  02 00"));
  EXPECT_EQ(symtab[0].value, 0x01020304u);
  EXPECT_EQ(symtab[0].scnum, 0x0102);
  EXPECT_EQ(symtab[0].type, 0x0304);
  EXPECT_EQ(name_of(0), "_abcdefg");
  ASSERT_EQ(file.substr(p.symptr + 18, 8), hex("00 00 00 00 00 00 00 04"));
  EXPECT_EQ(name_of(1), "_long_name_x");
}

TEST_F(LoaderSymtab, SixteenBitSectionNumbersWidenFromFF00) {
  const struct {
    uint16_t raw;
    int32_t number;
  } cases[] = {{0xFFFF, -1}, {0xFFFE, -2}, {0xFF00, -256}, {0xFEFF, 65279},
               {0x8000, 32768}, {0x0000, 0}, {0x0003, 3}};
  coff::object o;
  for (const auto &c : cases)
    o.symbols.push_back(sym("_s", c.raw));
  ASSERT_NE(load(o), nullptr);
  for (uint32_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(symtab[k].scnum, cases[k].number) << std::hex << cases[k].raw;
}

// Big-object section numbers are 32-bit and signed already.
TEST_F(LoaderSymtab, BigObjectSectionNumbersStaySigned) {
  coff::object o;
  o.magic = 0x8664;
  o.kind = coff::layout::bigobj;
  o.symbols = {sym("_a", -3), sym("_b", 0x10000), sym("_c", 0xFFFF)};
  ASSERT_NE(load(o), nullptr);
  EXPECT_EQ(symtab[0].scnum, -3);
  EXPECT_EQ(symtab[1].scnum, 0x10000);
  EXPECT_EQ(symtab[2].scnum, 0xFFFF);
}

// The last primary claims three auxiliary entries; the table holds one.
TEST_F(LoaderSymtab, AuxiliaryCountPastTheEndStopsAtTheTable) {
  coff::object o;
  o.symbols = {sym("_a"), sym("_b")};
  o.symbols[1].aux = {bytes(18, '\x02')};
  o.symbols[1].numaux = 3;
  ASSERT_NE(load(o), nullptr);
  EXPECT_EQ(hdr.nsyms, 3u);
  EXPECT_EQ(symtab[1].numaux, 3);
  EXPECT_EQ(memcmp(&symtab[2], bytes(18, '\x02').data(), 18), 0);
}

TEST_F(LoaderSymtab, NoTableForOtherFormatsOrEmptyCounts) {
  const struct {
    const char *what;
    uint16_t magic;
    std::optional<uint32_t> symptr, nsyms;
  } cases[] = {
      {"DEC Alpha", 0x0183, {}, {}}, {"DEC Alpha", 0x0185, {}, {}},
      {"MIPS", 0x0140, {}, {}},      {"MIPS", 0x0142, {}, {}},
      {"MIPS", 0x0162, {}, {}},      {"MIPS", 0x0163, {}, {}},
      {"offset 0", 0x014C, 0u, {}},  {"count 0", 0x014C, {}, 0u},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    coff::object o;
    o.magic = c.magic;
    o.symbols = {sym("_a")};
    o.symptr = c.symptr;
    o.nsyms = c.nsyms;
    EXPECT_EQ(load(o), nullptr);
    EXPECT_EQ(strtab, nullptr);
    close_linput(cur_input);
    cur_input = nullptr;
  }
}

// "first_name\0second_nam\0" after the length word: offsets 4 and 15, length 26.
TEST_F(LoaderSymtab, StringOffsetsAreValidFrom4ToBelowTheLength) {
  coff::object o;
  o.symbols = {sym("first_name"), sym("second_nam")};
  for (uint32_t off : {0u, 1u, 3u, 4u, 13u, 14u, 24u, 25u, 26u, 27u, 0xFFFFFFFFu}) {
    coff::symbol s = sym("");
    s.strx = off;
    o.symbols.push_back(s);
  }
  ASSERT_NE(load(o), nullptr);
  EXPECT_EQ(strtab_len, 4u + 11 + 11);
  const char *expected[] = {"first_name", "second_nam", "", "", "", "first_name", "e",
                            "", "m", "", "", "", ""};
  for (uint32_t k = 0; k < std::size(expected); ++k)
    EXPECT_EQ(name_of(k), expected[k]) << "slot " << k;
}

struct strtab_case {
  const char *what;
  bool has_table;
  std::optional<uint32_t> len;
  bytes trailer;
  uint32_t expected_len;
  const char *long_name;
};

// Some producers write an empty string table as a bare length word, others
// none at all; a short or small length word means no table either.
const strtab_case strtab_cases[] = {
    {"normal", true, {}, "", 4 + 11, "_long_name"},
    {"bare length word 4", true, 4u, "", 0, ""},
    {"length word below 4", true, 2u, "", 0, ""},
    {"length word 0", true, 0u, "", 0, ""},
    {"no table at all", false, {}, "", 0, ""},
    {"two bytes of a length word", false, {}, hex("10 00"), 0, ""},
    // The text loses its end; the NUL put after the table ends it.
    {"length cuts the last string", true, 4 + 6u, "", 10, "_long_"},
};

TEST_F(LoaderSymtab, StringTableEdgeCases) {
  for (const strtab_case &c : strtab_cases) {
    SCOPED_TRACE(c.what);
    coff::object o;
    o.symbols = {sym("_long_name")};
    o.strtab = c.has_table;
    o.strtab_len = c.len;
    o.trailer = c.trailer;
    ASSERT_NE(load(o), nullptr);
    EXPECT_EQ(strtab_len, c.expected_len);
    ASSERT_NE(strtab, nullptr);
    EXPECT_EQ(strtab[strtab_len], '\0');
    EXPECT_EQ(name_of(0), c.long_name);
    unload();
  }
}

TEST_F(LoaderSymtab, SwappedStringTableLength) {
  coff::object o;
  o.magic = 0x01DF;
  o.big_endian = true;
  o.symbols = {sym("_long_name")};
  ASSERT_NE(load(o), nullptr);
  EXPECT_EQ(file.substr(coff::layout_of(o).strtab_offset, 4), hex("00 00 00 0F"));
  EXPECT_EQ(strtab_len, 15u);
  EXPECT_EQ(name_of(0), "_long_name");
}

TEST_F(LoaderSymtab, InlineNamesAndCapacities) {
  coff::object o;
  o.symbols = {sym("_exactly"), sym("_ab"), sym("_long_name")};
  ASSERT_NE(load(o), nullptr);
  EXPECT_EQ(name_of(0), "_exactly");
  EXPECT_EQ(name_of(0, 9), "_exactly");
  EXPECT_EQ(name_of(0, 5), "_exa");
  EXPECT_EQ(name_of(0, 1), "");
  EXPECT_EQ(name_of(1, 3), "_a");
  EXPECT_EQ(name_of(2, 5), "_lon");
  char buf[4] = "xyz";
  EXPECT_EQ(symbol_name(&symtab[0], buf, 0), nullptr);
  EXPECT_STREQ(buf, "xyz");
}

// Debugger symbols (class 0x80 and above) name their text in the debug-name
// table, where offset 0 is valid and a text ends at the table's end.
TEST_F(LoaderSymtab, DebuggerSymbolsUseTheDebugNameTable) {
  coff::object o;
  o.symbols = {sym("_strtab_text")};
  for (uint32_t off : {0u, 4u, 9u, 12u, 13u}) {
    coff::symbol s = sym("", 1, 0x8F);
    s.strx = off;
    o.symbols.push_back(s);
  }
  ASSERT_NE(load(o), nullptr);
  uint8_t table[] = {'d', 'b', 'g', 0, 'n', 'a', 'm', 'e', 0, 'e', 'n', 'd'};
  dbgtab = table;
  dbgtab_len = sizeof table;
  const char *expected[] = {"dbg", "name", "end", "", ""};
  for (uint32_t k = 0; k < std::size(expected); ++k)
    EXPECT_EQ(name_of(k + 1), expected[k]) << "offset slot " << k;
  EXPECT_EQ(name_of(3, 3), "en");
  // Without a debug-name table the string table serves, with its limits.
  dbgtab = nullptr;
  dbgtab_len = 0;
  EXPECT_EQ(name_of(1), "");
  EXPECT_EQ(name_of(2), "_strtab_text");
}

// Truncated tables end the run where the short read would have stopped: the
// end of the file, or the position sought when that lies beyond it.
TEST_F(LoaderSymtab, TruncatedTablesEndTheRunAtTheShortRead) {
  coff::object o;
  o.symbols = {sym("_a"), sym("_b"), sym("_long_name")};
  bytes whole = coff::build(o);
  coff::placed p = coff::layout_of(o);

  coff::object cut_symbols = o;
  cut_symbols.nsyms = 4;
  cut_symbols.strtab = false;
  EXPECT_EXIT(load(cut_symbols), ::testing::ExitedWithCode(1),
              read_error_at(p.symptr + 3 * 18));

  coff::object huge_count = o;
  huge_count.nsyms = 0x7FFFFFFF;
  EXPECT_EXIT(load(huge_count), ::testing::ExitedWithCode(1), read_error_at(whole.size()));

  coff::object far_table = o;
  far_table.symptr = 0x00100000;
  EXPECT_EXIT(load(far_table, "pp"), ::testing::ExitedWithCode(1), read_error_at(0x00100002));

  coff::object long_strtab = o;
  long_strtab.strtab_len = 4 + 11 + 1;
  EXPECT_EXIT(load(long_strtab), ::testing::ExitedWithCode(1), read_error_at(whole.size()));

  coff::object huge_strtab = o;
  huge_strtab.strtab_len = 0xFFFFFFF0;
  EXPECT_EXIT(load(huge_strtab, "pp"), ::testing::ExitedWithCode(1),
              read_error_at(whole.size() + 2));
}

}  // namespace
