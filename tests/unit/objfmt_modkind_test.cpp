// The kinds of module that are not read as objects, told by their first
// bytes; the note's words for each kind.
#include <gtest/gtest.h>

#include <string>

#include "builder/coff_builder.h"
#include "objfmt/modkind.h"
#include "test_input.h"

namespace {

using coff::bytes;

// A classic AMD64 object with one code section: a COFF module.
bytes amd64_object() {
  coff::object o;
  o.sections = {coff::section{.data = coff::hex("C3")}};
  o.symbols = {coff::symbol{.name = "_f"}};
  return coff::build(o);
}

TEST(ObjfmtModkind, FirstBytesTellTheKind) {
  const struct {
    const char *what;
    bytes file;
    uint32_t offset;
    modkind_t kind;
  } cases[] = {
      {"LLVM bitcode", coff::hex("42 43 C0 DE 35 14 00 00 05 00 00 00 62 0C 30 24"), 0, mk_llvm_bitcode},
      {"LLVM bitcode wrapper", coff::hex("DE C0 17 0B 00 00 00 00 14 00 00 00 E0 05 00 00"), 0,
       mk_llvm_bitcode},
      {"bitcode magic stored the other way", coff::hex("DE C0 43 42 00 00 00 00 00 00 00 00 00 00 00 00"),
       0, mk_unknown},
      {"Mach-O 64-bit little-endian", coff::hex("CF FA ED FE 07 00 00 01 03 00 00 00 01 00 00 00"), 0,
       mk_macho},
      {"Mach-O 32-bit little-endian", coff::hex("CE FA ED FE 07 00 00 00 03 00 00 00 01 00 00 00"), 0,
       mk_macho},
      {"Mach-O 64-bit big-endian", coff::hex("FE ED FA CF 01 00 00 12 00 00 00 00 00 00 00 01"), 0,
       mk_macho},
      {"Mach-O 32-bit big-endian", coff::hex("FE ED FA CE 00 00 00 12 00 00 00 00 00 00 00 01"), 0,
       mk_macho},
      // THEADR: the record length counts the name's count byte, the name and
      // the checksum.
      {"OMF THEADR", coff::hex("80 08 00 06") + "hello." + coff::hex("00 88 00 00 00 00"), 0, mk_omf},
      {"OMF LHEADR", coff::hex("82 05 00 03") + "lib" + coff::hex("00 00 00 00 00 00 00 00 00"), 0, mk_omf},
      {"OMF record length that does not fit its name",
       coff::hex("80 09 00 06") + "hello." + coff::hex("00 88 00 00 00 00"), 0, mk_unknown},
      {"short import member", coff::hex("00 00 FF FF 00 00 64 86 00 00 00 00 10 00 00 00"), 0, mk_import},
      {"big-object header", coff::hex("00 00 FF FF 02 00 64 86 00 00 00 00 C7 A1 BA D1"), 0, mk_unknown},
      {"resource file", coff::hex("00 00 00 00 20 00 00 00 FF FF 00 00 FF FF 00 00 00 00"), 0, mk_resource},
      {"COFF object", amd64_object(), 0, mk_unknown},
      {"text", "not an object, only text\n", 0, mk_unknown},
      {"fewer than 16 bytes", coff::hex("42 43 C0 DE 35 14"), 0, mk_unknown},
      {"at an offset", "!<arch>\n" + coff::hex("CF FA ED FE 07 00 00 01 03 00 00 00 01 00 00 00"), 8, mk_macho},
      {"offset past the end", coff::hex("42 43 C0 DE 35 14 00 00 05 00 00 00 62 0C 30 24"), 40, mk_unknown},
  };
  for (const auto &c : cases) {
    test_input in(c.file);
    ASSERT_NE(in.li, nullptr);
    EXPECT_EQ(module_kind(in.li, c.offset), c.kind) << c.what;
  }
}

// Every kind that may hold code has the note's words; the expected kinds
// have none, and only the kinds a report can name add to it.
TEST(ObjfmtModkind, EachKindHasItsWords) {
  for (modkind_t k : {mk_llvm_bitcode, mk_gcc_lto, mk_macho, mk_omf, mk_unknown}) {
    EXPECT_NE(modkinds[k].one, nullptr) << int(k);
    EXPECT_NE(modkinds[k].many, nullptr) << int(k);
  }
  for (modkind_t k : {mk_import, mk_resource}) {
    EXPECT_EQ(modkinds[k].one, nullptr) << int(k);
    EXPECT_NE(modkinds[k].report, nullptr) << int(k);
  }
  EXPECT_EQ(modkinds[mk_unknown].report, nullptr);
  EXPECT_STREQ(modkinds[mk_llvm_bitcode].one, "LLVM bitcode (-flto)");
  EXPECT_STREQ(modkinds[mk_llvm_bitcode].report, "LLVM bitcode from -flto: no machine code; -s skips it");
}

TEST(ObjfmtModkind, CountsStartAgainForEveryInput) {
  reset_skipped_kinds();
  note_skipped(mk_macho);
  note_skipped(mk_macho);
  note_skipped(mk_omf);
  EXPECT_EQ(skipped_kinds[mk_macho], 2u);
  EXPECT_EQ(skipped_kinds[mk_omf], 1u);
  EXPECT_EQ(skipped_kinds[mk_llvm_bitcode], 0u);
  reset_skipped_kinds();
  EXPECT_EQ(skipped_kinds[mk_macho], 0u);
}

}  // namespace
