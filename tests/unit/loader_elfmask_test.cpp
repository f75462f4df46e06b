// The ELF mask routines, type by type: which bytes around a relocated field
// each one makes variable. The expected masks follow the processor ABIs'
// field layouts and the code sequences that linkers rewrite when they relax
// a type (x86-64 and i386 psABI TLS sequences, GOT loads; AArch64 and ARM
// instruction encodings; the MIPS, PowerPC, RISC-V and s390x instruction
// formats).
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
  bool external = false;  // the entry's symbol is undefined or global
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
    // MIPS: each 16-bit type on its own word, in the object's byte order.
    {"MIPS HI16 big-endian", mask_elf_mips, 5, "3C 1C 00 00 27 9C 00 00", 0, "..xx....", true},
    {"MIPS LO16 big-endian", mask_elf_mips, 6, "3C 1C 00 00 27 9C 00 00", 4, "......xx", true},
    {"MIPS HI16 little-endian", mask_elf_mips, 5, "00 00 1C 3C 00 00 9C 27", 0, "xx......"},
    {"MIPS CALL16 little-endian", mask_elf_mips, 11, "00 00 99 8F", 0, "xx.."},
    {"MIPS GOT16 big-endian", mask_elf_mips, 9, "8F 82 00 00", 0, "..xx", true},
    {"MIPS 26", mask_elf_mips, 4, "0C 00 00 00 00 00 00 00", 0, "xxxx....", true},
    {"MIPS JALR whole word", mask_elf_mips, 37, "03 20 F8 09 00 00 00 00", 0, "xxxx....", true},
    {"MIPS 32", mask_elf_mips, 2, "00 00 00 00 00", 0, "xxxx."},
    {"MIPS 64", mask_elf_mips, 18, "00 00 00 00 00 00 00 00 00", 0, "xxxxxxxx."},
    {"MIPS SHIFT5", mask_elf_mips, 16, "00 04 20 C0", 0, "..xx", true},
    {"MIPS R6 PC21_S2", mask_elf_mips, 60, "D8 40 00 00", 0, ".xxx", true},
    {"MIPS R6 PC19_S2", mask_elf_mips, 63, "EC 48 00 00", 0, ".xxx", true},
    {"MIPS TLS_GOTTPREL", mask_elf_mips, 46, "8F 83 00 00", 0, "..xx", true},
    {"MIPS n64 GPREL16, SUB and HI16", mask_elf_mips, 7 | 24 << 8 | 5 << 16,
     "00 00 1C 3C 2D E0 99 03", 0, "xx......"},
    {"MIPS n64 GPREL32 and 64", mask_elf_mips, 12 | 18 << 8, "00 00 00 00 00 00 00 00 00", 0,
     "xxxxxxxx."},
    {"MIPS n64 SUB alone", mask_elf_mips, 24, "00 00 00 00 00 00 00 00 00", 0, "xxxxxxxx."},
    // PowerPC: the 16-bit fields are the halfword at r_offset.
    {"PowerPC ADDR16_HA big-endian", mask_elf_ppc, 6, "3D 20 00 00", 2, "..xx", true},
    {"PowerPC REL16_LO big-endian", mask_elf_ppc, 250, "38 63 00 00", 2, "..xx", true},
    {"PowerPC PLTREL24", mask_elf_ppc, 18, "48 00 00 01 60 00 00 00", 0, "xxxx....", true},
    {"PowerPC REL14", mask_elf_ppc, 11, "40 82 00 00", 0, "..xx", true},
    {"PowerPC REL14_BRTAKEN and the y bit", mask_elf_ppc, 12, "41 82 00 00", 0, ".xxx", true},
    {"PowerPC GOT_TPREL16 whole word", mask_elf_ppc, 87, "81 3E 00 00", 2, "xxxx", true},
    {"PowerPC TLS marker", mask_elf_ppc, 67, "7D 29 12 14", 0, "xxxx", true},
    {"PowerPC64 TOC16_HA big-endian", mask_elf_ppc64, 50, "3C 62 00 00 38 63 00 00", 2,
     "xxxx....", true},
    {"PowerPC64 TOC16_HA little-endian", mask_elf_ppc64, 50, "00 00 62 3C 00 00 63 38", 0,
     "xxxx...."},
    {"PowerPC64 TOC16_LO RA and D", mask_elf_ppc64, 48, "3C 62 00 00 38 63 00 00", 6, ".....xxx",
     true},
    {"PowerPC64 TOC16_LO RA and D little-endian", mask_elf_ppc64, 48, "00 00 63 38", 0, "xxx."},
    {"PowerPC64 TOC16_LO_DS whole word", mask_elf_ppc64, 64, "E8 63 00 00", 2, "xxxx", true},
    {"PowerPC64 ADDR16_LO_DS", mask_elf_ppc64, 57, "E8 63 00 00", 2, "..xx", true},
    {"PowerPC64 REL24 call to a defined function", mask_elf_ppc64, 10, "48 00 00 01 60 00 00 00",
     0, "xxxx....", true},
    {"PowerPC64 REL24 call to an undefined function and its nop", mask_elf_ppc64, 10,
     "48 00 00 01 60 00 00 00", 0, "xxxxxxxx", true, true},
    {"PowerPC64 REL24 little-endian call and its nop", mask_elf_ppc64, 10,
     "01 00 00 48 00 00 00 60", 0, "xxxxxxxx", false, true},
    {"PowerPC64 REL24 tail branch to an undefined function", mask_elf_ppc64, 10,
     "48 00 00 00 60 00 00 00", 0, "xxxx....", true, true},
    {"PowerPC64 REL24 call followed by no nop", mask_elf_ppc64, 10, "48 00 00 01 38 60 00 00", 0,
     "xxxx....", true, true},
    {"PowerPC64 REL16_HA of the TOC pointer, addis from r12 to lis", mask_elf_ppc64, 252,
     "00 00 4C 3C 00 00 42 38", 0, "xxx....."},
    {"PowerPC64 TPREL16_HA addis to nop", mask_elf_ppc64, 72, "3D 0D 00 00", 2, "xxxx", true},
    {"PowerPC TPREL16_LO RA and D", mask_elf_ppc, 70, "39 08 00 00", 2, ".xxx", true},
    {"PowerPC64 GOT_TPREL16_HA", mask_elf_ppc64, 90, "3D 22 00 00", 2, "xxxx", true},
    {"PowerPC64 TLSGD marker little-endian", mask_elf_ppc64, 107, "01 00 00 48", 0, "xxxx"},
    {"PowerPC64 PCREL34 prefix and suffix little-endian", mask_elf_ppc64, 132,
     "00 00 10 06 00 00 60 38", 0, "xxx.xx.."},
    {"PowerPC64 GOT_PCREL34 both words", mask_elf_ppc64, 133, "04 00 10 04 00 00 60 E4 00 00 00 60", 0,
     "xxxxxxxx...."},
    {"PowerPC64 ADDR64", mask_elf_ppc64, 38, "00 00 00 00 00 00 00 00 00", 0, "xxxxxxxx."},
    // RISC-V: U, I, S, B, J and compressed layouts, little-endian.
    {"RISC-V CALL_PLT auipc and jalr", mask_elf_riscv, 19, "97 00 00 00 E7 80 00 00 13 00 00 00", 0,
     ".xxx..xx...."},
    {"RISC-V CALL after a compressed instruction", mask_elf_riscv, 18,
     "2A 84 97 00 00 00 E7 80 00 00 2A 84", 2, "...xxx..xx.."},
    {"RISC-V PCREL_HI20", mask_elf_riscv, 23, "17 05 00 00", 0, ".xxx"},
    {"RISC-V PCREL_LO12_I", mask_elf_riscv, 24, "13 05 05 00", 0, "..xx"},
    {"RISC-V PCREL_LO12_S", mask_elf_riscv, 25, "23 30 A5 00", 0, "xx.x"},
    {"RISC-V BRANCH", mask_elf_riscv, 16, "63 04 05 00", 0, "xx.x"},
    {"RISC-V JAL", mask_elf_riscv, 17, "EF 00 00 00", 0, ".xxx"},
    {"RISC-V HI20", mask_elf_riscv, 26, "37 05 00 00", 0, ".xxx"},
    {"RISC-V LO12_I", mask_elf_riscv, 27, "13 05 05 00", 0, "..xx"},
    {"RISC-V RVC_BRANCH", mask_elf_riscv, 44, "01 C1 01 00", 0, "xx.."},
    {"RISC-V RVC_JUMP", mask_elf_riscv, 45, "01 A0 01 00", 0, "xx.."},
    {"RISC-V RELAX", mask_elf_riscv, 51, "97 00 00 00", 0, "...."},
    {"RISC-V ALIGN", mask_elf_riscv, 43, "13 00 00 00", 0, "...."},
    {"RISC-V TPREL_ADD", mask_elf_riscv, 32, "B3 07 41 00", 0, "...."},
    {"RISC-V ADD32 and SUB6", mask_elf_riscv, 35, "00 00 00 00 00", 0, "xxxx."},
    {"RISC-V SET_ULEB128", mask_elf_riscv, 60, "80 80 01 00", 0, "xxx."},
    {"RISC-V SUB_ULEB128 cut at the section end", mask_elf_riscv, 61, "00 80 80", 1, ".xx"},
    // s390x: the field at r_offset; GOTENT on lgrl the opcode bytes too.
    {"s390x PLT32DBL", mask_elf_s390x, 20, "C0 E5 00 00 00 00 07 07", 2, "..xxxx.."},
    {"s390x PC32DBL", mask_elf_s390x, 19, "C0 10 00 00 00 00", 2, "..xxxx"},
    {"s390x PC16DBL", mask_elf_s390x, 17, "A7 F4 00 00", 2, "..xx"},
    {"s390x GOTENT lgrl", mask_elf_s390x, 26, "07 07 C4 18 00 00 00 00", 4, "..xxxxxx"},
    {"s390x GOTENT larl", mask_elf_s390x, 26, "07 07 C0 10 00 00 00 00", 4, "....xxxx"},
    {"s390x 64", mask_elf_s390x, 22, "00 00 00 00 00 00 00 00 07", 0, "xxxxxxxx."},
    {"s390x TLS_GDCALL brasl", mask_elf_s390x, 38, "C0 E5 00 00 00 00 07 07", 0, "xxxxxx.."},
    {"s390x TLS_GOTIE20", mask_elf_s390x, 60, "E3 10 C0 00 00 04", 2, "..xxx."},
    {"s390x unknown type", mask_elf_s390x, 200, "07 07", 0, ".."},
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
