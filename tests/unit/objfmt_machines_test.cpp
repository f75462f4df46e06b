// The machine table and its lookup by magic and row.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "objfmt/machines.h"
#include "objfmt/modhdr.h"
#include "process_state.h"

namespace {

// Checks the coff_machines table and machine_name, which finds a row by magic and by its place
// among the rows sharing that magic. The spelled rows pin positions and exact texts, and the
// repeat count shows which magics need a row number at all. The lookup cases then run once with
// ti_family at zero and once with it set. In these cases the family changes only what a failed
// lookup gives: null at zero, the general text otherwise.
class ObjfmtMachines : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this is constructed before the test body and
  // destroyed after it.
  process_state_t state;
};

struct row_case {
  uint32_t row;
  uint16_t magic;
  const char *text;
};

// Rows whose texts are easy to get wrong by one character, and the rows
// around the places where the magics are out of numeric order.
const row_case spelled_rows[] = {
    {0, 0x0000, "Unknown COFF machine"},
    {3, 0x0092, "TMS320C5"},
    {15, 0x0109, "pdp11 seperate I&D"},
    {27, 0x014C, "X386MAGIC"},
    {32, 0x0151, "Motorola 68000 readonly shareable text segments"},
    {34, 0x0154, "I386PTXMAGIC (0524)"},
    {36, 0x0158, "IBM 370 writeble text segments"},
    {40, 0x015C, "Amdahl 470/580 readonly sharable text segments"},
    {42, 0x0160, "Intel 960 little-endian (read-only text)"},
    {49, 0x0168, "3B20 executable, no TV"},
    {56, 0x017D, "VAX 11/780 and VAX 11/750 readonly sharable text segments"},
    {57, 0x0184, "Windows NT COFF for Alpha AXP"},
    {69, 0x0500, "Hitachi SH GNU COFF (big endian)"},
    {70, 0x0550, "Hitachi SH GNU COFF (little endian)"},
    {71, 0x0200, "Windows-64 COFF (IA-64)"},
    {76, 0x8500, "Hitachi H8/500 GNU COFF"},
    {77, 0x8000, "Zilog's Z8 COFF"},
    {85, 0x8C50, "Zilog's Z89C50/Z02000/Z8DSP COFF"},
    {86, 0x8E00, "Zilog's Z8/RISC COFF"},
    {87, 0x0183, "DEC Alpha"},
    {88, 0x0185, "DEC Alpha BSD"},
    {89, 0x8664, "Windows AMD64"},
    {90, 0x01C4, "ARM Thumb-2 (ARMNT)"},
    {91, 0xAA64, "ARM64"},
    {92, 0xA641, "ARM64EC"},
    {93, 0xA64E, "ARM64X"},
};

TEST_F(ObjfmtMachines, RowsHoldTheirMagicAndText) {
  for (const row_case &c : spelled_rows) {
    SCOPED_TRACE(c.row);
    // The row is used as a plain index with no bounds check, so cases must stay within 0 to 93.
    EXPECT_EQ(coff_machines[c.row].magic, c.magic);
    EXPECT_STREQ(coff_machines[c.row].text, c.text);
  }
}

TEST_F(ObjfmtMachines, OnlyTheTiMagicsRepeat) {
  std::map<uint16_t, int> count;
  for (const machine_t &m : coff_machines)
    ++count[m.magic];
  // Three rows share 0x00C1 and four share 0x00C2, so 2 and 3 of the 94 rows add no new key, which
  // leaves 89.
  EXPECT_EQ(count.size(), 94u - 2 - 3);
  for (const auto &[magic, n] : count) {
    SCOPED_TRACE(magic);
    EXPECT_EQ(n, magic == 0x00C1 ? 3 : magic == 0x00C2 ? 4 : 1);
  }
}

struct lookup_case {
  uint16_t magic;
  // Counts from 0 among the rows with the same magic: 0x00C2 has 0 to 3, so 4 finds nothing.
  // Signed, so that -1 can be tried.
  int32_t n;
  const char *without_family;  // none: nullptr
  const char *with_family;
};

// Same text as row 0, so with a family set, magic 0 answers alike for n 0 and n 1; only the pass
// with family 0 tells a found row from a miss.
const char *const fallback = "Unknown COFF machine";

const lookup_case lookups[] = {
    {0x00C1, 0, "TMS320C6, level 1", "TMS320C6, level 1"},
    {0x00C1, 1, "TMS320C54, level 1", "TMS320C54, level 1"},
    {0x00C1, 2, "TMS320C55, level 1", "TMS320C55, level 1"},
    {0x00C1, 3, nullptr, fallback},
    {0x00C2, 0, "TMS320C6, level 2", "TMS320C6, level 2"},
    {0x00C2, 1, "TMS320C54, level 2", "TMS320C54, level 2"},
    {0x00C2, 2, "TMS320C55, level 2", "TMS320C55, level 2"},
    {0x00C2, 3, "TMS470, level 2", "TMS470, level 2"},
    {0x00C2, 4, nullptr, fallback},
    {0x014E, 0, "reserved for Intel", "reserved for Intel"},
    {0x014F, 0, "reserved for Intel", "reserved for Intel"},
    {0x0000, 0, "Unknown COFF machine", "Unknown COFF machine"},
    {0x0000, 1, nullptr, fallback},
    {0x0183, 0, "DEC Alpha", "DEC Alpha"},
    {0x014C, 1, nullptr, fallback},
    {0x1234, 0, nullptr, fallback},
    {0x014C, -1, nullptr, fallback},
    {0x00C1, -1, nullptr, fallback},
    {0x8664, 0, "Windows AMD64", "Windows AMD64"},
};

TEST_F(ObjfmtMachines, LookupByMagicAndRow) {
  // A family of 54 does not favour the TMS320C54 rows: 0x00C1 with n 0 still gives the C6 text.
  for (int32_t family : {0, 54}) {
    ti_family = family;
    for (const lookup_case &c : lookups) {
      // std::hex stays in force for the whole message, so n -1 shows as ffffffff and family 54 as
      // 36.
      SCOPED_TRACE(testing::Message() << std::hex << c.magic << " n=" << c.n << " family=" << family);
      const char *want = family == 0 ? c.without_family : c.with_family;
      const char *got = machine_name(c.magic, c.n);
      if (want == nullptr)
        EXPECT_EQ(got, nullptr);
      else
        EXPECT_STREQ(got, want);
    }
  }
}

}  // namespace
