// Recognition of the object header variants: classic (both byte orders, TI
// target ids), wide, big object; the fit check, the archive-member rule, the
// machine filter and the small services around the header.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "core/options.h"
#include "core/state.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "support/linput.h"
#include "test_input.h"

namespace {

using coff::bytes;

bytes code(size_t n) {
  bytes b(n, '\0');
  for (size_t i = 0; i < n; ++i)
    b[i] = char(0x90 + i % 7);
  return b;
}

// One 32-byte section and one symbol. With a 20-byte header: section table
// at 20, data at 60, symbols at 92, string table at 110, 114 bytes in all.
coff::object one_section(uint16_t magic) {
  coff::object o;
  o.magic = magic;
  o.sections = {coff::section{.data = code(32)}};
  o.symbols = {coff::symbol{.name = "_f"}};
  return o;
}

bytes build_with(coff::object o, void (*edit)(coff::object &)) {
  edit(o);
  return coff::build(o);
}

void put16(bytes &b, size_t at, uint16_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}
void put32(bytes &b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v));
  put16(b, at + 2, uint16_t(v >> 16));
}

// An ar signature and a 60-byte member header in front of the member bytes,
// so that they start at 68 as the first member's data would.
bytes as_member(const bytes &b) { return "!<arch>\n" + bytes(60, ' ') + b; }

class ObjfmtHeader : public ::testing::Test {
 protected:
  process_state_t state;
};

void expect_hdr(const modhdr_t &got, const modhdr_t &want) {
  EXPECT_EQ(got.magic, want.magic);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.large_file, want.large_file);
  EXPECT_EQ(got.nscns, want.nscns);
  EXPECT_EQ(got.nsyms, want.nsyms);
  EXPECT_EQ(got.timdat, want.timdat);
  EXPECT_EQ(got.symptr, want.symptr);
  EXPECT_EQ(got.opthdr, want.opthdr);
  EXPECT_EQ(got.flags, want.flags);
}

// Left in the record by a failed read and by the big-object variant's flags.
const modhdr_t sentinel{0x1111, 9, 9, 7, 7, 7, 7, 7, 0xABCD};

struct hdr_case {
  const char *what;
  bytes file;
  uint32_t offset;
  int32_t result;
  modhdr_t want;  // sentinel when the read fails
  bool swapped;
};

void run_cases(const std::vector<hdr_case> &cases) {
  for (const hdr_case &c : cases) {
    SCOPED_TRACE(c.what);
    test_input in(c.file);
    ASSERT_NE(in.li, nullptr);
    modhdr_t h = sentinel;
    bool swapped = true;
    EXPECT_EQ(read_modhdr(in.li, &h, c.offset, &swapped), c.result);
    EXPECT_EQ(swapped, c.swapped);
    expect_hdr(h, c.want);
  }
}

TEST_F(ObjfmtHeader, ClassicInEitherByteOrder) {
  std::vector<hdr_case> cases = {
      {"i386 object", coff::build(one_section(0x014C)), 0, 0,
       {0x014C, hk_pe, 0, 1, 1, 0, 92, 0, 0}, false},
      {"i386 object, bytes reversed",
       build_with(one_section(0x014C), [](coff::object &o) { o.flags = 0x8000; }), 0, 1,
       {0x014C, hk_pe, 0, 1, 1, 0, 92, 0, 0x8000}, false},
      // Optional header of 224 bytes: section table at 244, symbols at 316.
      {"i386 image", build_with(one_section(0x014C), [](coff::object &o) {
         o.flags = 0x0002;
         o.opthdr = 224;
       }),
       0, 0, {0x014C, hk_classic, 0, 1, 1, 0, 316, 224, 0x0002}, false},
      {"i386 object with a 28-byte optional header",
       build_with(one_section(0x014C), [](coff::object &o) { o.opthdr = 28; }), 0, 0,
       {0x014C, hk_classic, 0, 1, 1, 0, 120, 28, 0}, false},
      {"AMD64 object", build_with(one_section(0x8664), [](coff::object &o) { o.timdat = 77; }), 0,
       0, {0x8664, hk_pe, 0, 1, 1, 77, 92, 0, 0}, false},
      {"MIPS", coff::build(one_section(0x0166)), 0, 0, {0x0166, hk_classic, 0, 1, 1, 0, 92, 0, 0},
       false},
      {"MIPS with big-endian words",
       build_with(one_section(0x0166), [](coff::object &o) { o.flags = 0x0200; }), 0, 1,
       {0x0166, hk_classic, 0, 1, 1, 0, 92, 0, 0x0200}, false},
      {"SH big endian, header little-endian", coff::build(one_section(0x0500)), 0, 1,
       {0x0500, hk_classic, 0, 1, 1, 0, 92, 0, 0}, false},
      {"XCOFF stored big-endian",
       build_with(one_section(0x01DF), [](coff::object &o) { o.big_endian = true; }), 0, 1,
       {0x01DF, hk_classic, 0, 1, 1, 0, 92, 0, 0}, true},
      {"H8/300 stored big-endian",
       build_with(one_section(0x8300), [](coff::object &o) { o.big_endian = true; }), 0, 1,
       {0x8300, hk_classic, 0, 1, 1, 0, 92, 0, 0}, true},
      // 64 bytes: room for one section header although there is none.
      {"no sections", build_with(one_section(0x014C), [](coff::object &o) {
         o.sections.clear();
         o.symbols.clear();
         o.timdat = 0x01010101;
         o.trailer = bytes(40, '\0');
       }),
       0, 0, {0x014C, hk_pe, 0, 0, 0, 0x01010101, 0, 0, 0}, false},
  };
  run_cases(cases);
}

TEST_F(ObjfmtHeader, BigObject) {
  auto bigobj = [](uint16_t machine) {
    coff::object o = one_section(machine);
    o.kind = coff::layout::bigobj;
    return o;
  };
  // Header 56, section table at 56, data at 96, symbols at 128 (20 bytes each).
  std::vector<hdr_case> cases = {
      {"AMD64", coff::build(bigobj(0x8664)), 0, 0, {0x8664, hk_bigobj, 0, 1, 1, 0, 128, 0, 0xABCD},
       false},
      {"i386", coff::build(bigobj(0x014C)), 0, 0, {0x014C, hk_bigobj, 0, 1, 1, 0, 128, 0, 0xABCD},
       false},
      {"ARM", coff::build(bigobj(0x01C0)), 0, -1, sentinel, false},
      {"version 1", build_with(bigobj(0x8664), [](coff::object &o) { o.bigobj_version = 1; }), 0,
       -1, sentinel, false},
      {"no sections", build_with(bigobj(0x8664), [](coff::object &o) { o.nscns = 0; }), 0, -1,
       sentinel, false},
      {"cut to 55 bytes", coff::build(bigobj(0x8664)).substr(0, 55), 0, -1, sentinel, false},
      {"short import header", coff::build(coff::import_member{}), 0, -1, sentinel, false},
  };
  run_cases(cases);
}

// Windows on ARM objects are PE/COFF objects: classic little-endian headers
// of kind PE-style object, whose flag 0x0200 says nothing of byte order,
// and big objects.
TEST_F(ObjfmtHeader, WindowsOnArmObjects) {
  for (uint16_t m : {0x01C4, 0xAA64, 0xA641, 0xA64E}) {
    SCOPED_TRACE(m);
    coff::object big = one_section(m);
    big.kind = coff::layout::bigobj;
    std::vector<hdr_case> cases = {
        {"object", coff::build(one_section(m)), 0, 0, {m, hk_pe, 0, 1, 1, 0, 92, 0, 0}, false},
        {"flag 0x0200", build_with(one_section(m), [](coff::object &o) { o.flags = 0x0200; }), 0, 0,
         {m, hk_pe, 0, 1, 1, 0, 92, 0, 0x0200}, false},
        {"image", build_with(one_section(m), [](coff::object &o) {
           o.flags = 0x0002;
           o.opthdr = 224;
         }),
         0, 0, {m, hk_classic, 0, 1, 1, 0, 316, 224, 0x0002}, false},
        {"big object", coff::build(big), 0, 0, {m, hk_bigobj, 0, 1, 1, 0, 128, 0, 0xABCD}, false},
    };
    run_cases(cases);
  }
}

// They are made patterns for, and their first module turns the leading skip
// off (fixed-width instructions) unless -l was given.
TEST_F(ObjfmtHeader, WindowsOnArmMachinesAreWantedAndKeepLeadingBytes) {
  char ltext[] = "x";
  for (uint16_t m : {0x01C4, 0xAA64, 0xA641, 0xA64E}) {
    for (char *l : {static_cast<char *>(nullptr), ltext}) {
      lnames = l;
      strip_leading = true;
      EXPECT_TRUE(is_wanted_machine(m)) << std::hex << m;
      EXPECT_EQ(strip_leading, l != nullptr) << std::hex << m;
    }
  }
}

TEST_F(ObjfmtHeader, WideHeader) {
  auto wide = [](uint16_t magic) {
    coff::object o = one_section(magic);
    o.kind = coff::layout::wide;
    return o;
  };
  // Header 24, section table at 24, data at 64, symbols at 96, 118 bytes in
  // all: 22 bytes from the symbol offset to the end.
  std::vector<hdr_case> cases = {
      {"Alpha, byte count", build_with(wide(0x0183), [](coff::object &o) { o.nsyms = 22; }), 0, 0,
       {0x0183, hk_wide, 0, 1, 22, 0, 96, 0, 0}, false},
      // 23 bytes do not fit; swapped, the bytes 83 01 00 01 read as H8/300H
      // with 256 sections, which do not fit either.
      {"Alpha, byte count too large",
       build_with(wide(0x0183), [](coff::object &o) { o.nsyms = 23; }), 0, -1, sentinel, false},
      {"Alpha BSD with flags", build_with(wide(0x0185), [](coff::object &o) { o.flags = 0x3007; }),
       0, 0, {0x0185, hk_wide, 0, 1, 1, 0, 96, 0, 0x3007}, false},
      {"Alpha beyond 4 GB", build_with(wide(0x0183), [](coff::object &o) { o.symptr_high = 1; }),
       0, 0, {0x0183, hk_wide, 1, 1, 1, 0, 96, 0, 0}, false},
      // As a classic header the symbol count is the zero high half while the
      // symbol offset is 96, and 4C 01 swapped is no machine.
      {"i386 in the wide layout", coff::build(wide(0x014C)), 0, 0,
       {0x014C, hk_wide, 0, 1, 1, 0, 96, 0, 0}, false},
  };
  run_cases(cases);
}

TEST_F(ObjfmtHeader, ClassicComesFirstForOtherMagics) {
  // An x86_64 object without optional header and with flags 0x0004: as a
  // wide header the optional-header size and flags form the symbol count
  // 0x00040000, and the section name ".t" the optional-header size 0x742E.
  bytes b(6000000, '\0');
  put16(b, 0, 0x8664);
  put16(b, 2, 1);
  put32(b, 8, 40000);
  put32(b, 12, 3);
  put16(b, 18, 0x0004);
  memcpy(&b[20], ".text", 5);
  ASSERT_TRUE(hdr_fits_file(6000000, 40000, 20 + 0x742E, 0x00040000, 1, 18))
      << "the wide reading must be plausible for the order to matter";
  run_cases({{"x86_64 object", b, 0, 0, {0x8664, hk_pe, 0, 1, 3, 0, 40000, 0, 0x0004}, false}});
}

TEST_F(ObjfmtHeader, WideComesFirstForAlpha) {
  // 83 01 00 01: wide, magic 0x0183 with 256 sections; swapped classic,
  // magic 0x8301 (H8/300H) with one section. Both fit 16 KB.
  bytes b(16384, '\0');
  put16(b, 0, 0x0183);
  put16(b, 2, 0x0100);
  run_cases({{"Alpha", b, 0, 0, {0x0183, hk_wide, 0, 256, 0, 0, 0, 0, 0}, false}});
}

TEST_F(ObjfmtHeader, BlocksThatAreNoHeader) {
  bytes one_byte(200, '\0');
  one_byte[2] = 1;  // magic 0 with one section, otherwise plausible
  bytes two_bytes = one_byte;
  two_bytes[4] = 1;
  bytes amiga(2600000, '\0');
  memcpy(&amiga[0], "\x00\x00\x03\xF3", 4);
  bytes amiga_member = amiga;
  memcpy(&amiga_member[100], "\x00\x00\x03\xF3", 4);
  bytes no_sections_magic0(200, '\0');
  put32(no_sections_magic0, 4, 0x0101);
  bytes no_sections_pdp11 = no_sections_magic0;
  put16(no_sections_pdp11, 0, 0x0107);
  bytes many(3000000, '\0');
  put16(many, 0, 0x014C);
  put16(many, 2, 0xFF00);
  bytes fewer = many;
  put16(fewer, 2, 0xFEFF);
  // 100 bytes: the section table of one section needs room for two. The
  // section name is empty so that the wide reading finds an optional-header
  // size of 0 at offset 20.
  bytes tight = build_with(one_section(0x014C), [](coff::object &o) {
    o.sections[0].name = "";
    o.sections[0].data.clear();
    o.symbols.clear();
    o.strtab = false;
  });
  // With the name ".text" the wide reading takes ".t" as an optional-header
  // size of 0x742E and "ex" as flags; 60 - 0x7442 wraps, so the room check
  // passes.
  bytes tight_text = build_with(one_section(0x014C), [](coff::object &o) {
    o.sections[0].data.clear();
    o.symbols.clear();
    o.strtab = false;
  });
  std::vector<hdr_case> cases = {
      {"three bytes", bytes("\x4C\x01\x01", 3), 0, -1, sentinel, false},
      {"one non-zero byte", one_byte, 0, -1, sentinel, false},
      {"two non-zero bytes", two_bytes, 0, 0, {0, hk_classic, 0, 1, 0, 1, 0, 0, 0}, false},
      {"archive signature", "!<arch>\n" + bytes(200, ' '), 0, -1, sentinel, false},
      {"00 00 03 F3 at the file start", amiga, 0, -1, sentinel, false},
      {"00 00 03 F3 at a member start", amiga_member, 100, 0,
       {0, hk_classic, 0, 0xF303, 0, 0, 0, 0, 0}, false},
      {"magic 0 without sections", no_sections_magic0, 0, -1, sentinel, false},
      {"pdp11 without sections", no_sections_pdp11, 0, -1, sentinel, false},
      {"0xFF00 sections", many, 0, -1, sentinel, false},
      {"0xFEFF sections", fewer, 0, 0, {0x014C, hk_pe, 0, 0xFEFF, 0, 0, 0, 0, 0}, false},
      {"60 bytes for one section", tight.substr(0, 60), 0, -1, sentinel, false},
      {"100 bytes for one section", tight + bytes(40, '\0'), 0, 0,
       {0x014C, hk_pe, 0, 1, 0, 0, 0, 0, 0}, false},
      {"60 bytes, wide reading", tight_text, 0, 0, {0x014C, hk_wide, 0, 1, 0, 0, 0, 0x742E, 0x7865},
       false},
      {"offset beyond the end", coff::build(one_section(0x014C)), 1000, -1, sentinel, false},
  };
  run_cases(cases);
}

TEST_F(ObjfmtHeader, ArchiveMemberRule) {
  // In a 182-byte file the XCOFF header as stored reads 256 sections and does
  // not fit, so it is loaded without symbols; the i386 one fits as stored.
  bytes xcoff = build_with(one_section(0x01DF), [](coff::object &o) { o.big_endian = true; });
  std::vector<hdr_case> cases = {
      {"XCOFF member", as_member(xcoff), 68, 1, {0x01DF, hk_classic, 0, 1, 0, 0, 0, 0, 0}, true},
      {"i386 member", as_member(coff::build(one_section(0x014C))), 68, 0,
       {0x014C, hk_pe, 0, 1, 1, 0, 92, 0, 0}, false},
  };
  run_cases(cases);
}

struct ti_case {
  uint16_t magic;
  uint16_t target;
  int32_t family;  // 0: unchanged from 0
  int32_t row;
  const char *machine;
};

TEST_F(ObjfmtHeader, TiTargetIds) {
  const ti_case cases[] = {
      {0x00C1, 0x0092, 54, 1, "TMS320C54, level 1"},
      {0x00C2, 0x0092, 54, 1, "TMS320C54, level 2"},
      {0x00C1, 0x0098, 54, 1, "TMS320C54, level 1"},
      {0x00C2, 0x0098, 54, 1, "TMS320C54, level 2"},
      {0x00C1, 0x0097, 470, 3, "Unknown COFF machine"},
      {0x00C2, 0x0097, 470, 3, "TMS470, level 2"},
      {0x00C1, 0x0099, 6, 0, "TMS320C6, level 1"},
      {0x00C2, 0x0099, 6, 0, "TMS320C6, level 2"},
      {0x00C1, 0x009C, 55, 2, "TMS320C55, level 1"},
      {0x00C2, 0x009C, 55, 2, "TMS320C55, level 2"},
      {0x00C1, 0x1234, 0, -1, nullptr},
      {0x00C2, 0x0000, 0, -1, nullptr},
  };
  for (bool big : {false, true}) {
    for (const ti_case &c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.magic << " " << c.target << " big " << big);
      coff::object o = one_section(c.magic);
      o.ti_target = c.target;
      o.big_endian = big;
      test_input in(coff::build(o));
      ti_family = 0;
      const char *got = module_machine(in.li, 0);
      EXPECT_EQ(hdr_swapped, big);
      EXPECT_EQ(ti_family, c.family);
      EXPECT_EQ(ti_row, c.row);
      if (c.machine == nullptr)
        EXPECT_EQ(got, nullptr);
      else
        EXPECT_STREQ(got, c.machine);
    }
  }
}

TEST_F(ObjfmtHeader, UnknownTargetIdTakesTheEarlierFamily) {
  coff::object o = one_section(0x00C2);
  o.ti_target = 0x4242;
  test_input in(coff::build(o));
  cur_input = in.li;
  EXPECT_EQ(probe_module(0), -1);
  ti_family = 55;
  EXPECT_STREQ(module_machine(in.li, 0), "Unknown COFF machine");
  EXPECT_EQ(ti_row, -1);
  EXPECT_EQ(probe_module(0), 0);
  EXPECT_EQ(cur_hdr.magic, 0x00C2);
  EXPECT_EQ(ti_family, 55);
}

TEST_F(ObjfmtHeader, FallbackOpensEveryMagic) {
  // A magic without a row is taken once a TI family is known; the filter
  // still needs -g for it.
  test_input in(coff::build(one_section(0x1234)));
  cur_input = in.li;
  EXPECT_EQ(module_machine(in.li, 0), nullptr);
  ti_family = 6;
  EXPECT_STREQ(module_machine(in.li, 0), "Unknown COFF machine");
  EXPECT_EQ(probe_module(0), -1);
  EXPECT_EQ(cur_hdr.magic, 0x1234);
  coff_magic = 0x1234;
  EXPECT_EQ(probe_module(0), 0);
}

TEST_F(ObjfmtHeader, MagicZeroIsRefusedInsideArchives) {
  bytes b(200, '\0');
  b[2] = 1;
  b[4] = 1;
  test_input at_start(b);
  EXPECT_STREQ(module_machine(at_start.li, 0), "Unknown COFF machine");
  EXPECT_EQ(mod_start, 0u);
  test_input in_archive(as_member(b));
  EXPECT_EQ(module_machine(in_archive.li, 68), nullptr);
  EXPECT_EQ(mod_start, 68u);

  cur_input = at_start.li;
  EXPECT_EQ(probe_module(0), -1);
  coff_magic = 0;
  EXPECT_EQ(probe_module(0), 0);
}

TEST_F(ObjfmtHeader, ProbeFillsTheRecognitionState) {
  test_input in(build_with(one_section(0x01DF), [](coff::object &o) { o.big_endian = true; }));
  cur_input = in.li;
  EXPECT_EQ(probe_module(0), 1);
  EXPECT_EQ(mod_bigendian, 1);
  EXPECT_TRUE(hdr_swapped);
  EXPECT_EQ(mod_start, 0u);
  expect_hdr(cur_hdr, {0x01DF, hk_classic, 0, 1, 1, 0, 92, 0, 0});
}

TEST_F(ObjfmtHeader, FailedGateLeavesTheRecordAlone) {
  test_input in("!<arch>\n" + bytes(200, ' '));
  cur_input = in.li;
  cur_hdr = sentinel;
  EXPECT_EQ(probe_module(0), -1);
  modhdr_t want = sentinel;
  want.large_file = 0;
  expect_hdr(cur_hdr, want);
}

TEST_F(ObjfmtHeader, FilterRejectsButDescribes) {
  test_input alpha_nt(coff::build(one_section(0x0184)));
  cur_input = alpha_nt.li;
  EXPECT_EQ(probe_module(0), -1);
  EXPECT_EQ(cur_hdr.magic, 0x0184);
  coff_magic = 0x0184;
  EXPECT_EQ(probe_module(0), 0);
  EXPECT_EQ(mod_bigendian, 0);
}

TEST_F(ObjfmtHeader, LargeFileIsClearedByTheNextProbe) {
  coff::object o = one_section(0x0183);
  o.kind = coff::layout::wide;
  o.symptr_high = 2;
  test_input alpha(coff::build(o));
  test_input text("not an object at all, just some text of sufficient length");
  cur_input = alpha.li;
  EXPECT_EQ(probe_module(0), -1);
  EXPECT_EQ(cur_hdr.large_file, 1);
  EXPECT_EQ(cur_hdr.kind, hk_wide);
  cur_input = text.li;
  EXPECT_EQ(probe_module(0), -1);
  EXPECT_EQ(cur_hdr.large_file, 0);
}

TEST_F(ObjfmtHeader, WantedMachines) {
  const uint16_t wanted[] = {0x00C1, 0x00C2, 0x014C, 0x014D, 0x0150, 0x0166, 0x01A2, 0x01A6,
                             0x01C0, 0x01DF, 0x01F0, 0x0500, 0x0550, 0x8300, 0x8301, 0x8302,
                             0x8664};
  const uint16_t others[] = {0x0000, 0x0088, 0x0151, 0x0183, 0x0184, 0x01C2, 0x0200,
                             0x0A00, 0x8500, 0xFFFF};
  for (uint16_t m : wanted)
    EXPECT_TRUE(is_wanted_machine(m)) << std::hex << m;
  for (uint16_t m : others)
    EXPECT_FALSE(is_wanted_machine(m)) << std::hex << m;
  // -g is a signed 16-bit value compared as 16 bits.
  coff_magic = int16_t(0x8500);
  EXPECT_TRUE(is_wanted_machine(0x8500));
  EXPECT_FALSE(is_wanted_machine(0x0184));
  coff_magic = 0;
  EXPECT_TRUE(is_wanted_machine(0));
}

TEST_F(ObjfmtHeader, SomeMachinesKeepLeadingBytes) {
  const uint16_t wanted[] = {0x00C1, 0x00C2, 0x014C, 0x014D, 0x0150, 0x0166, 0x01A2, 0x01A6,
                             0x01C0, 0x01DF, 0x01F0, 0x0500, 0x0550, 0x8300, 0x8301, 0x8302,
                             0x8664};
  char ltext[] = "x";
  for (char *l : {static_cast<char *>(nullptr), ltext}) {
    lnames = l;
    for (uint16_t m : wanted) {
      strip_leading = true;
      is_wanted_machine(m);
      bool keeps = l == nullptr && (m == 0x0166 || m == 0x01C0 || m == 0x01DF);
      EXPECT_EQ(strip_leading, !keeps) << std::hex << m << " -l " << (l != nullptr);
    }
  }
}

TEST_F(ObjfmtHeader, MipsModuleSwitchesLeadingSkipOff) {
  test_input mips(coff::build(one_section(0x0166)));
  test_input i386(coff::build(one_section(0x014C)));
  cur_input = mips.li;
  EXPECT_EQ(probe_module(0), 0);
  EXPECT_FALSE(strip_leading);
  cur_input = i386.li;
  EXPECT_EQ(probe_module(0), 0);
  EXPECT_FALSE(strip_leading);
}

struct fit_case {
  uint32_t file_size, symptr, scn_offset, nsyms, nscns, entry;
  bool fits;
};

TEST_F(ObjfmtHeader, FitInTheFile) {
  const fit_case cases[] = {
      {60, 0, 20, 0, 1, 18, false},   // exactly one section header after the header
      {99, 0, 20, 0, 1, 18, false},
      {100, 0, 20, 0, 1, 18, true},
      {100, 5, 20, 0, 1, 18, false},  // a symbol offset without symbols
      {10, 0, 20, 0, 5, 18, true},    // file smaller than the header: the room wraps
      {200, 60, 20, 1, 1, 18, true},
      {200, 59, 20, 1, 1, 18, false}, // symbols inside the section table
      {200, 182, 20, 1, 1, 18, true},
      {200, 183, 20, 1, 1, 18, false},
      {200, 200, 20, 1, 1, 18, false},
      {200, 164, 20, 2, 1, 18, true},
      {200, 164, 20, 3, 1, 18, false},
      {200, 100, 24, 100, 1, 1, true},
      {200, 100, 24, 101, 1, 1, false},
      {200, 160, 56, 2, 1, 20, true},
      {200, 160, 56, 3, 1, 20, false},
      // 0xFFFFFFF0 + 40 x 101 wraps to 4024.
      {0x1000, 4024, 0xFFFFFFF0, 4, 101, 18, true},
      {0x1000, 4024, 0xFFFFFFF0, 5, 101, 18, false},
      {0x1000, 4023, 0xFFFFFFF0, 4, 101, 18, false},
      {0x1000, 0, 0xFFFFFFF0, 0, 102, 18, false},
  };
  for (const fit_case &c : cases)
    EXPECT_EQ(hdr_fits_file(c.file_size, c.symptr, c.scn_offset, c.nsyms, c.nscns, c.entry), c.fits)
        << c.file_size << " " << c.symptr << " " << c.scn_offset << " " << c.nsyms << " "
        << c.nscns << " " << c.entry;
}

TEST_F(ObjfmtHeader, SectionTableOffset) {
  struct {
    uint8_t kind;
    uint16_t magic, opthdr;
    uint32_t offset;
  } cases[] = {
      {hk_classic, 0x014C, 0, 20},  {hk_classic, 0x014C, 224, 244}, {hk_pe, 0x8664, 0, 20},
      {hk_bigobj, 0x8664, 99, 56},  {hk_wide, 0x0183, 0, 24},       {hk_wide, 0x0185, 8, 32},
      {hk_classic, 0x00C1, 0, 22},  {hk_classic, 0x00C2, 4, 26},    {hk_wide, 0x014C, 0, 20},
      {hk_wide, 0x00C2, 0, 22},
  };
  for (const auto &c : cases) {
    modhdr_t h{};
    h.kind = c.kind;
    h.magic = c.magic;
    h.opthdr = c.opthdr;
    EXPECT_EQ(scnhdr_offset(&h), c.offset) << int(c.kind) << " " << std::hex << c.magic;
  }
}

TEST_F(ObjfmtHeader, Swaps) {
  uint8_t f[22];
  for (uint8_t i = 0; i < 22; ++i)
    f[i] = i;
  swap_filehdr(f);
  const uint8_t want_f[22] = {1, 0, 3, 2, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 17, 16, 19, 18,
                              20, 21};
  EXPECT_EQ(memcmp(f, want_f, 22), 0);

  uint8_t s[40];
  for (uint8_t i = 0; i < 40; ++i)
    s[i] = i;
  swap_scnhdr(s);
  const uint8_t want_s[40] = {0,  1,  2,  3,  4,  5,  6,  7,  11, 10, 9,  8,  15, 14,
                              13, 12, 19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24,
                              31, 30, 29, 28, 33, 32, 35, 34, 39, 38, 37, 36};
  EXPECT_EQ(memcmp(s, want_s, 40), 0);
}

TEST_F(ObjfmtHeader, SeekFromTheModuleStart) {
  test_input in(bytes(300, 'x'));
  mod_start = 100;
  EXPECT_EQ(mod_seek(in.li, 8), 108);
  EXPECT_EQ(qlseek(in.li, 0, 1), 108);
}

struct import_case {
  const char *what;
  coff::import_member m;
  const char *machine;
};

TEST_F(ObjfmtHeader, ImportMembers) {
  uint32_t now = uint32_t(time(nullptr));
  // The names "_foo@4" and "foo.dll" with their NULs are 15 bytes.
  const import_case cases[] = {
      {"i386", {}, "X386MAGIC"},
      {"AMD64, stamped a while ago", {.machine = 0x8664, .timdat = now - 100}, "Windows AMD64"},
      {"stamped in the future", {.timdat = now + 100000}, nullptr},
      {"stamped at the end of time", {.timdat = 0xFFFFFFFF}, nullptr},
      {"no data", {.data_size = 0}, nullptr},
      {"data up to the end", {.data_size = 15}, "X386MAGIC"},
      {"data past the end", {.data_size = 16}, nullptr},
      {"version 1", {.version = 1}, nullptr},
      {"unknown machine", {.machine = 0x1234}, nullptr},
  };
  for (const import_case &c : cases) {
    SCOPED_TRACE(c.what);
    test_input in(coff::build(c.m));
    const char *got = is_import_member(in.li);
    if (c.machine == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, c.machine);
  }
}

TEST_F(ObjfmtHeader, ImportMemberReadAtTheCurrentPosition) {
  test_input in(as_member(coff::build(coff::import_member{.machine = 0x01C0})));
  EXPECT_EQ(is_import_member(in.li), nullptr);  // the signature
  qlseek(in.li, 68, 0);
  EXPECT_STREQ(is_import_member(in.li), "Windows CE COFF for ARM");
  modhdr_t h{};
  bool swapped = false;
  EXPECT_EQ(read_modhdr(in.li, &h, 68, &swapped), -1);
}

TEST_F(ObjfmtHeader, ImportMemberOfUnknownMachineOnceAFamilyIsKnown) {
  test_input in(coff::build(coff::import_member{.machine = 0x1234}));
  ti_family = 470;
  EXPECT_STREQ(is_import_member(in.li), "Unknown COFF machine");
}

}  // namespace
