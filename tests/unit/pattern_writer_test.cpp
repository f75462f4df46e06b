// The pattern line writer: complete lines, byte for byte, for sections filled
// in memory, with the expected lines derived from the line format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pattern/ctype.h"
#include "pattern/writer.h"
#include "pattern_fixture.h"

namespace pattern_test {
namespace {

// Wraps to 0 at index 255, so lengths up to 255 hold no zero byte and the leading skip leaves them
// alone. count_up(10) ends in 0A.
bytes_t count_up(uint32_t n) {  // 01 02 03 ...
  bytes_t b(n);
  for (uint32_t i = 0; i < n; i++)
    b[i] = uint8_t(i + 1);
  return b;
}

// Uses the bitwise reference instead of crc16, so an expected line does not depend on the code
// under test. The mask is not consulted, so the range must lie inside the section and hold only
// defined bytes. A length of 0 gives "0000".
std::string crc_of(const section_t &s, uint32_t from, uint32_t n) {
  return hex(reference_crc(s.bytes.data() + from, n), 4);
}

// Writable arrays, because start_func and lnames are plain char pointers. They have static
// storage, so the lambdas below can name them without a capture and the pointers stay valid for
// the whole test.
char main_text[] = "main";
char lib_text[] = "lib:x";

struct name_def_t {
  const char *text;
  uint32_t offset;
  int32_t local;
};

// settings and expect are plain function pointers, so their lambdas can capture nothing and work
// through the global variables and the section passed in. An empty expected line also makes the
// test expect a result of 0, and message is then the reason printed.
struct line_case_t {
  const char *title;
  bytes_t bytes;
  std::vector<std::pair<uint32_t, uint32_t>> variable;  // [from, to) ranges
  std::vector<name_def_t> publics;
  std::vector<name_def_t> refs;
  void (*settings)();
  std::string (*expect)(const section_t &);  // the line as stored, "" for none
  const char *message;                       // -v output
};

// Gives cases without a switch something to call, since the test calls settings without a null
// check.
void defaults() {}
std::string no_line(const section_t &) { return ""; }

const char too_short[] = "m.obj: segment is too short!\n";

// Neighbouring cases often sit on the two sides of one limit: five defined bytes pass and four do
// not, 0x7FFF bytes pass and 0x8000 do not. Sizes are unsigned, so a start of 0x20 in a section of
// 8 bytes is reported as 8 - 32 = 4294967272 bytes.
const line_case_t line_cases[] = {
    {"example of the format", {0x55, 0x8B, 0xEC, 0xE8, 0, 0, 0, 0}, {{4, 8}}, {{"_bar", 0, 0}},
     {{"_foo", 4, 0}}, defaults,
     [](const section_t &) {
       // Only four bytes are defined, so the line depends on the reference at offset 4. The 28
       // pairs of dots are the four variable bytes and the 24 positions past the end, which
       // together with the four defined bytes fill the default 32.
       return "558BECE8" + dots(28) + " 00 0000 0008 :0000 _bar ^0004 _foo \r\n";
     },
     ""},
    {"five defined bytes are enough", count_up(8), {{5, 8}}, {}, {}, defaults,
     [](const section_t &) { return "0102030405" + dots(27) + " 00 0000 0008 :0000 ? \r\n"; },
     ""},
    {"four defined bytes are too short", count_up(8), {{4, 8}}, {}, {}, defaults, no_line,
     too_short},
    {"a reference in the pattern makes up for few bytes", count_up(8), {{4, 8}}, {},
     {{"_r", 4, 0}}, defaults,
     [](const section_t &) {
       // Same bytes as the refused case before; the reference at offset 4, inside the pattern, is
       // the only difference.
       return "01020304" + dots(28) + " 00 0000 0008 :0000 ? ^0004 _r \r\n";
     },
     ""},
    {"a reference before the start does not count", {0, 0, 0x90, 0x91, 0x92, 0x93}, {}, {},
     {{"_r", 0, 0}}, defaults, no_line, too_short},
    {"the leading skip moves the start", {0, 0, 0x90, 0x91, 0x92, 0x93, 0x94}, {},
     {{"_f", 0, 0}}, {}, defaults,
     [](const section_t &) { return "9091929394" + dots(27) + " 00 0000 0005 :-0002 _f \r\n"; },
     ""},
    {"-Z keeps the leading zeros", {0, 0, 0x90, 0x91, 0x92, 0x93, 0x94}, {}, {{"_f", 0, 0}}, {},
     [] { strip_leading = false; },
     [](const section_t &) {
       // The start stays at 0, so the size is 7 and _f is at 0000. With the skip on, the same
       // bytes start at 2 and give a size of 5 and _f at -0002.
       return "00009091929394" + dots(25) + " 00 0000 0007 :0000 _f \r\n";
     },
     ""},
    {"the leading skip passes variable bytes", {0x55, 0x66, 0, 1, 2, 3, 4, 5}, {{0, 2}}, {}, {},
     defaults,
     [](const section_t &) { return "0102030405" + dots(27) + " 00 0000 0005 :0000 ? \r\n"; },
     ""},
    {"-Z keeps a leading variable byte", {0x55, 1, 2, 3, 4, 5}, {{0, 1}}, {}, {},
     [] { strip_leading = false; },
     [](const section_t &) { return "..0102030405" + dots(26) + " 00 0000 0006 :0000 ? \r\n"; },
     ""},
    {"an all-zero section is too short", zeros(16), {}, {{"_z", 0, 0}}, {}, defaults, no_line,
     too_short},
    {"the CRC block reaches the section end", nonzero(40), {}, {}, {}, defaults,
     [](const section_t &s) {
       // 40 bytes split into 32 pattern positions and a block of 8. The size field counts both,
       // 0x28.
       return items(s, 0, 32) + " 08 " + crc_of(s, 32, 8) + " 0028 :0000 ? \r\n";
     },
     ""},
    {"the CRC block stops after 255 bytes", nonzero(400), {}, {}, {}, defaults,
     [](const section_t &s) {
       // 400 bytes split into 32 in the pattern, 255 in the block and 113 in the tail, which
       // begins at 32 + 255 = 287 and follows the names.
       return items(s, 0, 32) + " FF " + crc_of(s, 32, 255) + " 0190 :0000 ? " +
              items(s, 287, 400) + "\r\n";
     },
     ""},
    {"a block of exactly 255 bytes leaves no tail", nonzero(287), {}, {}, {}, defaults,
     [](const section_t &s) {
       // 32 + 255 = 287 = 0x11F, so nothing remains and the line ends after the names, with no
       // empty tail item.
       return items(s, 0, 32) + " FF " + crc_of(s, 32, 255) + " 011F :0000 ? \r\n";
     },
     ""},
    {"one byte after a full block is the tail", nonzero(288), {}, {}, {}, defaults,
     [](const section_t &s) {
       // One byte more than the case before: position 287 no longer fits in the block and becomes
       // a tail of one item.
       return items(s, 0, 32) + " FF " + crc_of(s, 32, 255) + " 0120 :0000 ? " +
              items(s, 287, 288) + "\r\n";
     },
     ""},
    {"a variable byte ends the CRC block", nonzero(60), {{40, 41}}, {}, {}, defaults,
     [](const section_t &s) {
       // The block covers positions 32 to 39 and stops before 40. The tail then starts with the
       // variable byte itself, so no position is lost between block and tail.
       return items(s, 0, 32) + " 08 " + crc_of(s, 32, 8) + " 003C :0000 ? .." +
              items(s, 41, 60) + "\r\n";
     },
     ""},
    {"a variable byte right after the pattern empties the block", nonzero(40), {{32, 33}}, {},
     {}, defaults,
     [](const section_t &s) {
       // An empty block is written as length 00 with CRC 0000, and the tail begins at position 32.
       return items(s, 0, 32) + " 00 0000 0028 :0000 ? .." + items(s, 33, 40) + "\r\n";
     },
     ""},
    {"a variable last byte ends the tail", nonzero(34), {{33, 34}}, {}, {}, defaults,
     [](const section_t &s) {
       // The variable byte is written in the tail as dots although no defined byte follows it, so
       // the tail reaches the section end.
       return items(s, 0, 32) + " 01 " + crc_of(s, 32, 1) + " 0022 :0000 ? ..\r\n";
     },
     ""},
    {"0x8000 bytes are too big", nonzero(0x8000), {}, {}, {}, defaults, no_line,
     "m.obj: segment is too big (32768 bytes)!\n"},
    {"0x7FFF bytes give a line", nonzero(0x7FFF), {}, {}, {}, defaults,
     [](const section_t &s) {
       // 0x7FFF is the largest size that still gives a line. The tail runs from 287 to the last
       // byte and is not limited in length.
       return items(s, 0, 32) + " FF " + crc_of(s, 32, 255) + " 7FFF :0000 ? " +
              items(s, 287, 0x7FFF) + "\r\n";
     },
     ""},
    {"a -n start above 0xFFFF is too far", nonzero(0x10010), {}, {{"main", 0x10000, 0}}, {},
     [] { start_func = main_text; }, no_line, "m.obj: segment start is too far (00010000)!\n"},
    {"a leading skip past 0xFFFF is too far", concat(zeros(0x10000), count_up(5)), {}, {}, {},
     defaults, no_line, "m.obj: segment start is too far (00010000)!\n"},
    {"a start of 0xFFFF wraps the distances", concat(zeros(0xFFFF), count_up(5)), {},
     {{"_z", 0, 0}}, {{"_r", 0x10003, 0}}, defaults,
     [](const section_t &) {
       // Distances are cut to 16 bits with a sign: 0 - 0xFFFF is -65535, which leaves 1, so _z
       // looks as if it came after the start. The reference is at 0x10003 - 0xFFFF = 4.
       return "0102030405" + dots(27) + " 00 0000 0005 :0001 _z ^0004 _r \r\n";
     },
     ""},
    {"a -n start past the section end is too big", nonzero(8), {}, {{"main", 0x20, 0}},
     {{"_r", 0x30, 0}}, [] { start_func = main_text; }, no_line,
     "m.obj: segment is too big (4294967272 bytes)!\n"},
    {"-n starts at the function", nonzero(16), {}, {{"_a", 0, 0}, {"main", 4, 0}}, {},
     [] { start_func = main_text; },
     [](const section_t &s) {
       // The start moves to offset 4, leaving 12 bytes, 0x0C. _a stays in the line although it
       // lies before the start, at 0 - 4.
       return items(s, 4, 16) + dots(20) + " 00 0000 000C :-0004 _a :0000 main \r\n";
     },
     ""},
    {"-o sets the start", nonzero(0x30), {}, {{"_a", 0, 0}}, {}, [] { start_offset = 0x10; },
     [](const section_t &s) { return items(s, 16, 48) + " 00 0000 0020 :-0010 _a \r\n"; }, ""},
    {"-o before the leading skip", concat(nonzero(0x10), concat(zeros(2), nonzero(8))), {}, {},
     {}, [] { start_offset = 0x10; },
     [](const section_t &s) { return items(s, 18, 26) + dots(24) + " 00 0000 0008 :0000 ? \r\n"; },
     ""},
    {"-o wins over -n", nonzero(16), {}, {{"main", 4, 0}}, {},
     [] {
       // Both switches give a start here, 4 from the name and 8 from the offset. The line begins
       // at 8, so main appears at 4 - 8 = -4.
       start_func = main_text;
       start_offset = 8;
     },
     [](const section_t &s) {
       return items(s, 8, 16) + dots(24) + " 00 0000 0008 :-0004 main \r\n";
     },
     ""},
    {"-p 4", count_up(10), {{7, 8}}, {}, {}, [] { pattern_len = 4; },
     [](const section_t &s) {
       // Four items come first, then a block of the three bytes 4 to 6, which ends at the variable
       // byte 7. The tail holds that byte and the last two.
       return "01020304 03 " + crc_of(s, 4, 3) + " 000A :0000 ? ..090A\r\n";
     },
     ""},
    {"-p 0 puts every byte in the block", count_up(10), {}, {}, {}, [] { pattern_len = 0; },
     [](const section_t &s) { return " 0A " + crc_of(s, 0, 10) + " 000A :0000 ? \r\n"; }, ""},
    {"a negative -p writes no item", count_up(10), {}, {}, {}, [] { pattern_len = -3; },
     [](const section_t &s) { return " 0A " + crc_of(s, 0, 10) + " 000A :0000 ? \r\n"; }, ""},
    {"-p longer than the section", count_up(8), {}, {}, {}, [] { pattern_len = 40; },
     [](const section_t &) {
       // The pattern is padded to the requested 40 positions, not to the default 32: 8 bytes and
       // 32 pairs of dots.
       return "0102030405060708" + dots(32) + " 00 0000 0008 :0000 ? \r\n";
     },
     ""},
    {"-M 0 takes one defined byte", {1, 2, 3}, {{1, 3}}, {}, {}, [] { min_defined = 0; },
     [](const section_t &) { return "01" + dots(31) + " 00 0000 0003 :0000 ? \r\n"; }, ""},
    {"-M 0 refuses a section without defined bytes", {1, 2}, {{0, 2}}, {}, {},
     [] { min_defined = 0; }, no_line, too_short},
    {"a negative -M still needs one defined byte", {1, 2}, {{0, 2}}, {}, {},
     [] { min_defined = -1; }, no_line, too_short},
    {"-M 8 refuses 8 defined bytes", count_up(12), {{8, 12}}, {}, {}, [] { min_defined = 8; },
     no_line, too_short},
    {"-M 8 takes 9 defined bytes", count_up(12), {{9, 12}}, {}, {}, [] { min_defined = 8; },
     [](const section_t &) {
       // The defined count must exceed the setting, so 9 passes where 8 was refused. The dots
       // cover 3 variable bytes and 20 positions past the end.
       return "010203040506070809" + dots(23) + " 00 0000 000C :0000 ? \r\n";
     },
     ""},
    {"-l replaces the name at the start", nonzero(16), {}, {{"_a", 0, 0}, {"_b", 8, 0}}, {},
     [] { lnames = lib_text; },
     [](const section_t &s) {
       // Only the name at distance 0 gives way to the -l text; _b at 8 keeps its place.
       return items(s, 0, 16) + dots(16) + " 00 0000 0010 :0000 lib:x :0008 _b \r\n";
     },
     ""},
    {"-l without names", nonzero(16), {}, {}, {}, [] { lnames = lib_text; },
     [](const section_t &s) {
       // The -l text also stands in for the "?" that a section without names would get.
       return items(s, 0, 16) + dots(16) + " 00 0000 0010 :0000 lib:x \r\n";
     },
     ""},
    {"-l keeps a name before the start", {0, 1, 2, 3, 4, 5}, {}, {{"_a", 0, 0}}, {},
     [] { lnames = lib_text; },
     [](const section_t &) {
       // The skipped zero moves the start to 1, so _a is at -1 and no longer at the start. It is
       // therefore kept, after the -l text.
       return "0102030405" + dots(27) + " 00 0000 0005 :0000 lib:x :-0001 _a \r\n";
     },
     ""},
    {"-d writes the module and the start", {0, 0, 0x90, 0x91, 0x92, 0x93, 0x94}, {}, {}, {},
     [] { debug = 1; },
     [](const section_t &) {
       // The prefix gives the start as an offset in the section, 0002 after two skipped zeros,
       // while the size still counts from that start.
       return "m.obj 0002 9091929394" + dots(27) + " 00 0000 0005 :0000 ? \r\n";
     },
     ""},
    {"local and global names", nonzero(0x20), {},
     {{"_loc", 0x12, 1}, {"_glob", 0x12, 0}, {"_oth", 0x1F, 2}}, {}, defaults,
     [](const section_t &s) {
       // The "@" follows the offset when local is not 0, with 1 and 2 treated alike. Two names at
       // one offset are both written.
       return items(s, 0, 32) + " 00 0000 0020 :0012@ _loc :0012 _glob :001F@ _oth \r\n";
     },
     ""},
    {"names and references in list order, before the start negative",
     {0, 0, 0x90, 0x91, 0x92, 0x93, 0x94}, {},
     {{"_c", 6, 0}, {"_a", 0, 0}, {"_b", 3, 1}}, {{"_r", 4, 0}, {"_q", 1, 0}}, defaults,
     [](const section_t &) {
       // Nothing is sorted by offset. With the start at 2, the names at 6, 0 and 3 become 4, -2
       // and 1, and the references at 4 and 1 become 2 and -1.
       return "9091929394" + dots(27) +
              " 00 0000 0005 :0004 _c :-0002 _a :0001@ _b ^0002 _r ^-0001 _q \r\n";
     },
     ""},
};

class PatternLine : public PatternTest, public ::testing::WithParamInterface<line_case_t> {};

// Runs one record through the writer and checks its result, the stored line, the printed message
// and the offset left behind.
TEST_P(PatternLine, WritesTheLineOrSkips) {
  const line_case_t &c = GetParam();
  section_t s(c.bytes);
  for (auto [from, to] : c.variable)
    s.vary(from, to);
  for (const name_def_t &n : c.publics)
    s.add_public(n.text, n.offset, n.local);
  for (const name_def_t &n : c.refs)
    s.add_ref(n.text, n.offset);
  // The reasons for a refusal are expected only with verbose on. It is set before the case's own
  // settings, which could still override it.
  verbose = true;
  c.settings();
  // Computed before the writer runs, so the expectation rests on the section as it was set up.
  std::string expected = c.expect(s);

  testing::internal::CaptureStdout();
  int32_t result = write_pattern_line(&s.rec);
  std::string message = testing::internal::GetCapturedStdout();

  EXPECT_EQ(result, expected.empty() ? 0 : 1);
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(message, c.message);
  // The call uses up the -o offset. This tells something only in the cases that set one, since the
  // others start at 0.
  EXPECT_EQ(start_offset, 0);
}

// A failure shows the case by its title, not by the bytes of its record.
void PrintTo(const line_case_t &c, std::ostream *os) { *os << c.title; }

// case_name becomes part of the test name, and GoogleTest rejects duplicates. Titles must
// therefore still differ once punctuation and blanks have become '_': "-p 4" turns into "_p_4".
INSTANTIATE_TEST_SUITE_P(Pattern, PatternLine, ::testing::ValuesIn(line_cases),
                         case_name<line_case_t>);

// Stubs: the bytes, the magic and the byte order decide; a stub gives no line
// and no message.
struct stub_case_t {
  const char *title;
  uint16_t magic;
  int32_t bigendian;
  bytes_t bytes;
  bool stub;
};

const bytes_t mips_le = {0x34, 0x12, 0x08, 0x3C, 0x78, 0x56, 0x08, 0x8D,
                         0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
const bytes_t mips_be = {0x3C, 0x08, 0xAB, 0xCD, 0x8D, 0x08, 0x12, 0x34,
                         0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
const bytes_t sh_stub = {0x01, 0xD0, 0x02, 0x60, 0x2B, 0x40, 0x09, 0x00, 0x11, 0x22, 0x33, 0x44};

// Changing bytes 0 and 5 of the MIPS stub, or byte 11 of the SH stub, keeps it a stub, while
// changing bytes 2 or 12, or 4, does not. The length must match exactly: four bytes after the 16,
// or one after the 12, make it ordinary code.
const stub_case_t stub_cases[] = {
    {"MIPS little-endian stub", 0x0166, 0, mips_le, true},
    {"MIPS big-endian stub", 0x0166, 1, mips_be, true},
    {"MIPS stub with other slot halves", 0x0166, 0,
     with_byte(with_byte(mips_le, 0, 0xFF), 5, 0x00), true},
    {"MIPS little-endian bytes read big-endian", 0x0166, 1, mips_le, false},
    {"MIPS other register in the first word", 0x0166, 0, with_byte(mips_le, 2, 0x09), false},
    {"MIPS other last word", 0x0166, 0, with_byte(mips_le, 12, 0x01), false},
    {"MIPS stub words in 20 bytes", 0x0166, 0, concat(mips_le, {1, 2, 3, 4}), false},
    {"SH3 stub", 0x01A2, 0, sh_stub, true},
    {"SH4 stub", 0x01A6, 0, sh_stub, true},
    {"SH4 stub with any slot", 0x01A6, 0, with_byte(sh_stub, 11, 0x99), true},
    {"SH4 code in 13 bytes", 0x01A6, 0, concat(sh_stub, {0x55}), false},
    {"SH4 other jump", 0x01A6, 0, with_byte(sh_stub, 4, 0x2C), false},
    {"SH stub bytes on i386", 0x014C, 0, sh_stub, false},
    {"MIPS stub bytes on SH3", 0x01A2, 0, mips_le, false},
};

class PatternStub : public PatternTest, public ::testing::WithParamInterface<stub_case_t> {};

TEST_P(PatternStub, SkipsImportJumps) {
  const stub_case_t &c = GetParam();
  // The magic and the byte order must be in place before is_stub is called, because the answer
  // depends on both.
  cur_hdr.magic = c.magic;
  mod_bigendian = c.bigendian;
  EXPECT_EQ(is_stub(c.bytes.data(), uint32_t(c.bytes.size())), c.stub);

  section_t s(c.bytes);
  verbose = true;
  std::string expected;
  // Builds the line that ordinary code must give. The cases here do not start with a zero byte, so
  // the start is 0, and the longest has 20 bytes: 12 pairs of dots, an empty block and size 0014.
  if (!c.stub) {
    uint32_t n = uint32_t(c.bytes.size());
    uint32_t lead = n < 32 ? n : 32;
    expected = items(s, 0, lead) + dots(32 - lead) + " " + hex(n - lead, 2) + " " +
               crc_of(s, lead, n - lead) + " " + hex(n, 4) + " :0000 ? \r\n";
  }
  // Verbose is on, so empty output shows that a stub is dropped silently, unlike a section that is
  // too short.
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_pattern_line(&s.rec), c.stub ? 0 : 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(written(), expected);
}

// A failure shows the case by its title, not by the bytes of its record.
void PrintTo(const stub_case_t &c, std::ostream *os) { *os << c.title; }

INSTANTIATE_TEST_SUITE_P(Pattern, PatternStub, ::testing::ValuesIn(stub_cases),
                         case_name<stub_case_t>);

// Ties both implementations to fixed values, so that the reference is itself checked before other
// tests rely on it. The standard check value of CRC-16/X-25 for "123456789" is 0x906E, which is
// 0x6E90 with its bytes swapped.
TEST(PatternCrc, KnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc16(abc, 3), 0x259E);
  EXPECT_EQ(crc16(digits, 9), 0x6E90);
  EXPECT_EQ(crc16(abc, 0), 0x0000);
  EXPECT_EQ(reference_crc(abc, 3), 0x259E);
  EXPECT_EQ(reference_crc(digits, 9), 0x6E90);
}

TEST(PatternCrc, AgreesWithTheBitwiseDefinition) {
  bytes_t data(1000);
  // A fixed seed gives the same data on each run. The bytes come from bits 16 to 23, as the low
  // bits of such a generator repeat after short periods.
  uint32_t x = 12345;
  for (uint8_t &b : data) {
    x = x * 1103515245 + 12345;
    b = uint8_t(x >> 16);
  }
  for (uint32_t n : {1u, 2u, 7u, 128u, 255u, 256u, 1000u})
    EXPECT_EQ(crc16(data.data(), n), reference_crc(data.data(), n)) << n;
}

class PatternLoop : public PatternTest {
 protected:
  // Installs the records as the module's sections.
  void install(std::vector<segdata_t> &recs) {
    // Keeps a pointer into the vector, so recs must outlive the write_patterns call and must not
    // be resized after this.
    segdata = recs.data();
    cur_hdr.nscns = uint32_t(recs.size());
  }
};

TEST_F(PatternLoop, CountsLoadedSectionsAndWritesInOrder) {
  // The second section keeps only two defined bytes and is refused. It counts in both totals,
  // while the record that was not loaded counts in neither, which gives 3 and 1.
  section_t a(nonzero(16)), short_one(count_up(8)), b(count_up(9));
  short_one.vary(2, 8);
  std::vector<segdata_t> recs(4);
  recs[0] = a.rec;
  recs[2] = short_one.rec;
  recs[3] = b.rec;  // recs[1] was not loaded
  install(recs);

  write_patterns();
  EXPECT_EQ(total_count, 3);
  EXPECT_EQ(skipped_count, 1);
  EXPECT_EQ(written(), items(a, 0, 16) + dots(16) + " 00 0000 0010 :0000 ? \r\n" +
                           items(b, 0, 9) + dots(23) + " 00 0000 0009 :0000 ? \r\n");
}

TEST_F(PatternLoop, OffsetAppliesToTheFirstSectionOnly) {
  // The second section starts with two zeros, so it shows that the leading skip still applies
  // there. An offset carried over would start its line at 0x10 or later instead of 2.
  section_t a(nonzero(0x20)), b(concat({0, 0}, nonzero(0x20)));
  std::vector<segdata_t> recs = {a.rec, b.rec};
  install(recs);
  start_offset = 0x10;

  write_patterns();
  EXPECT_EQ(start_offset, 0);
  EXPECT_EQ(written(), items(a, 0x10, 0x20) + dots(16) + " 00 0000 0010 :0000 ? \r\n" +
                           items(b, 2, 34) + " 00 0000 0020 :0000 ? \r\n");
  EXPECT_EQ(total_count, 2);
  EXPECT_EQ(skipped_count, 0);
}

TEST_F(PatternLoop, OffsetIsUsedUpBySkippedSection) {
  section_t tiny(count_up(3)), b(nonzero(8));
  std::vector<segdata_t> recs = {tiny.rec, b.rec};
  install(recs);
  // Leaves one defined byte of three, too few for a line. The offset is cleared all the same;
  // otherwise the next section would start at 2.
  start_offset = 2;

  write_patterns();
  EXPECT_EQ(start_offset, 0);
  EXPECT_EQ(written(), items(b, 0, 8) + dots(24) + " 00 0000 0008 :0000 ? \r\n");
  EXPECT_EQ(skipped_count, 1);
}

TEST_F(PatternLoop, StartFunctionSelectsSectionsSilently) {
  section_t without(nonzero(16)), with(nonzero(16));
  // Names go in before the records are copied below, so that the copies passed to the loop have
  // them.
  without.add_public("_other", 0);
  with.add_public("main", 4);
  std::vector<segdata_t> recs = {without.rec, with.rec};
  install(recs);
  start_func = main_text;
  verbose = true;

  testing::internal::CaptureStdout();
  write_patterns();
  // A section that lacks the function gives no message even with verbose on, yet it is counted as
  // skipped.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(start_found);
  EXPECT_EQ(written(), items(with, 4, 16) + dots(20) + " 00 0000 000C :0000 main \r\n");
  EXPECT_EQ(total_count, 2);
  EXPECT_EQ(skipped_count, 1);
}

TEST_F(PatternLoop, StartFunctionInStubIsFound) {
  section_t stub(sh_stub);
  stub.add_public("main", 0);
  cur_hdr.magic = 0x01A6;
  start_func = main_text;

  EXPECT_EQ(write_pattern_line(&stub.rec), 0);
  // Finding the function does not depend on writing a line: the flag is set although the stub
  // gives a result of 0 and no output.
  EXPECT_TRUE(start_found);
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace pattern_test
