// The masking table of every machine, the choice of the table by magic, and
// the relocation pass over one section: masks, references and its fatal
// reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "core/state.h"
#include "loader/masking.h"
#include "loader/module.h"
#include "loader/names.h"
#include "loader/relocs.h"
#include "loader/symtab.h"
#include "loader_fixture.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "support/linput.h"
#include "test_input.h"

namespace {

// The process-wide state that the masking routines and the pass read, for an
// i386 module.
class MaskingState : public ::testing::Test {
 protected:
  void SetUp() override { cur_hdr.magic = 0x014C; }

 private:
  process_state_t state;
};

using LoaderMaskingTable = MaskingState;

// What a routine clears from the relocated address on: 'x' for a cleared
// byte, '.' for one left alone.
using table_t = std::map<uint16_t, std::string>;

struct routine_case {
  const char *name;
  mask_fn fn;
  uint16_t magic;      // cur_hdr's magic while the routine runs
  int32_t family;      // ti_family while the routine runs
  table_t table;       // every type the routine knows
};

const std::string none = "........";

const routine_case routines[] = {
    {"coff", mask_coff, 0x0184, 0,
     {{0, none}, {15, "x......."}, {18, "x......."}, {16, "xx......"}, {19, "xx......"},
      {6, "xxxx...."}, {17, "xxxx...."}, {20, "xxxx...."}}},
    {"tms320c6 (C6 family)", mask_tms320c6, 0x00C1, 6,
     {{0, none}, {15, "x......."}, {18, "x......."}, {16, "xx......"}, {19, "xx......"},
      {21, "xx......"}, {6, "xxxx...."}, {17, "xxxx...."}, {20, "xxxx...."},
      {80, ".xx....."}, {82, "xxxx...."}, {84, "xxx....."}, {85, "xxx....."}}},
    {"tms320c6 (C6 family, magic 0xC2)", mask_tms320c6, 0x00C2, 6,
     {{0, none}, {15, "x......."}, {18, "x......."}, {16, "xx......"}, {19, "xx......"},
      {21, "xx......"}, {6, "xxxx...."}, {17, "xxxx...."}, {20, "xxxx...."},
      {80, ".xx....."}, {82, "xxxx...."}, {84, "xxx....."}, {85, "xxx....."}}},
    {"tms320c6 (68000)", mask_tms320c6, 0x0150, 6,
     {{0, none}, {15, "x......."}, {18, "x......."}, {16, "xx......"}, {19, "xx......"},
      {21, "xx......"}, {6, "xxxx...."}, {17, "xxxx...."}, {20, "xxxx...."}}},
    {"tms320c6 (TI, other family)", mask_tms320c6, 0x00C1, 2,
     {{0, none}, {15, "x......."}, {18, "x......."}, {16, "xx......"}, {19, "xx......"},
      {21, "xx......"}, {6, "xxxx...."}, {17, "xxxx...."}, {20, "xxxx...."}}},
    {"i386", mask_i386, 0x014C, 0,
     {{0, none}, {10, "xx......"}, {19, "xx......"}, {6, "xxxx...."}, {7, "xxxx...."},
      {11, "xxxx...."}, {12, "xxxx...."}, {20, "xxxx...."}}},
    {"sh", mask_sh, 0x0500, 0,
     {{0, none}, {16, "x......."}, {24, "xx......"}, {14, "xxxx...."}}},
    {"h8", mask_h8, 0x8300, 0,
     {{15, "x......."}, {18, "x......."}, {66, "x......."}, {68, "x......."},
      {71, "x......."}, {74, "x......."}, {16, "xx......"}, {19, "xx......"},
      {65, "xx......"}, {67, "xx......"}, {77, "xx......"}, {70, ".xxx...."},
      {72, ".xxx...."}, {17, "xxxx...."}, {20, "xxxx...."}, {76, "xxxx...."}}},
    {"ppc", mask_ppc, 0x01F0, 0,
     {{0, none}, {13, none}, {8, "xx......"}, {6, "xxx....."}, {2, "xxxx...."}}},
    {"arm", mask_arm, 0x01C0, 0,
     {{0, none}, {5, "xx......"}, {3, "xxx....."}, {1, "xxxx...."}, {2, "xxxx...."},
      {6, "xxxx...."}}},
    {"sh_ce", mask_sh_ce, 0x01A2, 0, {{0, none}, {2, "xxxx...."}, {16, "xxxx...."}}},
    {"mips", mask_mips, 0x0166, 0,
     {{0, none}, {37, none}, {1, "xx......"}, {4, "xx......"}, {5, "xx......"},
      {13, "xx......"}, {2, "xxxx...."}, {3, "xxxx...."}, {34, "xxxx...."}}},
    {"amd64", mask_amd64, 0x8664, 0,
     {{1, "xxxxxxxx"}, {2, "xxxx...."}, {3, "xxxx...."}, {4, "xxxx...."}, {5, "xxxx...."},
      {6, "xxxx...."}, {7, "xxxx...."}, {8, "xxxx...."}, {9, "xxxx...."}, {11, "xxxx...."},
      {13, "xxxx...."}}},
    // Windows on ARM: fields of little-endian instruction words (ADD and LDR
    // immediates in bits 10-21, conditional and test branches in bits 5-23
    // and 5-18), and ARM MOVW/MOVT pairs whose condition bytes stay.
    {"arm64", mask_arm64, 0xAA64, 0,
     {{0, none}, {1, "xxxx...."}, {2, "xxxx...."}, {3, "xxxx...."}, {4, "xxxx...."},
      {5, "xxxx...."}, {6, ".xx....."}, {7, ".xx....."}, {8, "xxxx...."}, {9, ".xx....."},
      {10, ".xx....."}, {11, ".xx....."}, {12, "xxxx...."}, {13, "xx......"},
      {14, "xxxxxxxx"}, {15, "xxx....."}, {16, "xxx....."}, {17, "xxxx...."}}},
    {"armnt", mask_armnt, 0x01C4, 0,
     {{0, none}, {1, "xxxx...."}, {2, "xxxx...."}, {3, "xxx....."}, {4, "xxxx...."},
      {10, "xxxx...."}, {14, "xx......"}, {15, "xxxx...."}, {16, "xxx.xxx."},
      {17, "xxxxxxxx"}, {18, "xxxx...."}, {20, "xxxx...."}, {21, "xxxx...."}, {22, none}}},
    // A 32-bit field (size 31) for every accepted type.
    {"xcoff", mask_xcoff, 0x01DF, 0,
     {{0, "xxxx...."}, {1, "xxxx...."}, {2, "xxxx...."}, {3, "xxxx...."}, {4, "xxxx...."},
      {5, "xxxx...."}, {6, "xxxx...."}, {8, "xxxx...."}, {10, "xxxx...."}, {12, "xxxx...."},
      {13, "xxxx...."}, {15, "xxxx...."}, {18, "xxxx...."}, {19, "xxxx...."},
      {20, "xxxx...."}, {21, "xxxx...."}, {22, "xxxx...."}, {23, "xxxx...."},
      {24, "xxxx...."}, {25, "xxxx...."}, {26, "xxxx...."}, {27, "xxxx...."}}},
};

// The mask of a 24-byte section after one relocation at pos 8, as 'x' and '.'
// for bytes 8 to 15; the bytes before and after must stay defined.
struct mask_result {
  bool known;
  std::string field;
  bool outside_untouched;
};

mask_result run_mask(mask_fn fn, uint16_t type, uint8_t size_bits) {
  uint8_t mask[24];
  memset(mask, 1, sizeof mask);
  relrec_t r{};
  r.type = type;
  r.size = size_bits;
  r.vaddr = 8;
  mask_result out;
  out.known = fn(&r, mask, sizeof mask, 8);
  for (int i = 8; i < 16; i++)
    out.field += mask[i] ? '.' : 'x';
  out.outside_untouched = true;
  for (int i = 0; i < 24; i++)
    if ((i < 8 || i >= 16) && mask[i] != 1)
      out.outside_untouched = false;
  return out;
}

// Every type from 0 to 299 and a few large ones: listed types mask as listed,
// every other type is unknown and clears nothing.
TEST_F(LoaderMaskingTable, EveryRoutineByType) {
  std::vector<uint16_t> types;
  for (uint16_t t = 0; t < 300; t++)
    types.push_back(t);
  for (uint16_t t : {0x100, 0x150, 0x1000, 0x8014, 0xFFFF})
    types.push_back(t);
  for (const routine_case &c : routines) {
    cur_hdr.magic = c.magic;
    ti_family = c.family;
    for (uint16_t t : types) {
      mask_result m = run_mask(c.fn, t, 31);
      auto it = c.table.find(t);
      SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(t));
      EXPECT_TRUE(m.outside_untouched);
      if (it == c.table.end()) {
        EXPECT_FALSE(m.known);
        EXPECT_EQ(m.field, none);
      } else {
        EXPECT_TRUE(m.known);
        EXPECT_EQ(m.field, it->second);
      }
    }
  }
}

// The field's bit length minus one picks 1 to 4 bytes, whatever the type.
TEST_F(LoaderMaskingTable, XcoffMasksByFieldSize) {
  cur_hdr.magic = 0x01DF;
  const std::pair<uint8_t, const char *> sizes[] = {
      {0, "x......."},  {7, "x......."},  {8, "xx......"},  {15, "xx......"},
      {16, "xxx....."}, {23, "xxx....."}, {24, "xxxx...."}, {25, "xxxx...."},
      {31, "xxxx...."},
  };
  for (uint16_t type : {0, 2, 10, 27})
    for (const auto &[bits, field] : sizes) {
      mask_result m = run_mask(mask_xcoff, type, bits);
      EXPECT_TRUE(m.known) << type << " " << int(bits);
      EXPECT_EQ(m.field, field) << "type " << type << " size " << int(bits);
    }
}

// A field at the end of the section clears only the bytes inside it.
TEST_F(LoaderMaskingTable, FieldsPastTheEndStopAtTheSection) {
  struct end_case {
    mask_fn fn;
    uint16_t magic;
    uint16_t type;
    uint32_t pos;
    const char *mask;  // the whole section of 8 bytes and 4 bytes past it
  };
  const end_case cases[] = {
      {mask_i386, 0x014C, 20, 6, "......xx...."},
      {mask_i386, 0x014C, 20, 7, ".......x...."},
      {mask_i386, 0x014C, 20, 4, "....xxxx...."},
      {mask_amd64, 0x8664, 1, 5, ".....xxx...."},
      {mask_h8, 0x8300, 70, 6, ".......x...."},
      {mask_h8, 0x8300, 70, 7, "............"},
  };
  for (const end_case &c : cases) {
    cur_hdr.magic = c.magic;
    uint8_t mask[12];
    memset(mask, 1, sizeof mask);
    relrec_t r{};
    r.type = c.type;
    EXPECT_TRUE(c.fn(&r, mask, 8, c.pos));
    std::string got;
    for (uint8_t b : mask)
      got += b ? '.' : 'x';
    EXPECT_EQ(got, c.mask) << "type " << c.type << " at " << c.pos;
  }
}

TEST_F(LoaderMaskingTable, RoutineChosenByMagic) {
  const std::pair<uint16_t, mask_fn> cases[] = {
      {0x014C, mask_i386},   {0x0150, mask_tms320c6}, {0x0166, mask_mips},
      {0x01A2, mask_sh_ce},  {0x01A6, mask_sh_ce},    {0x01C0, mask_arm},
      {0x01DF, mask_xcoff},  {0x01F0, mask_ppc},      {0x0500, mask_sh},
      {0x0550, mask_sh},     {0x8300, mask_h8},       {0x8301, mask_h8},
      {0x8302, mask_h8},     {0x8664, mask_amd64},    {0x8500, mask_coff},
      {0x0A00, mask_coff},   {0x0160, mask_coff},     {0x01C2, mask_coff},
      {0x0000, mask_coff},   {0xFFFF, mask_coff},     {0x01C4, mask_armnt},
      {0xAA64, mask_arm64},  {0xA641, mask_arm64},    {0xA64E, mask_arm64},
  };
  for (const auto &[magic, fn] : cases)
    EXPECT_EQ(choose_mask_fn(magic), fn) << std::hex << magic;
}

TEST_F(LoaderMaskingTable, TiRoutineChosenByFamily) {
  for (uint16_t magic : {0x00C1, 0x00C2}) {
    ti_family = 6;
    EXPECT_EQ(choose_mask_fn(magic), mask_tms320c6) << magic;
    for (int32_t family : {0, 1, 2, 5, 7}) {
      ti_family = family;
      EXPECT_EQ(choose_mask_fn(magic), mask_coff) << magic << " family " << family;
    }
  }
}

// The pass over one section: relocation entries in a file, a symbol table and
// the section records of a module.
class LoaderMasking : public MaskingState {
 protected:
  void TearDown() override {
    for (section_t &s : sections) {
      free_names(&s.rec.publics);
      free_names(&s.rec.refs);
    }
  }

  struct section_t {
    std::vector<uint8_t> mask;
    segdata_t rec{};
  };

  // nscns sections of the given sizes, every byte defined, and the symbols.
  void module(std::vector<uint32_t> sizes, std::vector<symrec_t> syms) {
    sections = std::vector<section_t>(sizes.size());
    for (size_t i = 0; i < sizes.size(); i++) {
      sections[i].mask.assign(sizes[i], 1);
      sections[i].rec.mask = sections[i].mask.data();
      sections[i].rec.size = sizes[i];
    }
    symbols = std::move(syms);
    cur_hdr.nscns = uint32_t(sizes.size());
    cur_hdr.nsyms = uint32_t(symbols.size());
    symtab = symbols.empty() ? nullptr : symbols.data();
  }

  // The file holds `lead` bytes of padding, then the entries.
  void entries(const std::string &raw, uint32_t lead = 6) {
    in.emplace(std::string(lead, '\xEE') + raw);
    cur_input = in->li;
    claimed_bytes = 0;  // a new input starts a new run
    ASSERT_NE(cur_input, nullptr);
  }

  void run(uint32_t scnnum, uint32_t count, uint32_t lead = 6) {
    apply_relocs(lead, scnnum, &sections[scnnum - 1].rec, count);
  }

  std::string mask_of(uint32_t scnnum) {
    std::string out;
    for (uint8_t b : sections[scnnum - 1].mask)
      out += b ? '.' : 'x';
    return out;
  }

  std::string refs_of(uint32_t scnnum) { return dump(sections[scnnum - 1].rec.refs); }

  std::optional<test_input> in;
  std::vector<section_t> sections;
  std::vector<symrec_t> symbols;
};

using LoaderMaskingDeathTest = LoaderMasking;

using coff::be32;
using coff::le16;
using coff::le32;

// A 10-byte entry of a little-endian classic module.
std::string classic(uint32_t vaddr, int32_t symndx, uint16_t type) {
  return le32(vaddr) + le32(uint32_t(symndx)) + le16(type);
}

TEST_F(LoaderMasking, ExternalReferenceMasksAndNamesTheField) {
  module({16}, {sym("_ext", 2, 0)});
  entries(classic(1, 0, 20));
  run(1, 1);
  EXPECT_EQ(mask_of(1), ".xxxx...........");
  EXPECT_EQ(refs_of(1), "_ext@1/0 ");
}

TEST_F(LoaderMasking, SameExternalTwiceIsOneReference) {
  module({16}, {sym("_ext", 2, 0)});
  entries(classic(1, 0, 20) + classic(9, 0, 20));
  run(1, 2);
  EXPECT_EQ(mask_of(1), ".xxxx....xxxx...");
  EXPECT_EQ(refs_of(1), "_ext@1/0 ");
}

TEST_F(LoaderMasking, ReferencesOnlyToOtherSections) {
  module({12, 4}, {sym("_here", 3, 1), sym("_there", 3, 2), sym("_abs", 2, -1)});
  entries(classic(0, 0, 6) + classic(4, 1, 6) + classic(8, 2, 6));
  run(1, 3);
  EXPECT_EQ(mask_of(1), "xxxxxxxxxxxx");
  EXPECT_EQ(refs_of(1), "_there@4/1 _abs@8/0 ");
  EXPECT_EQ(mask_of(2), "....");
}

// Entries without a symbol, or with an index that names no slot: masked,
// never a reference and never a read outside the symbol table.
TEST_F(LoaderMasking, NoOrInvalidSymbolMasksOnly) {
  module({24}, {sym("_ext", 2, 0), sym("_xy", 2, 0)});
  entries(classic(0, -1, 6) + classic(4, 2, 6) + classic(8, 0x7FFFFFFF, 6) +
          classic(12, -2, 6) + classic(16, int32_t(0x80000000), 6) + classic(20, 1, 19));
  run(1, 6);
  EXPECT_EQ(mask_of(1), "xxxxxxxxxxxxxxxxxxxxxx..");
  EXPECT_EQ(refs_of(1), "_xy@14/0 ");
}

TEST_F(LoaderMasking, SymbolWithoutNameGivesNoReference) {
  symrec_t nameless = sym("", 2, 0);
  nameless.name[4] = 0x40;  // a string-table offset, and there is no string table
  module({8}, {nameless, sym("_1", 2, 0)});
  entries(classic(0, 0, 6) + classic(4, 1, 6));
  run(1, 2);
  EXPECT_EQ(mask_of(1), "xxxxxxxx");
  EXPECT_EQ(refs_of(1), "");
}

TEST_F(LoaderMasking, ReferencesInRelocationOrder) {
  module({12}, {sym("_zz", 2, 0), sym("_aa", 2, 0), sym("_mm", 2, 0)});
  entries(classic(8, 2, 6) + classic(0, 0, 6) + classic(4, 1, 6) + classic(0, 2, 0));
  run(1, 4);
  EXPECT_EQ(refs_of(1), "_mm@8/0 _zz@0/0 _aa@4/0 ");
}

// A symbol referenced again keeps its first field's offset; one text reached
// through a local and a global symbol merges into one global entry; every
// section's pass notes its references afresh.
TEST_F(LoaderMasking, RepeatedSymbolsFollowTheMergeRulesInEverySection) {
  module({16, 16, 4}, {sym("_ext", 2, 0), sym("_dup", 3, 3), sym("_dup", 2, 0)});
  entries(classic(9, 0, 6) + classic(1, 0, 6) + classic(4, 1, 6) + classic(12, 2, 6) +
          classic(0, 1, 0));
  run(1, 5);
  EXPECT_EQ(mask_of(1), ".xxxxxxx.xxxxxxx");
  EXPECT_EQ(refs_of(1), "_ext@9/0 _dup@4/0 ");
  entries(classic(2, 0, 6) + classic(6, 2, 6) + classic(10, 1, 6));
  run(2, 3);
  EXPECT_EQ(refs_of(2), "_ext@2/0 _dup@6/0 ");
  entries(classic(0, 1, 19) + classic(2, 1, 19));
  run(1, 2);
  EXPECT_EQ(refs_of(1), "_ext@9/0 _dup@4/0 ");
}

// A table of thousands of entries: every field masked, a symbol first met
// late in the table named once with its first offset, and an unknown type
// near the end still found.
TEST_F(LoaderMasking, LongTablesAreReadWhole) {
  const uint32_t count = 2500;
  module({4 * count}, {sym("_early", 2, 0), sym("_late", 2, 0)});
  std::string raw;
  for (uint32_t k = 0; k < count; k++)
    raw += classic(4 * k, k < 2100 ? 0 : 1, 6);
  entries(raw);
  run(1, count);
  EXPECT_EQ(mask_of(1), std::string(4 * count, 'x'));
  EXPECT_EQ(refs_of(1), "_early@0/0 _late@20D0/0 ");
}

TEST_F(LoaderMaskingDeathTest, LongTableWithABadEntryNearItsEnd) {
  const uint32_t count = 2500;
  module({4 * count}, {});
  std::string raw;
  for (uint32_t k = 0; k < count; k++)
    raw += classic(4 * k, -1, k == 2400 ? 0x0F : 6);
  entries(raw);
  EXPECT_EXIT(run(1, count), ::testing::ExitedWithCode(1),
              "unknown reloc type 15\\. \\(sec 1,addr 2580\\)");
}

TEST_F(LoaderMasking, Amd64QuadWordField) {
  cur_hdr.magic = 0x8664;
  module({12}, {});
  entries(classic(2, -1, 1));
  run(1, 1);
  EXPECT_EQ(mask_of(1), "..xxxxxxxx..");
}

TEST_F(LoaderMaskingDeathTest, Amd64TypeZeroIsUnknown) {
  cur_hdr.magic = 0x8664;
  module({12}, {});
  entries(classic(0, -1, 0));
  EXPECT_EXIT(run(1, 1), ::testing::ExitedWithCode(1),
              "unknown reloc type 0\\. \\(sec 1,addr 0\\)");
}

TEST_F(LoaderMaskingDeathTest, UnknownTypeNamesTypeSectionAndAddress) {
  module({4, 4, 0x40}, {});
  entries(classic(4, -1, 20) + classic(0x2A, -1, 0x0F));
  EXPECT_EXIT(run(3, 2), ::testing::ExitedWithCode(1),
              "unknown reloc type 15\\. \\(sec 3,addr 2a\\)");
}

TEST_F(LoaderMaskingDeathTest, AddressAtTheSectionSizeIsBad) {
  module({16}, {});
  entries(classic(16, -1, 20));
  EXPECT_EXIT(run(1, 1), ::testing::ExitedWithCode(1), "bad reloc offset");
}

// The address is checked first, so an unknown type at a bad address reports the address.
TEST_F(LoaderMaskingDeathTest, BadAddressBeforeUnknownType) {
  module({16}, {});
  entries(classic(0xFFFFFFFF, -1, 0x0F));
  EXPECT_EXIT(run(1, 1), ::testing::ExitedWithCode(1), "bad reloc offset");
}

TEST_F(LoaderMasking, LastBytesOfTheSection) {
  module({16}, {});
  entries(classic(14, -1, 20));
  run(1, 1);
  EXPECT_EQ(mask_of(1), "..............xx");
}

TEST_F(LoaderMasking, Tms320c6FamilyTypes) {
  cur_hdr.magic = 0x00C1;
  ti_family = 6;
  module({12}, {});
  // TI entries: address, symbol index, extra word, type.
  entries(le32(2) + le32(0xFFFFFFFF) + le16(0x1234) + le16(80) +
          le32(6) + le32(0xFFFFFFFF) + le16(0) + le16(84));
  run(1, 2);
  EXPECT_EQ(mask_of(1), "...xx.xxx...");
}

TEST_F(LoaderMaskingDeathTest, Tms320c6TypeInA68000Module) {
  cur_hdr.magic = 0x0150;
  ti_family = 6;
  module({12}, {});
  entries(classic(2, -1, 80));
  EXPECT_EXIT(run(1, 1), ::testing::ExitedWithCode(1),
              "unknown reloc type 80\\. \\(sec 1,addr 2\\)");
}

TEST_F(LoaderMasking, TiOfOtherFamilyUsesTheClassicTable) {
  cur_hdr.magic = 0x00C2;
  ti_family = 3;
  module({12}, {});
  entries(le32(2) + le32(0xFFFFFFFF) + le16(0) + le16(17));
  run(1, 1);
  EXPECT_EQ(mask_of(1), "..xxxx......");
}

// A big-endian XCOFF module: the length byte before the type byte.
TEST_F(LoaderMasking, XcoffFieldLengthFromTheEntry) {
  cur_hdr.magic = 0x01DF;
  hdr_swapped = true;
  module({16}, {});
  entries(be32(0) + be32(0xFFFFFFFF) + "\x19\x02" + be32(6) + be32(0xFFFFFFFF) + std::string("\x0F\x00", 2) +
          be32(10) + be32(0xFFFFFFFF) + std::string("\x00\x1A", 2));
  run(1, 3);
  EXPECT_EQ(mask_of(1), "xxxx..xx..x.....");
}

// The count comes from the section header or an overflow header and may be
// anything: it is checked against the file before anything is allocated.
TEST_F(LoaderMaskingDeathTest, CountBeyondTheFileIsAReadError) {
  module({16}, {});
  entries(classic(0, -1, 20) + classic(4, -1, 20));  // 6 + 20 bytes in the file
  EXPECT_EXIT(run(1, 3), ::testing::ExitedWithCode(1),
              "read error at 0x1a \\(try to use switch -s\\)");
  EXPECT_EXIT(run(1, 0xFFFFFFFF), ::testing::ExitedWithCode(1),
              "read error at 0x1a \\(try to use switch -s\\)");
}

TEST_F(LoaderMaskingDeathTest, EntriesBeyondTheEndOfTheFile) {
  module({16}, {});
  entries(classic(0, -1, 20));
  EXPECT_EXIT(apply_relocs(0x100, 1, &sections[0].rec, 1), ::testing::ExitedWithCode(1),
              "read error at 0x100 \\(try to use switch -s\\)");
}

TEST_F(LoaderMasking, EntriesAtTheVeryEndOfTheFile) {
  module({16}, {});
  entries(classic(0, -1, 20) + classic(12, -1, 20));
  run(1, 2);
  EXPECT_EQ(mask_of(1), "xxxx........xxxx");
}

// The whole tool: a section whose relocation count is 0xFFFF takes it from
// an overflow header and masks that many fields.
coff::object overflow_object(bool with_overflow_header) {
  coff::object o;
  coff::section text;
  text.data = coff::hex("55 8B EC E8 01 02 03 04 90 B8 05 06 07 08 C3 CC");
  text.relocs = {{1, 1, 20}, {10, 1, 6}};
  text.nreloc = 0xFFFF;
  o.sections = {text};
  if (with_overflow_header) {
    coff::section ovfl;
    ovfl.name = ".ovfl";
    ovfl.flags = 0x8000;
    ovfl.nreloc = 1;   // the section described
    ovfl.paddr = 2;    // its relocation count
    o.sections.push_back(ovfl);
  }
  o.symbols = {coff::symbol{"_func", 0, 1, 0x20, 2}, coff::symbol{"_ext", 0, 0, 0x20, 2}};
  return o;
}

TEST(LoaderMaskingTool, RelocationCountFromAnOverflowHeader) {
  temp_dir dir;
  dir.write("m.obj", coff::build(overflow_object(true)));
  tool_result r = run_tool(dir, {"m.obj"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Bytes 1-4 and 10-13 are variable; the second field names _ext again.
  EXPECT_EQ(dir.read("m.pat"), "55........02030490B8........C3CC" + std::string(32, '.') +
                                   " 00 0000 0010 :0000 _func ^0001 _ext \r\n---\r\n");
}

TEST(LoaderMaskingTool, UnresolvedOverflowCountIsAReadError) {
  temp_dir dir;
  coff::bytes file = coff::build(overflow_object(false));
  dir.write("m.obj", file);
  tool_result r = run_tool(dir, {"m.obj"});
  EXPECT_EQ(r.status, 1);
  // 0xFFFF entries cannot follow: the run ends where a short read would, at the end.
  char expected[64];
  snprintf(expected, sizeof expected, "read error at 0x%zx (try to use switch -s)", file.size());
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("m.pat"));
}

}  // namespace
