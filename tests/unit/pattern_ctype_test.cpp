// The character-class table record: the length rules, the record line, and
// the hand-over of the table's section by the pattern writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "loader/names.h"
#include "pattern/ctype.h"
#include "pattern/writer.h"
#include "pattern_fixture.h"

namespace pattern_test {
namespace {

// Tests how a character-class table becomes a $CTYPE record instead of a pattern line. Each case
// describes a section, its names and its relocated bytes; the parameterized test loads them into
// the ctype globals and expects either a record or an exit with the measured length. The later
// tests set the same globals by hand and go through holds_ctype, write_pattern_line and
// write_patterns. The name, width and loaded flag must be in place before a writer is called, and
// a written record clears the name and the flag.
struct ctype_case_t {
  const char *title;
  int32_t width;
  const char *name;
  bytes_t bytes;
  uint32_t offset;                                  // of the table's name
  std::vector<std::pair<const char *, uint32_t>> others;  // other public names
  std::pair<uint32_t, uint32_t> variable;           // [from, to)
  // Otherwise the length in bytes, not elements, that the error message reports.
  int32_t len;                                      // -1 for a valid table
};

// The length runs from the table's name to the next name, the first relocated byte or the section
// end, whichever comes first. These cases accept 128 to 260 elements, and after 260 at most 15
// further bytes, all zero. With two-byte elements, 520 + 15 = 535 bytes pass and 536 fail, while
// 255 bytes hold only 127 whole elements and fail too.
const ctype_case_t ctype_cases[] = {
    {"128 elements", 1, "__ctype", zeros(128), 0, {}, {0, 0}, -1},
    {"257 elements before the next name", 1, "__ctype", nonzero(300), 0, {{"_next", 257}},
     {0, 0}, -1},
    {"260 elements and 10 zero bytes", 1, "__ctype", concat(nonzero(260), zeros(10)), 0, {},
     {0, 0}, -1},
    {"260 elements and 15 zero bytes", 1, "__ctype", concat(nonzero(260), zeros(15)), 0, {},
     {0, 0}, -1},
    {"the next name cuts a longer run", 1, "__ctype", nonzero(400), 0, {{"_next", 128}}, {0, 0},
     -1},
    {"a name before the table does not bound it", 1, "_mytab", nonzero(216), 16,
     {{"_first", 0}}, {0, 0}, -1},
    {"the section end bounds the table", 1, "__ctype", nonzero(130), 0, {}, {0, 0}, -1},
    {"a relocated byte after 260 elements bounds the table", 1, "__ctype", nonzero(300), 0, {},
     {260, 261}, -1},
    {"two-byte elements, 128 of them", 2, "__ctype", nonzero(256), 0, {}, {0, 0}, -1},
    {"two-byte elements, 260 and 15 zero bytes", 2, "__ctype", concat(nonzero(520), zeros(15)),
     0, {}, {0, 0}, -1},
    {"a non-zero byte after 260 elements", 1, "__ctype",
     with_byte(concat(nonzero(260), zeros(10)), 265, 7), 0, {}, {0, 0}, 270},
    {"one non-zero byte after 260 elements", 1, "__ctype", nonzero(261), 0, {}, {0, 0}, 261},
    {"16 bytes after 260 elements", 1, "__ctype", zeros(276), 0, {}, {0, 0}, 276},
    {"16 bytes after 260 two-byte elements", 2, "__ctype", zeros(536), 0, {}, {0, 0}, 536},
    {"a relocated byte at 100", 1, "__ctype", nonzero(300), 0, {}, {100, 104}, 100},
    {"127 elements", 1, "__ctype", nonzero(127), 0, {}, {0, 0}, 127},
    {"100 two-byte elements", 2, "__ctype", nonzero(200), 0, {}, {0, 0}, 200},
    {"an odd byte short of 128 two-byte elements", 2, "__ctype", nonzero(255), 0, {}, {0, 0},
     255},
    {"the next name 100 bytes on", 1, "__ctype", nonzero(300), 0, {{"_next", 100}}, {0, 0},
     100},
};

class PatternCtype : public PatternTest, public ::testing::WithParamInterface<ctype_case_t> {
 protected:
  void build(section_t &s) {
    const ctype_case_t &c = GetParam();
    s.vary(c.variable.first, c.variable.second);
    for (auto [text, offset] : c.others)
      s.add_public(text, offset);
    // Added after the other names even when it lies before them, as with _next at 257 and the
    // table at 0, so the bound has to come from offsets and not from the order of adding.
    s.add_public(c.name, c.offset);
    ctype_name = qstrdup(c.name);
    ctype_width = c.width;
    ctype_loaded = true;
  }
};

TEST_P(PatternCtype, ChecksTheLengthAndWritesTheRecord) {
  const ctype_case_t &c = GetParam();
  section_t s(c.bytes);
  build(s);
  if (c.len >= 0) {
    // Bytes, then whole elements by integer division: 255 bytes of width 2 give len=255/127. The
    // parentheses are escaped because EXPECT_EXIT takes a regular expression.
    std::string message = "ctype is invalid \\(len=" + std::to_string(c.len) + "/" +
                          std::to_string(c.len / c.width) + "\\)!";
    // The call runs in a child process, so its output and changed globals never reach this one;
    // the checks below would have nothing to look at, hence the return.
    EXPECT_EXIT(write_ctype_record(&s.rec), ::testing::ExitedWithCode(1), message);
    return;
  }
  // The CRC covers exactly the first 128 elements however long the table is: 128 bytes at width 1,
  // 256 at width 2, counted from the name's offset and not from the section start.
  std::string expected = std::string(c.width == 1 ? "$CTYPE=" : "$CTYPE2=") +
                         hex(reference_crc(s.bytes.data() + c.offset, 128 * size_t(c.width)), 4) +
                         " " + c.name + "\r\n";
  EXPECT_EQ(write_ctype_record(&s.rec), 1);
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(ctype_name, nullptr);
  EXPECT_FALSE(ctype_loaded);
  // The section still has the public name, but with ctype_name cleared it no longer counts as the
  // table's, so the record is not written twice.
  EXPECT_FALSE(holds_ctype(&s.rec));
}

// A failure shows the case by its title, not by the bytes of its record.
void PrintTo(const ctype_case_t &c, std::ostream *os) { *os << c.title; }

INSTANTIATE_TEST_SUITE_P(Pattern, PatternCtype, ::testing::ValuesIn(ctype_cases),
                         case_name<ctype_case_t>);

// These tests take no case, so they need a fixture without a parameter; GetParam would have none
// to return in a TEST_F.
class PatternCtypeRecord : public PatternTest {};

TEST_F(PatternCtypeRecord, ZeroTableHasTheKnownCrc) {
  section_t s(zeros(128));
  s.add_public("__ctype", 0);
  // ctype_width is left alone here: the expected $CTYPE= prefix relies on its starting value
  // meaning one-byte elements.
  ctype_name = qstrdup("__ctype");
  ctype_loaded = true;
  // Pins the helper to a fixed value, so that helper and writer cannot go wrong together
  // unnoticed.
  EXPECT_EQ(reference_crc(s.bytes.data(), 128), 0xF0AF);
  EXPECT_EQ(write_ctype_record(&s.rec), 1);
  EXPECT_EQ(written(), "$CTYPE=F0AF __ctype\r\n");
}

TEST_F(PatternCtypeRecord, HoldsCtypeNeedsTheNameAmongThePublics) {
  section_t s(zeros(128));
  s.add_public("_other", 0);
  EXPECT_FALSE(holds_ctype(&s.rec));  // no table asked for
  ctype_name = qstrdup("__ctype");
  EXPECT_FALSE(holds_ctype(&s.rec));
  // A longer name that merely begins with the table's name must not match.
  s.add_public("__ctype_x", 0);
  EXPECT_FALSE(holds_ctype(&s.rec));
  // A non-zero offset shows that the table need not start its section.
  s.add_public("__ctype", 4);
  EXPECT_TRUE(holds_ctype(&s.rec));
}

// A module with a code section and the table's data section, in either order:
// the code section gets its line, the data section the record, in section order.
TEST_F(PatternCtypeRecord, WriterHandsTheTableSectionOver) {
  for (bool table_first : {false, true}) {
    SCOPED_TRACE(table_first);
    // The fixture is set up once for both passes, so the file and the counters are renewed here;
    // otherwise the second pass would also read the first one's output.
    fclose(pat_file);
    pat_file = std::tmpfile();
    total_count = skipped_count = 0;
    section_t code(nonzero(16)), table(zeros(128));
    code.add_public("_f", 0);
    table.add_public("__ctype", 0);
    // Set again in each pass, because writing the record clears it.
    ctype_name = qstrdup("__ctype");
    ctype_loaded = true;
    // The vector holds copies of the records, so the names have to be added before this line.
    std::vector<segdata_t> recs = {code.rec, table.rec};
    if (table_first)
      std::swap(recs[0], recs[1]);
    segdata = recs.data();
    cur_hdr.nscns = 2;

    write_patterns();
    // The 16 bytes are padded with dots to 32 places; nothing is left for a CRC, hence 00 0000,
    // and 0010 is the length 16 in hex.
    std::string line = items(code, 0, 16) + dots(16) + " 00 0000 0010 :0000 _f \r\n";
    std::string record = "$CTYPE=F0AF __ctype\r\n";
    EXPECT_EQ(written(), table_first ? record + line : line + record);
    // The record counts towards the total just as the code line does.
    EXPECT_EQ(total_count, 2);
    EXPECT_EQ(skipped_count, 0);
    EXPECT_EQ(ctype_name, nullptr);
  }
}

// Without the loader's flag the section that defines the name is ordinary code.
TEST_F(PatternCtypeRecord, TableNameWithoutLoadedFlagIsCode) {
  // Sixteen bytes are far below 128 elements, so taking this section for the table would end the
  // process instead of giving a line.
  section_t s(nonzero(16));
  s.add_public("__ctype", 0);
  ctype_name = qstrdup("__ctype");
  EXPECT_EQ(write_pattern_line(&s.rec), 1);
  EXPECT_EQ(written(), items(s, 0, 16) + dots(16) + " 00 0000 0010 :0000 __ctype \r\n");
  // No record was written, so the name is still waiting for its table.
  ASSERT_NE(ctype_name, nullptr);
  EXPECT_STREQ(ctype_name, "__ctype");
}

// -n selects the code sections; the table's section still gets its record.
TEST_F(PatternCtypeRecord, StartFunctionDoesNotHideTheTable) {
  section_t code(nonzero(16)), table(zeros(128));
  code.add_public("_main", 0);
  table.add_public("__ctype", 0);
  ctype_name = qstrdup("__ctype");
  ctype_loaded = true;
  strcpy(start_func_buf, "_main");
  start_func = start_func_buf;
  // The table comes first, so its record is due before _main has been found.
  std::vector<segdata_t> recs = {table.rec, code.rec};
  segdata = recs.data();
  cur_hdr.nscns = 2;
  write_patterns();
  EXPECT_EQ(written(), "$CTYPE=F0AF __ctype\r\n" + items(code, 0, 16) + dots(16) +
                           " 00 0000 0010 :0000 _main \r\n");
  EXPECT_TRUE(start_found);
  EXPECT_EQ(ctype_name, nullptr);
}

TEST_F(PatternCtypeRecord, InvalidTableEndsTheRunThroughTheWriter) {
  section_t s(nonzero(200));
  s.add_public("__ctype", 0);
  ctype_name = qstrdup("__ctype");
  // The width decides this case: 200 bytes are 100 two-byte elements, too few, but would be a
  // valid 200 at width 1.
  ctype_width = 2;
  ctype_loaded = true;
  EXPECT_EXIT(write_pattern_line(&s.rec), ::testing::ExitedWithCode(1),
              "ctype is invalid \\(len=200/100\\)!");
}

}  // namespace
}  // namespace pattern_test
