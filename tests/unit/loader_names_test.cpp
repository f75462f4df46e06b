// Public names by storage class, the name lists' merging rules, the
// "__imp__" rule and the list lookups.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "loader/module.h"
#include "loader/names.h"
#include "loader/symtab.h"
#include "loader_fixture.h"
#include "objfmt/modhdr.h"
#include "process_state.h"

namespace {

// The module state for a module of nscns sections and the given symbols;
// the previous state comes back afterwards.
class LoaderNames : public ::testing::Test {
 protected:
  void SetUp() override {
    cur_hdr.magic = 0x014C;
    module(3, {});
  }

  void TearDown() override { free_records(); }

  void module(uint32_t nscns, std::vector<symrec_t> s) {
    free_records();
    records = std::vector<segdata_t>(nscns);
    syms = std::move(s);
    cur_hdr.nscns = nscns;
    cur_hdr.nsyms = uint32_t(syms.size());
    segdata = records.data();
    symtab = syms.empty() ? nullptr : syms.data();
  }

  std::string publics(uint32_t scnnum) { return dump(records[scnnum - 1].publics); }

  process_state_t state;
  std::vector<segdata_t> records;
  std::vector<symrec_t> syms;

 private:
  void free_records() {
    for (segdata_t &r : records) {
      free_names(&r.publics);
      free_names(&r.refs);
    }
  }
};

using LoaderNamesDeathTest = LoaderNames;

// Every storage class that does not end the run, each on a function symbol of
// section 1: only the classes named below give a public name.
TEST_F(LoaderNames, StorageClassesThatGivePublicNames) {
  const std::set<int> fatal_classes = [] {
    std::set<int> s{14, 106, 133};
    for (int c = 19; c <= 99; c++) s.insert(c);
    for (int c = 110; c <= 128; c++) s.insert(c);
    for (int c = 138; c <= 142; c++) s.insert(c);
    for (int c = 145; c <= 254; c++) s.insert(c);
    return s;
  }();
  const std::set<int> public_classes{2, 3, 6, 105, 107};
  for (int c = 0; c <= 255; c++) {
    if (fatal_classes.count(c))
      continue;
    module(1, {sym("_func", uint8_t(c), 1, 0x10, 0x20)});
    collect_names();
    std::string expected = public_classes.count(c) ? (c == 3 || c == 6 ? "_func@10/1 " : "_func@10/0 ") : "";
    EXPECT_EQ(publics(1), expected) << "class " << c;
  }
}

TEST_F(LoaderNamesDeathTest, UnknownStorageClassesEndTheRun) {
  for (int c : {14, 19, 99, 106, 110, 128, 133, 138, 142, 145, 254}) {
    module(1, {sym("_func", uint8_t(c), 1, 0, 0x20)});
    EXPECT_EXIT(collect_names(), ::testing::ExitedWithCode(1),
                "unknown storage class " + std::to_string(c) + "\\.")
        << "class " << c;
  }
}

// XCOFF debugger classes: the ones not fatal are passed over.
TEST_F(LoaderNames, XcoffDebuggerClassesArePassedOver) {
  cur_hdr.magic = 0x01DF;
  std::vector<symrec_t> s;
  for (int c : {129, 130, 131, 132, 134, 135, 136, 137, 143, 144})
    s.push_back(sym("_dbg", uint8_t(c), 1, 0, 0x20));
  module(1, s);
  collect_names();
  EXPECT_EQ(publics(1), "");
}

TEST_F(LoaderNamesDeathTest, XcoffDebuggerClass142EndsTheRun) {
  cur_hdr.magic = 0x01DF;
  module(1, {sym("_dbg", 142, 1)});
  EXPECT_EXIT(collect_names(), ::testing::ExitedWithCode(1), "unknown storage class 142\\.");
}

// Undefined, absolute, debugging and the other special section numbers.
TEST_F(LoaderNames, ExternalsOfNoSectionGiveNothing) {
  for (uint8_t c : {2, 105, 107})
    for (int32_t scnum : {0, -1, -2, -3, -4}) {
      module(1, {sym("_ext", c, scnum)});
      collect_names();
      EXPECT_EQ(publics(1), "") << "class " << int(c) << " scnum " << scnum;
    }
}

TEST_F(LoaderNamesDeathTest, PublicOfBadSectionNumberEndsTheRun) {
  struct bad_case {
    symrec_t s;
    const char *message;
  };
  const bad_case cases[] = {
      {sym("_ext", 2, -5), "bad scnnum 4294967291"},
      {sym("_ext", 2, 4), "bad scnnum 4"},
      {sym("_label", 6, 0), "bad scnnum 0"},
      {sym("_static", 3, 9, 0, 0x20), "bad scnnum 9"},
  };
  for (const bad_case &c : cases) {
    module(3, {c.s});
    EXPECT_EXIT(collect_names(), ::testing::ExitedWithCode(1),
                std::string(c.message) + "([^0-9]|$)");
  }
}

TEST_F(LoaderNames, LabelsOfEverySectionButAbsolute) {
  module(3, {sym("_abs", 6, -1), sym("_one", 6, 1, 4), sym("_three", 6, 3, 8)});
  collect_names();
  EXPECT_EQ(publics(1), "_one@4/1 ");
  EXPECT_EQ(publics(2), "");
  EXPECT_EQ(publics(3), "_three@8/1 ");
}

// Static symbols by derived and basic type.
TEST_F(LoaderNames, StaticsByType) {
  struct type_case {
    uint16_t type;
    bool is_public;
  };
  const type_case cases[] = {
      {0x0020, true},   // function returning nothing
      {0x0024, true},   // function returning int
      {0x0000, false},  // plain variable
      {0x0004, false},
      {0x0014, true},   // pointer to int
      {0x0011, true},   // pointer to an argument
      {0x001A, false},  // pointer to an enumeration
      {0x001C, false},  // pointer to an unsigned char
      {0x001F, false},  // pointer to an unsigned long
      {0x0019, true},   // pointer to a union
      {0x0034, false},  // array
      {0x0124, true},   // further derivations above bits 4 and 5 do not count
  };
  for (const type_case &c : cases) {
    module(1, {sym("_static", 3, 1, 0x30, c.type)});
    collect_names();
    EXPECT_EQ(publics(1), c.is_public ? "_static@30/1 " : "") << std::hex << c.type;
  }
}

TEST_F(LoaderNames, SectionSymbolGivesNothing) {
  module(1, {sym(".text", 3, 1, 0, 0, 1), sym("", 0, 0)});
  collect_names();
  EXPECT_EQ(publics(1), "");
}

// Auxiliary slots are never read as symbols, even when their bytes look like
// a class that would end the run.
TEST_F(LoaderNames, AuxiliarySlotsAreSkipped) {
  symrec_t aux = sym("_aux", 14, 1, 0, 0x20);
  module(2, {sym("_first", 2, 1, 0, 0x20, 2), aux, aux, sym("_second", 2, 2, 8)});
  collect_names();
  EXPECT_EQ(publics(1), "_first@0/0 ");
  EXPECT_EQ(publics(2), "_second@8/0 ");
}

TEST_F(LoaderNames, AuxiliaryCountPastTheEndStopsTheWalk) {
  module(1, {sym("_first", 2, 1, 0, 0x20, 255), sym("_aux", 14, 1)});
  collect_names();
  EXPECT_EQ(publics(1), "_first@0/0 ");
}

// Long names come from the string table; the rule is the same.
TEST_F(LoaderNames, LongNamesFromTheStringTable) {
  static char table[] = "\0\0\0\0a_rather_long_name\0";
  strtab = table;
  strtab_len = sizeof table - 1;
  symrec_t s = sym("", 2, 1, 0x44);
  s.name[4] = 4;  // offset 4, little-endian word in bytes 4 to 7
  module(1, {s});
  collect_names();
  EXPECT_EQ(publics(1), "a_rather_long_name@44/0 ");
}

TEST_F(LoaderNames, PublicNamesKeepSymbolTableOrder) {
  module(2, {sym("_zeta", 2, 1, 0x30), sym("_alpha", 2, 2, 0), sym("_mid", 2, 1, 0x10),
             sym("_beta", 3, 1, 0x20, 0x20)});
  collect_names();
  EXPECT_EQ(publics(1), "_zeta@30/0 _mid@10/0 _beta@20/1 ");
  EXPECT_EQ(publics(2), "_alpha@0/0 ");
}

// The first offset stays; a global occurrence makes the entry global and a
// local one never makes it local again.
TEST_F(LoaderNames, MergingKeepsFirstOffsetAndGlobalWins) {
  module(1, {sym("_dup", 3, 1, 0x10, 0x20), sym("_dup", 2, 1, 0x20), sym("_dup", 6, 1, 0x30),
             sym("_other", 2, 1, 0x40), sym("_other", 3, 1, 0x50, 0x20)});
  collect_names();
  EXPECT_EQ(publics(1), "_dup@10/0 _other@40/0 ");
}

TEST_F(LoaderNames, MergingIsExactAndCaseSensitive) {
  namelist_t &list = records[0].refs;
  add_name(&list, 1, 1, "_Func");
  add_name(&list, 2, 1, "_func");
  add_name(&list, 3, 1, "_func ");
  add_name(&list, 4, 0, "_func");
  EXPECT_EQ(dump(list), "_Func@1/1 _func@2/0 _func @3/1 ");
}

TEST_F(LoaderNames, AddRefFillsTheRecordsReferences) {
  add_ref(&records[1], "_callee", 9, 0);
  add_ref(&records[1], "_callee", 1, 1);
  EXPECT_EQ(dump(records[1].refs), "_callee@9/0 ");
  EXPECT_EQ(dump(records[1].publics), "");
}

TEST_F(LoaderNames, NamesWithFewerThanTwoLettersNeverEnter) {
  module(1, {sym("_1", 2, 1), sym("$$", 2, 1), sym("x1", 2, 1), sym("q", 6, 1),
             sym("_9_x_8", 3, 1, 0, 0x20), sym("\xC3\xA9\xC3\xA9", 2, 1)});
  collect_names();
  EXPECT_EQ(publics(1), "");
}

TEST_F(LoaderNames, TwoLettersAnywhere) {
  struct letters_case {
    const char *text;
    bool expected;
  };
  const letters_case cases[] = {
      {"", false},        {"a", false},        {"_1", false},      {"$$", false},
      {"a1", false},      {"\xE9x", false},    {"\xC1\xDA", false}, {"ab", true},
      {"_a_b", true},     {"1a2b", true},      {"??Z@", false},    {"?X@Y", true},
      {"Az", true},       {"a\xE9" "b", true}, {"[`{", false},     {"@Z[a", true},
      // past the first four characters
      {"1_2_a3b", true},  {"[`{@a", false},    {"\xC1\xE1\xDA\xFA" "ab", true},
      {"_a__", false},
  };
  for (const letters_case &c : cases)
    EXPECT_EQ(has_two_letters(c.text), c.expected) << c.text;
}

TEST_F(LoaderNames, ImportPrefixRule) {
  struct imp_case {
    const char *text;
    const char *expected;
  };
  const imp_case cases[] = {
      {"__imp__GetTickCount@0", "GetTickCount"},
      {"__imp__printf", "printf"},
      {"__imp__f@4@8", "f"},
      {"__imp_printf", "__imp_printf"},
      {"_imp__printf", "_imp__printf"},
      {"_foo@4", "_foo@4"},
      {"x__imp__foo", "x__imp__foo"},
  };
  char buf[1024];
  for (const imp_case &c : cases)
    EXPECT_STREQ(strip_imp_prefix(c.text, buf, sizeof buf), c.expected) << c.text;
}

TEST_F(LoaderNames, ImportThunkEntersAsTheBareName) {
  module(1, {sym("", 2, 1, 0x8)});
  static char table[] = "\0\0\0\0__imp__MessageBoxA@16\0";
  strtab = table;
  strtab_len = sizeof table - 1;
  syms[0].name[4] = 4;
  collect_names();
  add_name(&records[0].publics, 0x99, 0, "MessageBoxA");
  EXPECT_EQ(publics(1), "MessageBoxA@8/0 ");
}

// The two-letter test looks at the name before the prefix goes.
TEST_F(LoaderNames, TwoLetterTestBeforeThePrefixRule) {
  namelist_t &list = records[0].refs;
  add_name(&list, 4, 0, "__imp__x@4");
  EXPECT_EQ(dump(list), "x@4/0 ");
}

TEST_F(LoaderNames, FindName) {
  namelist_t &list = records[0].publics;
  EXPECT_EQ(find_name(&list, "_a1"), nullptr);
  add_name(&list, 0x10, 1, "_first");
  add_name(&list, 0x20, 0, "_second");
  name_t *found = find_name(&list, "_second");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->text, "_second");
  EXPECT_EQ(found->offset, 0x20u);
  EXPECT_EQ(find_name(&list, "_Second"), nullptr);
  EXPECT_EQ(find_name(&list, "_sec"), nullptr);
  EXPECT_EQ(find_name(&list, ""), nullptr);
}

TEST_F(LoaderNames, NextNameOffset) {
  namelist_t &list = records[0].publics;
  EXPECT_EQ(next_name_offset(&list, 0), 0xFFFFFFFFu);
  add_name(&list, 0x10, 0, "_aa");
  add_name(&list, 0x40, 0, "_bb");
  add_name(&list, 0x20, 0, "_cc");
  EXPECT_EQ(next_name_offset(&list, 0x10), 0x20u);
  EXPECT_EQ(next_name_offset(&list, 0x40), 0xFFFFFFFFu);
  EXPECT_EQ(next_name_offset(&list, 0), 0x10u);
  EXPECT_EQ(next_name_offset(&list, 0x1F), 0x20u);
  add_name(&list, 0xFFFFFFF0, 0, "_high");
  EXPECT_EQ(next_name_offset(&list, 0x40), 0xFFFFFFF0u);
}

TEST_F(LoaderNamesDeathTest, EntryWithoutTextIsAnInternalError) {
  namelist_t &list = records[0].publics;
  add_name(&list, 0x10, 0, "_aa");
  list.items.push_back(name_t{0x20, nullptr, 0});
  EXPECT_EXIT(next_name_offset(&list, 0), ::testing::ExitedWithCode(1),
              "internal error \\(null name\\)");
  list.items.pop_back();
}

TEST_F(LoaderNames, FreeNamesEmptiesTheList) {
  namelist_t &list = records[0].publics;
  add_name(&list, 1, 0, "_aa");
  free_names(&list);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(find_name(&list, "_aa"), nullptr);
  add_name(&list, 2, 1, "_aa");
  EXPECT_EQ(dump(list), "_aa@2/1 ");
}

// 20,000 names that share a long prefix, each seen twice: a list that is
// searched entry by entry would need hundreds of millions of comparisons.
TEST_F(LoaderNames, LargeListsStayLinear) {
  constexpr int count = 20000;
  std::vector<std::string> texts;
  for (int i = 0; i < count; i++)
    texts.push_back("_a_function_name_with_a_long_common_prefix_" + std::to_string(i));
  namelist_t &list = records[0].refs;
  auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < count; i++)
      add_name(&list, uint32_t(round * count + i), round, texts[size_t(i)].c_str());
  for (int i = 0; i < count; i++)
    ASSERT_NE(find_name(&list, texts[size_t(i)].c_str()), nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(list.items.size(), size_t(count));
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(list.items[size_t(i)].text, texts[size_t(i)]);
    EXPECT_EQ(list.items[size_t(i)].offset, uint32_t(i));
    EXPECT_EQ(list.items[size_t(i)].local, 0);
  }
  EXPECT_LT(seconds, 1.0);
}

TEST_F(LoaderNames, CollectingManySymbolsStaysLinear) {
  constexpr int count = 20000;
  static char table[count * 16 + 8];
  uint32_t at = 4;
  std::vector<symrec_t> s;
  for (int i = 0; i < count; i++) {
    symrec_t r = sym("", 2, 1, uint32_t(i));
    r.name[4] = uint8_t(at);
    r.name[5] = uint8_t(at >> 8);
    r.name[6] = uint8_t(at >> 16);
    at += uint32_t(snprintf(table + at, 16, "_name%06d", i % (count / 2))) + 1;
    s.push_back(r);
  }
  strtab = table;
  strtab_len = at;
  module(1, s);
  auto start = std::chrono::steady_clock::now();
  collect_names();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const namelist_t &list = records[0].publics;
  ASSERT_EQ(list.items.size(), size_t(count / 2));
  EXPECT_STREQ(list.items[7].text, "_name000007");
  EXPECT_EQ(list.items[7].offset, 7u);
  EXPECT_LT(seconds, 1.0);
}

}  // namespace

namespace {

// A name that the string table ends is held in place there; one it does not
// end (an inline name of eight characters, an import name cut at its '@')
// is a terminated copy.
TEST_F(LoaderNames, NamesAreHeldInTheStringTableWhereItEndsThem) {
  static char table[] = "\0\0\0\0_in_the_table\0__imp__Cut@8\0";
  module(1, {sym("", 2, 1, 0x4), sym("", 2, 1, 0x8), sym("", 2, 1, 0xC)});
  strtab = table;
  strtab_len = sizeof table - 1;
  syms[0].name[4] = 4;
  memcpy(syms[1].name, "_eight_c", 8);
  syms[2].name[4] = 18;
  collect_names();
  const auto &items = records[0].publics.items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, table + 4);
  EXPECT_EQ(items[0].len, 13u);
  EXPECT_STREQ(items[1].text, "_eight_c");
  EXPECT_NE(items[1].text, reinterpret_cast<const char *>(syms[1].name));
  EXPECT_STREQ(items[2].text, "Cut");
  EXPECT_EQ(items[2].len, 3u);
  strtab = nullptr;
  strtab_len = 0;
}

// A caller's text is copied: the list keeps it after the caller's buffer
// has changed.
TEST_F(LoaderNames, ACallersTextIsCopied) {
  char buf[16] = "_transient";
  add_name(&records[0].refs, 4, 0, buf);
  strcpy(buf, "_overwritten");
  EXPECT_EQ(dump(records[0].refs), "_transient@4/0 ");
}

}  // namespace
