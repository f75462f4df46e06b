// The ELF mask routines, type by type: which bytes around a relocated field
// each one makes variable. The expected masks follow the processor ABIs'
// field layouts and the code sequences that linkers rewrite when they relax
// a type (x86-64 and i386 psABI TLS sequences, GOT loads; AArch64 and ARM
// instruction encodings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "loader/elfmask.h"

namespace {

struct mask_case {
  const char *label;
  elf_mask_fn fn;
  uint32_t type;
  const char *code;       // the section's bytes in hexadecimal
  uint32_t pos;           // the field
  const char *expected;   // one character per byte: 'x' variable, '.' defined
  bool big_code = false;
  bool external = false;  // the entry's symbol is undefined
};

std::string masked(const mask_case &c, bool *known) {
  std::string b = coff::hex(c.code);
  std::vector<uint8_t> mask(b.size(), 1);
  elf_field_t f{mask.data(), reinterpret_cast<const uint8_t *>(b.data()), uint32_t(b.size()), c.pos,
                c.big_code, c.external};
  *known = c.fn(f, c.type);
  std::string out;
  for (uint8_t m : mask) out += m ? '.' : 'x';
  return out;
}

const mask_case cases[] = {
    {"x86-64 NONE", mask_elf_x86_64, 0, "90 90 90 90", 0, "...."},
    {"x86-64 PC32 field", mask_elf_x86_64, 2, "90 E8 00 00 00 00 90", 2, "..xxxx."},
    {"x86-64 64 field", mask_elf_x86_64, 1, "00 00 00 00 00 00 00 00 90", 0, "xxxxxxxx."},
    {"x86-64 REX_GOTPCRELX mov", mask_elf_x86_64, 42, "90 48 8B 05 00 00 00 00 90", 4,
     ".xxxxxxx."},
    {"x86-64 GOTPCRELX call through the GOT", mask_elf_x86_64, 41, "90 FF 15 00 00 00 00 90", 3,
     ".xxxxxx."},
    {"x86-64 GOTTPOFF", mask_elf_x86_64, 22, "90 48 8B 05 00 00 00 00 90", 4, ".xxxxxxx."},
    {"x86-64 TLSGD sequence", mask_elf_x86_64, 19,
     "90 66 48 8D 3D 00 00 00 00 66 66 48 E8 00 00 00 00 90", 5, ".xxxxxxxxxxxxxxxx."},
    {"x86-64 TLSLD direct call", mask_elf_x86_64, 20, "90 48 8D 3D 00 00 00 00 E8 00 00 00 00 90", 4,
     ".xxxxxxxxxxxx."},
    {"x86-64 TLSLD call through the GOT", mask_elf_x86_64, 20,
     "90 48 8D 3D 00 00 00 00 FF 15 00 00 00 00 90", 4, ".xxxxxxxxxxxxx."},
    {"x86-64 TLSDESC_CALL", mask_elf_x86_64, 35, "90 FF 10 90", 1, ".xx."},
    {"x86-64 sequence cut at the section start", mask_elf_x86_64, 42, "8B 05 00 00 00 00", 2, "xxxxxx"},
    {"x86-64 TLSGD at the section start", mask_elf_x86_64, 19, "66 48 8D 3D 00 00 00 00 66 66 48 E8", 4,
     "xxxxxxxxxxxx"},
    {"x86-64 unknown type", mask_elf_x86_64, 200, "90 90", 0, ".."},
    // GNU ld turns mov foo@GOTPCREL(%rip) into lea without the X form too.
    {"x86-64 GOTPCREL mov", mask_elf_x86_64, 9, "90 48 8B 05 00 00 00 00 90", 4, "..xxxxxx."},
    {"i386 GOT32X", mask_elf_i386, 43, "90 8B 83 00 00 00 00 90", 3, ".xxxxxx."},
    {"i386 TLS_IE with the one-byte opcode", mask_elf_i386, 15, "90 A1 00 00 00 00 90", 2, ".xxxxx."},
    {"i386 TLS_GD with SIB lea and direct call", mask_elf_i386, 18,
     "90 8D 04 1D 00 00 00 00 E8 00 00 00 00 90", 4, ".xxxxxxxxxxxx."},
    {"i386 TLS_GD with short lea, direct call and nop", mask_elf_i386, 18,
     "90 8D 83 00 00 00 00 E8 00 00 00 00 90 90", 3, ".xxxxxxxxxxxx."},
    {"i386 TLS_LDM with call through the GOT", mask_elf_i386, 19,
     "90 8D 83 00 00 00 00 FF 93 00 00 00 00 90", 3, ".xxxxxxxxxxxx."},
    {"AArch64 CALL26", mask_elf_aarch64, 283, "00 00 00 94 1F 20 03 D5", 0, "xxxx...."},
    {"AArch64 LDST32_ABS_LO12_NC imm12", mask_elf_aarch64, 285, "00 00 40 B9", 0, ".xx."},
    {"AArch64 ADD_ABS_LO12_NC whole word", mask_elf_aarch64, 277, "00 00 00 91", 0, "xxxx"},
    {"AArch64 MOVW_UABS_G0", mask_elf_aarch64, 263, "00 00 80 D2", 0, "xxx."},
    {"AArch64 TLSDESC_CALL", mask_elf_aarch64, 569, "20 00 3F D6", 0, "xxxx"},
    // The traditional general-dynamic add, bl __tls_get_addr and nop.
    {"AArch64 TLSGD_ADD_LO12_NC sequence", mask_elf_aarch64, 514,
     "00 00 00 91 00 00 00 94 1F 20 03 D5 C0 03 5F D6", 0, "xxxxxxxxxxxx...."},
    {"AArch64 TLSLE_ADD_TPREL_HI12 imm12", mask_elf_aarch64, 549, "00 00 40 91", 0, ".xx."},
    {"AArch64 TLSLE_ADD_TPREL_LO12_NC imm12", mask_elf_aarch64, 551, "00 00 00 91", 0, ".xx."},
    {"AArch64 TLSLE_MOVW_TPREL_G0_NC MOVK imm16", mask_elf_aarch64, 548, "00 00 80 F2", 0, "xxx."},
    {"AArch64 MOVW_PREL_G0_NC MOVK imm16", mask_elf_aarch64, 288, "00 00 80 F2", 0, "xxx."},
    {"AArch64 LDST64_ABS_LO12_NC imm12", mask_elf_aarch64, 286, "00 00 40 F9", 0, ".xx."},
    {"AArch64 ABS64", mask_elf_aarch64, 257, "00 00 00 00 00 00 00 00", 0, "xxxxxxxx"},
    {"ARM CALL", mask_elf_arm, 28, "FE FF FF EB", 0, "xxxx"},
    {"ARM JUMP24 imm24", mask_elf_arm, 29, "FE FF FF EA", 0, "xxx."},
    {"ARM MOVW_ABS_NC", mask_elf_arm, 43, "00 00 00 E3", 0, "xxx."},
    {"ARM THM_JUMP11", mask_elf_arm, 102, "FE E7 00 BF", 0, "xx.."},
    {"ARM THM_JUMP8", mask_elf_arm, 103, "FE D0 00 BF", 0, "x..."},
    {"ARM GNU_VTENTRY", mask_elf_arm, 100, "00 00 00 00", 0, "...."},
    // Instruction fields by their bits: in a big-endian word the low bits
    // are in the last bytes.
    {"ARM MOVW_ABS_NC in big-endian code", mask_elf_arm, 43, "E3 00 00 00", 0, ".xxx", true},
    {"AArch64 LDST32 imm12 in big-endian code", mask_elf_aarch64, 285, "B9 40 00 00", 0, ".xx.", true},
    {"ARM THM_JUMP11 in big-endian code", mask_elf_arm, 102, "E7 FE 00 BF", 0, "xx..", true},
};

class ElfMasks : public ::testing::TestWithParam<mask_case> {};

TEST_P(ElfMasks, BytesALinkerMayWrite) {
  const mask_case &c = GetParam();
  bool known = false;
  std::string got = masked(c, &known);
  EXPECT_EQ(known, c.type != 200) << c.label;
  EXPECT_EQ(got, c.expected) << c.label;
}

std::string case_name(const ::testing::TestParamInfo<mask_case> &info) {
  std::string name = info.param.label;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Types, ElfMasks, ::testing::ValuesIn(cases), case_name);

}  // namespace
