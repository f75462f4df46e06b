// The archive walker: signatures, member headers at even offsets, the size
// field, special members and long names, the walk's results, the fatal
// reports of the archive run and the -m name match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "core/options.h"
#include "core/state.h"
#include "driver/modrun.h"
#include "objfmt/archive.h"
#include "process_state.h"
#include "support/linput.h"
#include "support/promem.h"
#include "test_input.h"

namespace {

using coff::bytes;
using coff::member;

// Builds the archive most cases walk. With an 8-byte signature and 60-byte headers, the first
// member's data start at 68. The offsets expected below are hand sums of that kind: 3 data bytes
// end at 71, the pad byte makes 72, and the next data start at 132. The trailer goes after the
// last member, which is how a cut header is made.
bytes lib(std::vector<member> members, bytes trailer = {}) {
  coff::archive a;
  a.members = std::move(members);
  a.trailer = std::move(trailer);
  return coff::build(a);
}

// What one callback received, with the name and header copied into strings so that they can be
// compared after the walk has ended.
struct seen_t {
  std::string name;
  // Where the member's content starts in the file, counted from the file's first byte. After a BSD
  // name it is the first byte behind the name text.
  uint32_t offset;
  // The size the header claims, less a BSD name if there is one. It may reach past the end of the
  // file, as in the case that reports 500 for ten stored bytes.
  uint32_t size;
  std::string header;
};

// Handed to the walker as its opaque user pointer. The default stop index is one that no member
// can reach, so such a walk runs on to its end or to a failure.
struct recorder {
  linput_t *li = nullptr;
  std::vector<seen_t> seen;
  size_t stop_at = size_t(-1);  // index of the member whose callback stops the walk
};

// Callback for the walk. Returning 0 asks for the next member and any other value ends the walk; 7
// is used because it differs from the 0, 2 and 3 that the walks below expect as results of their
// own.
int32_t record(void *user, uint32_t offset, const uint8_t *header, uint32_t size,
               const char *name) {
  recorder *r = static_cast<recorder *>(user);
  // The header is a fixed 60-byte record and not a C string, so its length is given explicitly.
  r->seen.push_back({name, offset, size, std::string(reinterpret_cast<const char *>(header), 60)});
  qlseek(r->li, 0, 0);  // the walk must not depend on where a callback leaves the input
  // The member was pushed above, so its index is the count less one. Testing before the push would
  // stop the walk one member late.
  return r->seen.size() - 1 == r->stop_at ? 7 : 0;
}

// Everything a test may check about a finished walk, held by value because the input and the
// recorder are local to walk().
struct walk_t {
  // 0 when the walk reached the end, the callback's value when that stopped it, otherwise the code
  // of the failure.
  int32_t result;
  std::vector<seen_t> seen;
  int32_t pos;  // the input's position after the walk
};

// Runs the walker over bytes held in memory. The walker starts at the current position, so the
// input is first moved past the 8-byte signature. Whether the archive is thin is the caller's word
// and is not taken from the signature, which lets one test walk the same bytes both ways.
walk_t walk(const bytes &b, size_t stop_at = size_t(-1), bool thin = false) {
  test_input in(b);
  recorder r;
  r.li = in.li;
  r.stop_at = stop_at;
  qlseek(in.li, 8, 0);
  int32_t result = enum_ar_members(in.li, thin, record, &r);
  // Seeking by 0 from the current position reports where the walk left the input. It has to happen
  // here, while the input still exists.
  return {result, r.seen, qlseek(in.li, 0, 1)};
}

// The name is a bare pointer, so a computed string must outlive the table that refers to it. It is
// compared with a std::string, hence by content.
struct expect_member {
  const char *name;
  uint32_t offset;
  uint32_t size;
};

// One row of a walk table. The thin flag comes last and has a default, so rows for ordinary
// archives can leave it out.
struct walk_case {
  const char *what;
  bytes file;
  int32_t result;
  std::vector<expect_member> members;
  int32_t pos;  // -1: not checked
  bool thin = false;
};

void run_walks(const std::vector<walk_case> &cases) {
  for (const walk_case &c : cases) {
    SCOPED_TRACE(c.what);
    walk_t w = walk(c.file, size_t(-1), c.thin);
    EXPECT_EQ(w.result, c.result);
    // The counts must agree before the loop indexes both lists. A mismatch returns from this
    // helper, so the remaining rows of the table are not run either.
    ASSERT_EQ(w.seen.size(), c.members.size());
    for (size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(w.seen[i].name, c.members[i].name) << i;
      EXPECT_EQ(w.seen[i].offset, c.members[i].offset) << i;
      EXPECT_EQ(w.seen[i].size, c.members[i].size) << i;
    }
    if (c.pos >= 0) {
      EXPECT_EQ(w.pos, c.pos);
    }
  }
}

// All eight signature bytes count, the newline included, and they are looked for at the given
// offset only. At offset 1 of a bare signature just seven bytes remain, so the answer is no.
TEST(ObjfmtArchive, Signatures) {
  const struct {
    bytes file;
    uint32_t offset;
    bool archive;
  } cases[] = {
      {"!<arch>\n", 0, true},           {"!<bout>\n", 0, true},
      {"!<elf_>\n", 0, true},           {"<aiaff>\n", 0, false},
      {"!<arch>", 0, false},            {"!<ARCH>\n", 0, false},
      {"!<thin>\n", 0, true},           {"!<thin>", 0, false},
      {"xx!<arch>\nrest", 2, true},     {"!<arch>\n", 1, false},
  };
  for (const auto &c : cases) {
    test_input in(c.file);
    EXPECT_EQ(is_archive(in.li, c.offset), c.archive) << c.file << " at " << c.offset;
    // A thin archive is an archive as well, so the expectation needs both. Testing c.archive first
    // makes the seven bytes without a newline expect false, although their text compares equal.
    EXPECT_EQ(is_thin_archive(in.li, c.offset), c.archive && c.file.substr(c.offset, 7) == "!<thin>")
        << c.file;
  }
}

// Members that are passed over still take up room. In the index case the data start at 68, 132,
// 194 and 256, and only the last is reported. One slash at the end of a name is its terminator,
// while slashes and blanks inside it belong to the name.
TEST(ObjfmtArchive, MembersInFileOrder) {
  // Every header starts at an even offset: after 3 data bytes at 68 the pad
  // byte at 71, whatever it holds, is skipped.
  std::vector<walk_case> cases = {
      {"signature only", "!<arch>\n", 0, {}, 8},
      {"odd size", lib({{.name = "a.obj/", .data = "abc", .pad = 'Z'}, {.name = "b.obj/", .data = "de"}}),
       0, {{"a.obj", 68, 3}, {"b.obj", 132, 2}}, -1},
      {"names as stored", lib({{.name = "lib/crt0.obj/", .data = "12"},
                               {.name = "my file.o/", .data = "34"},
                               {.name = "plain.obj", .data = "56"},
                               {.name = "tab.o/\t", .data = "78"}}),
       0, {{"lib/crt0.obj", 68, 2}, {"my file.o", 130, 2}, {"plain.obj", 192, 2}, {"tab.o", 254, 2}},
       -1},
      {"symbol indexes and an empty name", lib({{.name = "/", .data = "0000"},
                                                {.name = "/", .data = "00"},
                                                {.name = "", .data = "xx"},
                                                {.name = "x.o/", .data = "yy"}}),
       0, {{"x.o", 256, 2}}, -1},
      {"size of spaces only", lib({{.name = "a.o/", .size_field = ""}, {.name = "b.o/", .data = "xy"}}),
       0, {{"a.o", 68, 0}, {"b.o", 128, 2}}, -1},
      {"size with blanks and a sign", lib({{.name = "a.o/", .data = "wxyz", .size_field = "  +4"},
                                           {.name = "b.o/", .data = "xy", .size_field = " 2 "}}),
       0, {{"a.o", 68, 4}, {"b.o", 132, 2}}, -1},
      // The next header would start past the end: no byte is read there.
      {"member running past the end", lib({{.name = "a.o/", .data = "0123456789", .size_field = "500"}}),
       0, {{"a.o", 68, 500}}, -1},
  };
  run_walks(cases);
}

// ARM64X libraries hold a second index, of their ARM64EC symbols, after the
// linker members; it is passed over as they are. A name that only begins
// like it is a module.
TEST(ObjfmtArchive, Arm64ecSymbolIndexIsNoMember) {
  // The skipped index moves the offsets like any member: its data start at 194, six bytes bring
  // the next header to 200, and x.o starts at 260. The look-alikes pin the comparison to the whole
  // name.
  std::vector<walk_case> cases = {
      {"ARM64X library", lib({{.name = "/", .data = "0000"},
                              {.name = "/", .data = "00"},
                              {.name = "/<ECSYMBOLS>/", .data = "ecsyms"},
                              {.name = "x.o/", .data = "yy"}}),
       0, {{"x.o", 260, 2}}, -1},
      {"look-alike names", lib({{.name = "/<ECSYMBOLS>x/", .data = "12"},
                                {.name = "<ECSYMBOLS>/", .data = "34"}}),
       0, {{"/<ECSYMBOLS>x", 68, 2}, {"<ECSYMBOLS>", 130, 2}}, -1},
  };
  run_walks(cases);
}

// The 64-bit symbol table of GNU ar is an index like "/": never a member,
// wherever it stands. A name that only begins like it is a module.
TEST(ObjfmtArchive, Sym64IndexIsNoMember) {
  // In the second case the index stands between the long-name table and the reference to it.
  // Passing over the index must keep the loaded table, or "/0" could not be resolved. The table is
  // 22 bytes, so the headers after it are at 90 and 154 and the data at 214.
  std::vector<walk_case> cases = {
      {"first", lib({{.name = "/SYM64/", .data = "0000"}, {.name = "x.o/", .data = "yy"}}),
       0, {{"x.o", 132, 2}}, -1},
      {"after the long-name table",
       lib({{.name = "//", .data = "a-long-member-name.o/\n"},
            {.name = "/SYM64/", .data = "0000"},
            {.name = "/0", .data = "yy"}}),
       0, {{"a-long-member-name.o", 214, 2}}, -1},
      {"look-alike names", lib({{.name = "/SYM64x/", .data = "12"}, {.name = "SYM64/", .data = "34"}}),
       0, {{"/SYM64x", 68, 2}, {"SYM64", 130, 2}}, -1},
  };
  run_walks(cases);
}

// BSD archives: "#1/" and the length of the name text that begins the
// member's data; the data follow it and the size counts both. Their symbol
// indexes are named without a "/": the same name with one, as GNU ar would
// write it, is a module.
TEST(ObjfmtArchive, BsdNamesAndIndexes) {
  // 1023 characters are what a 1024-byte name buffer holds beside its NUL. The row below keeps
  // only a pointer to this text, so the string has to live as long as the rows.
  static const std::string longest_name(1023, 'n');
  // The name text is taken off the front of the data. For "#1/12" with 16 bytes at 68, the content
  // starts at 80 and has size 4, yet the next header is found from the full 16 bytes, at 84. NULs
  // that pad the text are not part of the name. A name reaching past its member is a bad name,
  // while one that fits the claimed size but not the file is a short read, reported at the file's
  // end, 72.
  std::vector<walk_case> cases = {
      {"#1/ names", lib({{.name = "#1/12", .data = bytes("calls.o\0\0\0\0\0", 12) + "code"},
                         {.name = "#1/30", .data = "a_rather_long_member_name.o123" "xy"}}),
       0, {{"calls.o", 80, 4}, {"a_rather_long_member_name.o123", 174, 2}}, -1},
      {"name of the whole member", lib({{.name = "#1/4", .data = "ab.o"}, {.name = "c.o", .data = "zz"}}),
       0, {{"ab.o", 72, 0}, {"c.o", 132, 2}}, -1},
      {"short index names", lib({{.name = "__.SYMDEF", .data = "0000"},
                                 {.name = "__.SYMDEF SORTED", .data = "0000"},
                                 {.name = "__.SYMDEF_64", .data = "0000"},
                                 {.name = "x.o", .data = "yy"}}),
       0, {{"x.o", 260, 2}}, -1},
      {"index names after #1/", lib({{.name = "#1/12", .data = bytes("__.SYMDEF\0\0\0", 12) + "0000"},
                                     {.name = "#1/20", .data = bytes("__.SYMDEF SORTED\0\0\0\0", 20)},
                                     {.name = "#1/12", .data = "__.SYMDEF_64"},
                                     {.name = "#1/19", .data = "__.SYMDEF_64 SORTED" "0"},
                                     {.name = "#1/4", .data = bytes("x.o\0zz", 6)}}),
       0, {{"x.o", 380, 2}}, -1},
      {"GNU names that look alike", lib({{.name = "__.SYMDEF/", .data = "12"},
                                         {.name = "#1/4/", .data = "34"},
                                         {.name = "#1/x", .data = "56"},
                                         {.name = "#1/4 x", .data = "78"},
                                         {.name = "__.SYMDEFS", .data = "9a"}}),
       0, {{"__.SYMDEF", 68, 2}, {"#1/4", 130, 2}, {"#1/x", 192, 2}, {"#1/4 x", 254, 2},
           {"__.SYMDEFS", 316, 2}}, -1},
      // At most 1023 characters are kept; the data still start after the name.
      {"name longer than a name holds", lib({{.name = "#1/1030", .data = bytes(1030, 'n') + "da"}}),
       0, {{longest_name.c_str(), 1098, 2}}, -1},
      {"name longer than its member", lib({{.name = "#1/13", .data = "calls.o\0\0\0\0\0"}}),
       ar_bad_name, {}, 68},
      {"name beyond the file", lib({{.name = "#1/500", .data = "abc", .size_field = "600"}}),
       ar_short, {}, 72},
  };
  run_walks(cases);
}

// A thin archive stores its indexes and its long-name table; each other
// header names a file, and the next header follows it at once.
TEST(ObjfmtArchive, ThinMembersAreNotStored) {
  // The builder writes the ordinary signature, so substr drops those 8 bytes from its result and
  // the thin signature takes their place. The sizes 1442, 1343 and 7 describe files elsewhere, and
  // no data for them follow.
  bytes thin = "!<thin>\n" + lib({{.name = "/", .data = "0000"},
                                  {.name = "//", .data = "calls.o/\nsub/a_long_name.o/\n"},
                                  {.name = "/0", .size_field = "1442"},
                                  {.name = "/9", .size_field = "1343"},
                                  {.name = "/SYM64/", .data = "00000000"},
                                  {.name = "plain.o/", .size_field = "7"}})
                                 .substr(8);
  // The indexes and the 28-byte name table are stored and skipped by size, which puts the "/0"
  // header at 160. The next header follows at 220 and not 1442 bytes later. Walked as a stored
  // archive, the same bytes give one member: 220 + 1442 lies past the end, so the walk finishes
  // there with 0.
  std::vector<walk_case> cases = {
      {"ar rcT", thin, 0, {{"calls.o", 220, 1442}, {"sub/a_long_name.o", 280, 1343}, {"plain.o", 408, 7}},
       408, true},
      {"the same walked as a stored archive", thin, 0, {{"calls.o", 220, 1442}}, -1, false},
  };
  run_walks(cases);
}

// Result 2 stands for a read that came up short and leaves the position at the end of the file: 8
// + 59 = 67, or 72 + 30 = 102. Result 3 stands for a header read whole but not acceptable, and
// leaves the position just behind it, at 68 or 132. The archive reports further down print these
// positions.
TEST(ObjfmtArchive, WalkFailures) {
  bytes one = lib({{.name = "a.obj/", .data = "abcd"}});  // 72 bytes
  // The size of -60 is a telling value: added to the data offset 68 it gives 8, the start of the
  // same header, so a walker that accepted it would never get on.
  std::vector<walk_case> cases = {
      {"first header cut short", "!<arch>\n" + bytes(59, ' '), 2, {}, 67},
      {"header cut short after a member", one + bytes(30, ' '), 2, {{"a.obj", 68, 4}}, 102},
      {"bad end marker", lib({{.name = "a.obj/", .data = "abcd", .end_marker = "x\n"}}), 3, {}, 68},
      {"bad end marker of the second header",
       lib({{.name = "a.obj/", .data = "abcd"}, {.name = "b.obj/", .end_marker = "`\r"}}), 3,
       {{"a.obj", 68, 4}}, 132},
      {"negative size", lib({{.name = "a.obj/", .data = "abcd", .size_field = "-60"}}), 3, {}, 68},
      {"size beyond 32 bits", lib({{.name = "a.obj/", .size_field = "9999999999"}}), 3, {}, 68},
      // Data offset 68 + 1000 is past the 74-byte file: the end of the file.
      {"long-name table larger than the file",
       lib({{.name = "//", .data = "long/\n", .size_field = "1000"}}), 2, {}, 74},
  };
  run_walks(cases);
}

// Stops at index 1, the second of three members. The callback's 7 comes back unchanged and c.o is
// never offered.
TEST(ObjfmtArchive, CallbackStopsTheWalk) {
  walk_t w = walk(lib({{.name = "a.o/", .data = "11"}, {.name = "b.o/", .data = "22"},
                       {.name = "c.o/", .data = "33"}}),
                  1);
  EXPECT_EQ(w.result, 7);
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[1].name, "b.o");
  // The callback gets the header as stored: its 16-byte name field still has the slash and the
  // blanks that the trimmed name lost.
  EXPECT_EQ(w.seen[1].header.substr(0, 16), "b.o/            ");
  // Ten characters of size and the two-byte end marker close the 60-byte header.
  EXPECT_EQ(w.seen[1].header.substr(48, 12), "2         `\n");
}

// Long names: "averyveryverylongname.o/\n" at 0, "anotherlongmodule.obj/\n" at
// 25, "nulname.o" and a NUL at 48, "tail" without terminator at 58; 62 bytes.
const bytes long_names = bytes("averyveryverylongname.o/\nanotherlongmodule.obj/\nnulname.o", 57) +
                         bytes(1, '\0') + "tail";

TEST(ObjfmtArchive, LongNames) {
  // The references and data offsets below are worked out from this length, so a changed table text
  // should fail here first.
  ASSERT_EQ(long_names.size(), 62u);
  // A reference works only once the table has been read, so the "/25" ahead of it keeps its
  // literal name and the later one is resolved. References that are no valid offset also stay as
  // written: 62 equals the table's length, one number is far too large, and "2x" is not a number.
  // "/SYM64/" is skipped, which is why the data offsets jump from 626 to 750.
  std::vector<walk_case> cases = {
      {"references", lib({{.name = "/", .data = "0000"},
                          {.name = "/25", .data = "01"},
                          {.name = "//", .data = long_names},
                          {.name = "/0", .data = "02"},
                          {.name = "/25", .data = "03"},
                          {.name = "/48", .data = "04"},
                          {.name = "/58", .data = "05"},
                          {.name = "/62", .data = "06"},
                          {.name = "/999999999999", .data = "07"},
                          {.name = "/SYM64/", .data = "08"},
                          {.name = "/2x", .data = "09"}}),
       0,
       {{"/25", 132, 2},
        {"averyveryverylongname.o", 316, 2},
        {"anotherlongmodule.obj", 378, 2},
        {"nulname.o", 440, 2},
        {"tail", 502, 2},
        {"/62", 564, 2},
        {"/999999999999", 626, 2},
        {"/2x", 750, 2}},
       -1},
      // An empty table loads nothing; the next one is the table, and a
      // third is an ordinary member named by the table's first name.
      {"empty table first", lib({{.name = "//"},
                                 {.name = "//", .data = "longname-number-one.obj/\n"},
                                 {.name = "/0", .data = "ab"},
                                 {.name = "//", .data = "cd"}}),
       0, {{"longname-number-one.obj", 214, 2}, {"longname-number-one.obj", 276, 2}}, -1},
  };
  run_walks(cases);
}

// The capacity counts the NUL, so 17 fits a full 16-character name field. The cut comes before the
// trimming: "ab/cdefgh" with capacity 4 becomes "ab/" and then "ab". Text ends at a newline,
// trailing blanks go next, and then a single slash, so "//" leaves "/".
TEST(ObjfmtArchive, TrimName) {
  const struct {
    const char *src;
    uint32_t capacity;
    const char *want;
  } cases[] = {
      {"foo.obj/        ", 17, "foo.obj"},
      {"//              ", 17, "/"},
      {"/               ", 17, ""},
      {"x//", 17, "x/"},
      {"name\t \r\v\f ", 17, "name"},
      {"first\nsecond", 17, "first"},
      {"a b/ \n/", 17, "a b"},
      {"abcdefgh", 4, "abc"},
      {"ab/cdefgh", 4, "ab"},
      {"0123456789abcdefXYZ", 17, "0123456789abcdef"},
  };
  for (const auto &c : cases) {
    char dst[32];
    // The filler has no zero byte, so the string comparison can only succeed if the function wrote
    // the terminator itself.
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(trim_ar_name(c.src, dst, c.capacity), dst);
    EXPECT_STREQ(dst, c.want) << c.src;
  }
}

// A bare "/" counts as offset 0. An offset need not be the start of a name: "/60" lands inside
// "tail", which begins at 58, and gives "il". Capacity includes the NUL here too, so 8 keeps
// "another".
TEST(ObjfmtArchive, ResolveName) {
  const struct {
    bool table;
    const char *name;
    uint32_t capacity;
    const char *want;
  } cases[] = {
      {true, "/0", 1024, "averyveryverylongname.o"},
      {true, "/", 1024, "averyveryverylongname.o"},
      {true, "/25", 1024, "anotherlongmodule.obj"},
      {true, "/26", 1024, "notherlongmodule.obj"},
      {true, "/48", 1024, "nulname.o"},
      {true, "/60", 1024, "il"},
      {true, "/61", 1024, "l"},
      {true, "/62", 1024, "/62"},
      {true, "/25", 8, "another"},
      {true, "/2a", 1024, "/2a"},
      {true, "a.o", 1024, "a.o"},
      {false, "/0", 1024, "/0"},
  };
  for (const auto &c : cases) {
    char dst[1024];
    // A run without a long-name table is given as a null pointer with length 0, and the reference
    // then comes back as its own text.
    const char *table = c.table ? long_names.data() : nullptr;
    uint32_t len = c.table ? uint32_t(long_names.size()) : 0;
    EXPECT_EQ(get_ar_name(table, len, dst, c.name, c.capacity), dst);
    EXPECT_STREQ(dst, c.want) << c.name;
  }
}

// A pattern without a separator is compared with the last path component, a pattern with one
// against the whole member name; thus "lib/crt0.obj" does not match "x/lib/crt0.obj". Case is
// ignored, but the two kinds of slash are not interchangeable inside a pattern.
TEST(ObjfmtArchive, ModuleNameMatch) {
  const struct {
    const char *member;
    const char *pattern;
    bool match;
  } cases[] = {
      {"crt0.obj", "crt0.obj", true},
      {"CRT0.OBJ", "crt0.obj", true},
      {"lib/crt0.obj", "crt0.obj", true},
      {"c:\\src\\crt0.obj", "crt0.obj", true},
      {"xcrt0.obj", "crt0.obj", false},
      {"crt0.obj.bak", "crt0.obj", false},
      {"crt0.obj", "rt0.obj", false},
      {"a/b/b", "b", false},          // the first b does not end the name
      {"a/b", "b", true},
      {"lib/crt0.obj", "lib/crt0.obj", true},
      {"LIB/CRT0.obj", "lib/crt0.OBJ", true},
      {"x/lib/crt0.obj", "lib/crt0.obj", false},
      {"crt0.obj", "lib/crt0.obj", false},
      {"lib\\crt0.obj", "lib\\crt0.obj", true},
      {"lib/crt0.obj", "lib\\crt0.obj", false},
      {"crt0.obj", "", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(match_module_name(c.member, c.pattern), c.match) << c.member << " / " << c.pattern;
}

TEST(ObjfmtArchive, PassesOverMembersThatAreNotWanted) {
  process_state_t state;
  wanted_module = qstrdup("crt0.obj");
  // Null input and header are passed on purpose: the name has to be turned down before either is
  // used, and 0 lets the walk go on.
  EXPECT_EQ(archive_member_cb(nullptr, 68, nullptr, 4, "xcrt0.obj"), 0);
  // The wanted name must survive a member that does not match, since later members are compared
  // with it.
  EXPECT_STREQ(wanted_module, "crt0.obj");
  qfree(wanted_module);
}

// The archive run over bytes; fatal reports end the process.
void run_archive(const bytes &b, const char *module) {
  test_input in(b);
  cur_input = in.li;
  wanted_module = module != nullptr ? qstrdup(module) : nullptr;
  process_archive(0);
  // The input belongs to this function, so the global must not keep pointing at it after the
  // return.
  cur_input = nullptr;
}

using ObjfmtArchiveDeathTest = ::testing::Test;

// The 4-byte index ends at 72 and 30 of the next 60 header bytes exist, so the report names the
// end of the file, 102 or 0x66.
TEST_F(ObjfmtArchiveDeathTest, ShortHeader) {
  bytes b = lib({{.name = "/", .data = "0000"}}, bytes(30, ' '));  // 102 bytes
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1), "ar header read error at 0x66");
}

// The reported offset is the one just behind the bad header: the second header starts at 72 and
// ends at 132, which is 0x84.
TEST_F(ObjfmtArchiveDeathTest, BadHeader) {
  bytes b = lib({{.name = "/", .data = "0000"}, {.name = "a.o/", .end_marker = "``"}});
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1), "bad archive header at 0x84");
}

TEST_F(ObjfmtArchiveDeathTest, NegativeSize) {
  bytes b = lib({{.name = "a.o/", .data = "abcd", .size_field = "-4"}});
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1), "bad archive header at 0x44");
}

// A 20-byte name cannot fit in 7 bytes of data. The report gives 68, or 0x44, where the data
// start, because the name was not read.
TEST_F(ObjfmtArchiveDeathTest, BsdNameLongerThanItsMember) {
  bytes b = lib({{.name = "#1/20", .data = "short.o"}});
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1),
              "bsd member name longer than its member at 0x44");
}

// The three bytes at 68 and their pad byte end the file at 72, or 0x48, and that is where the
// 4096-byte read stops.
TEST_F(ObjfmtArchiveDeathTest, LongNameTableBeyondTheFile) {
  bytes b = lib({{.name = "//", .data = "x/\n", .size_field = "4096"}});  // 72 bytes
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1), "ar header read error at 0x48");
}

// A walk that ends normally is still a failure when a module was asked for and none matched. It
// holds for an archive with only an index and a near miss, and for one with no members at all.
TEST_F(ObjfmtArchiveDeathTest, ModuleNotFound) {
  bytes b = lib({{.name = "/", .data = "0000"}, {.name = "xcrt0.obj/", .data = "ab"}});
  EXPECT_EXIT(run_archive(b, "crt0.obj"), ::testing::ExitedWithCode(1),
              "can't find module 'crt0.obj'");
  EXPECT_EXIT(run_archive(b, ""), ::testing::ExitedWithCode(1), "can't find module ''");
  EXPECT_EXIT(run_archive("!<arch>\n", "a.o"), ::testing::ExitedWithCode(1),
              "can't find module 'a.o'");
}

// 16 defined bytes, none of them 0, with one public name at 0.
bytes code_object(const char *name) {
  // Objects made here differ in the symbol name alone, so the name in the output line tells which
  // member was run.
  coff::object o;
  o.sections = {coff::section{.data = coff::hex("55 8B EC 83 EC 10 8B 45 08 03 45 0C 8B E5 5D C3")}};
  o.symbols = {coff::symbol{.name = name}};
  return coff::build(o);
}

// Its section claims more bytes than the file holds: running it is fatal.
bytes broken_object() {
  coff::object o;
  o.sections = {coff::section{.data = coff::hex("55 8B EC"), .size = 0x1000}};
  o.symbols = {coff::symbol{.name = "_broken"}};
  return coff::build(o);
}

// All 16 bytes in the leading items, 16 items "..", an empty CRC block,
// length 0x10, the name.
std::string line_of(const char *name) {
  // The 32 hex digits are the 16 code bytes and the 32 dots are 16 empty items, making 32 items in
  // all; the length 0010 is hexadecimal for 16.
  return "558BEC83EC108B450803450C8BE55DC3" + std::string(32, '.') + " 00 0000 0010 :0000 " + name +
         " \r\n";
}

// Broken objects stand before and after the two matching members. A run that exits with 0
// therefore shows that members ahead of the match were not run, and that the walk ended before
// z.obj.
TEST(ObjfmtArchiveRun, ModuleSwitchRunsOnlyTheFirstMatch) {
  temp_dir dir;
  dir.write("lib.lib", coff::build(coff::gnu_library({{"a.obj", broken_object()},
                                                      {"lib/crt0.obj", code_object("_first")},
                                                      {"CRT0.OBJ", code_object("_second")},
                                                      {"z.obj", broken_object()}})));
  tool_result r = run_tool(dir, {"-mcrt0.obj", "lib.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A total of 1 shows that CRT0.OBJ, which also matches when case is ignored, was not run after
  // the first match.
  EXPECT_EQ(r.out, "lib.lib: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("lib.pat"), line_of("_first") + "---\r\n");
  // With a separator in the pattern the whole name has to match, so only lib/crt0.obj qualifies,
  // and it does so despite the different case.
  r = run_tool(dir, {"-mLIB/CRT0.OBJ", "lib.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("lib.pat"), line_of("_first") + "---\r\n");
  // The counter-check: without the switch the first member is run and its read error ends the
  // tool, so the broken objects do fail when they are reached.
  r = run_tool(dir, {"lib.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(a.obj): read error at 0x"), std::string::npos) << r.err;
}

// Data after a 3-byte name start at 71; the run ends there, with or without -s.
TEST_F(ObjfmtArchiveDeathTest, BsdNameOfOddLength) {
  // The data would start at 68 + 3 = 71, which is the 0x47 of the message.
  bytes b = lib({{.name = "#1/3", .data = "a.o" + code_object("_f")}});
  EXPECT_EXIT(run_archive(b, nullptr), ::testing::ExitedWithCode(1),
              "member data at odd offset 0x47 after a bsd name: not supported");
  // The flag is set inside the statement that the death test runs in a child process, so it does
  // not stay set for later tests.
  EXPECT_EXIT(
      {
        skip_noncoff = true;
        run_archive(b, nullptr);
      },
      ::testing::ExitedWithCode(1), "member data at odd offset 0x47 after a bsd name: not supported");
}

}  // namespace
