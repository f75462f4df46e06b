// Relocation entries of every layout, in both byte orders, turned into
// normalized records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "loader/relocs.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "support/linput.h"
#include "test_input.h"

namespace {

using coff::be16;
using coff::be32;
using coff::le16;
using coff::le32;

// Every field of a record, so that a field a layout lacks is checked too.
std::string show(const relrec_t &r) {
  char buf[160];
  snprintf(buf, sizeof buf, "vaddr=%016llX symndx=%d type=%u size=%u sign=%u extra=%04X offset=%08X",
           (unsigned long long)r.vaddr, r.symndx, r.type, r.size, r.sign, r.extra, r.offset);
  return buf;
}

std::string expect(uint64_t vaddr, int32_t symndx, uint16_t type, uint8_t size = 0,
                   uint8_t sign = 0, uint16_t extra = 0, uint32_t offset = 0) {
  relrec_t r{};
  r.vaddr = vaddr;
  r.symndx = symndx;
  r.type = type;
  r.size = size;
  r.sign = sign;
  r.extra = extra;
  r.offset = offset;
  return show(r);
}

class LoaderRelocs : public ::testing::Test {
 protected:
  // A new input that holds these bytes, positioned at offset at.
  void input(const std::string &file, uint32_t at) {
    in.emplace(file);
    li = in->li;
    ASSERT_NE(li, nullptr);
    qlseek(li, int32_t(at), SEEK_SET);
  }

  // Reads count entries of a module with this magic from raw, placed at
  // offset at in the file.
  std::vector<std::string> read(uint16_t magic, bool swapped, const std::string &raw,
                                uint32_t count, uint32_t at = 3) {
    input(std::string(at, '\x55') + raw, at);
    modhdr_t hdr{};
    hdr.magic = magic;
    std::vector<relrec_t> records(count);
    // Bytes the reader must not touch beyond its records.
    memset(static_cast<void *>(records.data()), 0xA5, count * sizeof(relrec_t));
    read_relocs(li, records.data(), &hdr, swapped, count);
    std::vector<std::string> out;
    for (const relrec_t &r : records)
      out.push_back(show(r));
    return out;
  }

  process_state_t state;
  std::optional<test_input> in;
  linput_t *li = nullptr;
};

using LoaderRelocsDeathTest = LoaderRelocs;

TEST_F(LoaderRelocs, EntrySizeByMagic) {
  const std::pair<uint16_t, uint32_t> cases[] = {
      {0x0A00, 14}, {0x0500, 16}, {0x0550, 16}, {0x8300, 16}, {0x8301, 16}, {0x8302, 16},
      {0x8500, 16}, {0x00C1, 12}, {0x00C2, 12}, {0x0160, 12}, {0x0161, 12}, {0x014C, 10},
      {0x8664, 10}, {0x01DF, 10}, {0x01C0, 10}, {0x0150, 10}, {0x8400, 10}, {0x0000, 10},
  };
  for (const auto &[magic, size] : cases)
    EXPECT_EQ(reloc_entry_size(magic), size) << std::hex << magic;
}

// The classic type word: low byte the type, high byte bits 0-4 the size and
// bit 7 the sign; the address is sign-extended.
TEST_F(LoaderRelocs, ClassicLittleEndian) {
  auto got = read(0x014C, false,
                  le32(0x80000000) + le32(5) + le16(0x0014) +
                      le32(0x7FFFFFFF) + le32(0xFFFFFFFF) + le16(0x9F06) +
                      le32(0x10) + le32(0x12345678) + le16(0x6014),
                  3);
  EXPECT_EQ(got[0], expect(0xFFFFFFFF80000000ull, 5, 20));
  EXPECT_EQ(got[1], expect(0x7FFFFFFF, -1, 6, 31, 1));
  EXPECT_EQ(got[2], expect(0x10, 0x12345678, 20, 0));
}

// XCOFF stores the length byte at offset 8 and the type byte at offset 9.
TEST_F(LoaderRelocs, XcoffBigEndian) {
  auto got = read(0x01DF, true,
                  be32(0x10) + be32(3) + "\x1F\x02" + be32(0x80000020) + be32(0xFFFFFFFF) +
                      "\x8F\x0A",
                  2);
  EXPECT_EQ(got[0], expect(0x10, 3, 2, 31, 0));
  EXPECT_EQ(got[1], expect(0xFFFFFFFF80000020ull, -1, 10, 15, 1));
}

TEST_F(LoaderRelocs, ArmEntries) {
  const std::string le = le32(0x80000004) + le32(7) + le16(3) + le32(0x11223344);
  const std::string be = be32(0x80000004) + be32(7) + be16(3) + be32(0x11223344);
  EXPECT_EQ(read(0x0A00, false, le, 1)[0], expect(0x80000004, 7, 3, 0, 0, 0, 0x11223344));
  EXPECT_EQ(read(0x0A00, true, be, 1)[0], expect(0x80000004, 7, 3, 0, 0, 0, 0x11223344));
}

TEST_F(LoaderRelocs, ShAndH8Entries) {
  for (uint16_t magic : {0x0500, 0x0550, 0x8300, 0x8301, 0x8302, 0x8500})
    for (bool swapped : {false, true}) {
      std::string raw = swapped ? be32(0x40) + be32(2) + be32(0xCAFE0001) + be16(24) + "\xFF\xFF"
                                : le32(0x40) + le32(2) + le32(0xCAFE0001) + le16(24) + "\xFF\xFF";
      EXPECT_EQ(read(magic, swapped, raw, 1)[0], expect(0x40, 2, 24, 0, 0, 0, 0xCAFE0001))
          << std::hex << magic << " swapped " << swapped;
    }
}

TEST_F(LoaderRelocs, TiEntries) {
  for (uint16_t magic : {0x00C1, 0x00C2})
    for (bool swapped : {false, true}) {
      std::string raw = swapped ? be32(0x80000008) + be32(1) + be16(0x1234) + be16(80)
                                : le32(0x80000008) + le32(1) + le16(0x1234) + le16(80);
      EXPECT_EQ(read(magic, swapped, raw, 1)[0], expect(0x80000008, 1, 80, 0, 0, 0x1234))
          << std::hex << magic << " swapped " << swapped;
    }
}

// Intel 960 entries are little-endian whatever the header's byte order.
TEST_F(LoaderRelocs, Intel960EntriesAreNeverSwapped) {
  for (uint16_t magic : {0x0160, 0x0161})
    for (bool swapped : {false, true}) {
      EXPECT_EQ(read(magic, swapped, le32(0x20) + le32(9) + le16(0x0111) + "\x77\x88", 1)[0],
                expect(0x20, 9, 0x0111))
          << std::hex << magic << " swapped " << swapped;
    }
}

// Records are converted in place from the last one down: every record of a
// longer run comes out right, the first one included.
TEST_F(LoaderRelocs, InPlaceConversionOfManyEntries) {
  std::string raw;
  for (uint32_t k = 0; k < 40; k++)
    raw += le32(k * 4) + le32(k) + le32(0xAB000000 | k) + le16(uint16_t(14 + k)) + std::string(2, '\0');
  auto got = read(0x0550, false, raw, 40);
  for (uint32_t k = 0; k < 40; k++)
    EXPECT_EQ(got[k], expect(k * 4, int32_t(k), uint16_t(14 + k), 0, 0, 0, 0xAB000000 | k)) << k;
}

TEST_F(LoaderRelocs, OneEntryOverlapsItsRecord) {
  auto got = read(0x8300, false, le32(6) + le32(0xFFFFFFFF) + le32(0x01020304) + le16(70) + "ZZ",
                  1);
  EXPECT_EQ(got[0], expect(6, -1, 70, 0, 0, 0, 0x01020304));
}

TEST_F(LoaderRelocsDeathTest, ShortEntriesAreAReadError) {
  // Two 10-byte entries wanted, 15 bytes there after the 3 leading ones.
  std::string raw = le32(0) + le32(0) + le16(6) + "\1\2\3\4\5";
  EXPECT_EXIT(read(0x014C, false, raw, 2), ::testing::ExitedWithCode(1),
              "read error at 0x12 \\(try to use switch -s\\)");
}

// The entries of objects made by the test builder read back as described.
TEST_F(LoaderRelocs, BuilderObjectsReadBack) {
  struct built_case {
    uint16_t magic;
    bool big_endian;
    coff::reloc r;
    std::string expected;
  };
  const built_case cases[] = {
      {0x014C, false, {3, 1, 0x0014}, expect(3, 1, 20)},
      {0x014C, true, {3, 1, 0x8F0A}, expect(3, 1, 10, 15, 1)},
      {0x01DF, true, {4, 0, 0x1902}, expect(4, 0, 2, 25, 0)},
      {0x0A00, false, {2, 0, 5, 0, 0x99}, expect(2, 0, 5, 0, 0, 0, 0x99)},
      {0x0500, true, {2, 0, 24, 0, 0x77}, expect(2, 0, 24, 0, 0, 0, 0x77)},
      {0x00C1, false, {1, 0, 82, 0x4321}, expect(1, 0, 82, 0, 0, 0x4321)},
      {0x0160, true, {5, 0, 0x0111}, expect(5, 0, 0x0111)},
  };
  for (const built_case &c : cases) {
    coff::object o;
    o.magic = c.magic;
    o.big_endian = c.big_endian;
    coff::section s;
    s.data = coff::hex("00 11 22 33 44 55 66 77");
    s.relocs = {c.r, c.r};
    o.sections = {s};
    o.symbols = {coff::symbol{"_sym"}, coff::symbol{"_two"}};
    coff::bytes file = coff::build(o);
    uint32_t at = coff::layout_of(o).reloc_offset[0];
    input(file, at);
    modhdr_t hdr{};
    hdr.magic = c.magic;
    relrec_t records[2];
    read_relocs(li, records, &hdr, c.big_endian, 2);
    EXPECT_EQ(show(records[0]), c.expected) << std::hex << c.magic;
    EXPECT_EQ(show(records[1]), c.expected) << std::hex << c.magic;
  }
}

}  // namespace
