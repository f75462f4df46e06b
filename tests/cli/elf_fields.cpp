#include "cli/elf_fields.h"

#include <iterator>

namespace elf_fields {

namespace {

struct row {
  unsigned type;
  unsigned size;
  uint64_t bits;
  int from = 0, to = -1;
};

constexpr uint64_t b8 = 0xFF, b16 = 0xFFFF, b32 = 0xFFFFFFFF, b64 = ~uint64_t(0);

// x86-64 psABI, relocation types and the TLS and GOTPCRELX relaxations.
const row x86_64[] = {
    {0, 0, 0},           // NONE
    {1, 8, b64},         // 64
    {2, 4, b32},         // PC32
    {3, 4, b32},         // GOT32
    {4, 4, b32},         // PLT32
    // GOTPCREL: the GNU linker turns movq x@GOTPCREL(%rip),%reg into leaq
    // in this form too (measured with binutils 2.40): the opcode.
    {9, 4, b32, -2, -1},
    {10, 4, b32},        // 32
    {11, 4, b32},        // 32S
    {12, 2, b16},        // 16
    {13, 2, b16},        // PC16
    {14, 1, b8},         // 8
    {15, 1, b8},         // PC8
    // TLSGD: leaq x@tlsgd(%rip),%rdi (66 48 8d 3d) then the call of
    // __tls_get_addr, 16 bytes, become the initial- or local-exec sequence.
    {19, 4, b32, -4, 11},
    // TLSLD: leaq x@tlsld(%rip),%rdi then the call (5 bytes, or 6 through
    // the GOT) become movq %fs:0,%rax padded to the same length.
    {20, 4, b32, -3, 9},
    {21, 4, b32},        // DTPOFF32
    // GOTTPOFF: movq/addq x@gottpoff(%rip),%reg become movq/leaq $x,%reg:
    // REX prefix, opcode and ModRM.
    {22, 4, b32, -3, -1},
    {23, 4, b32},        // TPOFF32
    {24, 8, b64},        // PC64
    {25, 8, b64},        // GOTOFF64
    {26, 4, b32},        // GOTPC32
    {27, 8, b64},        // GOT64
    {28, 8, b64},        // GOTPCREL64
    {29, 8, b64},        // GOTPC64
    {30, 8, b64},        // GOTPLT64
    {31, 8, b64},        // PLTOFF64
    {32, 4, b32},        // SIZE32
    {33, 8, b64},        // SIZE64
    // GOTPC32_TLSDESC: leaq x@tlsdesc(%rip),%rax becomes movq $x,%rax or a
    // GOT load: REX prefix, opcode and ModRM.
    {34, 4, b32, -3, -1},
    // TLSDESC_CALL: call *x@tlscall(%rax), ff 10, becomes a two-byte nop.
    {35, 0, 0, 0, 1},
    // GOTPCRELX: call/jmp *x@GOTPCREL(%rip) (ff 15, ff 25) become a direct
    // call or jmp, movl becomes leal, test and binop take an immediate:
    // opcode and ModRM; a jmp's nop lies in the field's last byte.
    {41, 4, b32, -2, -1},
    // REX_GOTPCRELX: the same with a REX prefix, which the immediate forms
    // rewrite too.
    {42, 4, b32, -3, -1},
};

// System V i386 ABI and the TLS supplement of the GNU tools.
const row i386[] = {
    {0, 0, 0},           // NONE
    {1, 4, b32},         // 32
    {2, 4, b32},         // PC32
    {3, 4, b32},         // GOT32
    {4, 4, b32},         // PLT32
    {9, 4, b32},         // GOTOFF
    {10, 4, b32},        // GOTPC
    {11, 4, b32},        // 32PLT
    // TLS_IE: movl x@indntpoff,%reg or addl become movl $x,%reg or addl $x:
    // opcode and ModRM.
    {15, 4, b32, -2, -1},
    // TLS_GOTIE: movl x@gotntpoff(%reg),%reg or addl: opcode and ModRM.
    {16, 4, b32, -2, -1},
    {17, 4, b32},        // TLS_LE
    // TLS_GD: leal x@tlsgd(,%ebx,1),%eax (8d 04 1d) or leal x@tlsgd(%reg),
    // %eax then the call of ___tls_get_addr (5 bytes, or 6 through the GOT)
    // become the initial- or local-exec sequence of the same length.
    {18, 4, b32, -3, 9},
    // TLS_LDM: leal x@tlsldm(%reg),%eax (8d 83) then the call become movl
    // %gs:0,%eax and padding.
    {19, 4, b32, -2, 9},
    {20, 2, b16},        // 16
    {21, 2, b16},        // PC16
    {22, 1, b8},         // 8
    {23, 1, b8},         // PC8
    {32, 4, b32},        // TLS_LDO_32
    {33, 4, b32, -2, -1},  // TLS_IE_32: as TLS_GOTIE
    {34, 4, b32},        // TLS_LE_32
    {38, 4, b32},        // SIZE32
    // TLS_GOTDESC: leal x@tlsdesc(%ebx),%eax becomes leal x@ntpoff,%eax or
    // movl x@gotntpoff(%ebx),%eax: opcode and ModRM.
    {39, 4, b32, -2, -1},
    // TLS_DESC_CALL: call *x@tlscall(%eax), ff 10, becomes a two-byte nop.
    {40, 0, 0, 0, 1},
    // GOT32X: movl x@GOT(%reg) becomes leal or movl $x, call/jmp *x@GOT(%reg)
    // a direct call or jmp, test and binop take an immediate: opcode, ModRM.
    {43, 4, b32, -2, -1},
};

// ELF for the Arm 64-bit Architecture: instruction fields, the relocation
// optimizations it allows (ADRP+ADD to NOP+ADR, ADRP+LDR of a GOT entry to
// ADRP+ADD: whole instructions) and the TLS relaxations, which rewrite each
// instruction of a sequence whole.
constexpr uint64_t imm26 = 0x03FFFFFF;     // B, BL: bits 0-25
constexpr uint64_t adr = 0x60FFFFE0;       // ADR, ADRP: immlo 29-30, immhi 5-23
constexpr uint64_t imm12 = 0x003FFC00;     // ADD, LDR, STR: imm12 in 10-21
constexpr uint64_t imm19 = 0x00FFFFE0;     // LDR literal, B.cond, CBZ: 5-23
constexpr uint64_t imm16 = 0x001FFFE0;     // MOVZ, MOVK, MOVN: imm16 in 5-20
constexpr uint64_t movs = 0x401FFFE0;      // and opc bit 30: MOVZ or MOVN
const row aarch64[] = {
    {0, 0, 0},           // NONE
    {256, 0, 0},         // NONE, as older tools write it
    {257, 8, b64},       // ABS64
    {258, 4, b32},       // ABS32
    {259, 2, b16},       // ABS16
    {260, 8, b64},       // PREL64
    {261, 4, b32},       // PREL32
    {262, 2, b16},       // PREL16
    {263, 4, imm16},     // MOVW_UABS_G0
    {264, 4, imm16},     // MOVW_UABS_G0_NC
    {265, 4, imm16},     // MOVW_UABS_G1
    {266, 4, imm16},     // MOVW_UABS_G1_NC
    {267, 4, imm16},     // MOVW_UABS_G2
    {268, 4, imm16},     // MOVW_UABS_G2_NC
    {269, 4, imm16},     // MOVW_UABS_G3
    {270, 4, movs},      // MOVW_SABS_G0
    {271, 4, movs},      // MOVW_SABS_G1
    {272, 4, movs},      // MOVW_SABS_G2
    {273, 4, imm19},     // LD_PREL_LO19
    {274, 4, adr},       // ADR_PREL_LO21
    {275, 4, adr, 0, 3}, // ADR_PREL_PG_HI21: ADRP, or the NOP of NOP+ADR
    {276, 4, adr, 0, 3}, // ADR_PREL_PG_HI21_NC
    {277, 4, imm12, 0, 3},  // ADD_ABS_LO12_NC: ADD, or the ADR of NOP+ADR
    {278, 4, imm12},     // LDST8_ABS_LO12_NC
    {279, 4, 0x0007FFE0},  // TSTBR14: TBZ, TBNZ imm14 in 5-18
    {280, 4, imm19},     // CONDBR19
    {282, 4, imm26},     // JUMP26
    {283, 4, imm26},     // CALL26
    {284, 4, imm12},     // LDST16_ABS_LO12_NC
    {285, 4, imm12},     // LDST32_ABS_LO12_NC
    {286, 4, imm12},     // LDST64_ABS_LO12_NC
    {287, 4, movs},      // MOVW_PREL_G0
    {288, 4, imm16},     // MOVW_PREL_G0_NC
    {289, 4, movs},      // MOVW_PREL_G1
    {290, 4, imm16},     // MOVW_PREL_G1_NC
    {291, 4, movs},      // MOVW_PREL_G2
    {292, 4, imm16},     // MOVW_PREL_G2_NC
    {293, 4, movs},      // MOVW_PREL_G3
    {299, 4, imm12},     // LDST128_ABS_LO12_NC
    {307, 8, b64},       // GOTREL64
    {308, 4, b32},       // GOTREL32
    {309, 4, imm19},     // GOT_LD_PREL19
    {310, 4, imm12},     // LD64_GOTOFF_LO15
    {311, 4, adr, 0, 3}, // ADR_GOT_PAGE: ADRP of ADRP+LDR
    {312, 4, imm12, 0, 3},  // LD64_GOT_LO12_NC: LDR becomes ADD
    {313, 4, imm12},     // LD64_GOTPAGE_LO15
    // TLS: each instruction of a sequence becomes MOVZ, MOVK, MRS, ADD, LDR
    // or NOP when the model is relaxed. The general-dynamic sequence's call
    // of __tls_get_addr and the NOP after it (bytes 4-11 after its ADD) are
    // rewritten too.
    {512, 4, adr, 0, 3},    // TLSGD_ADR_PREL21
    {513, 4, adr, 0, 3},    // TLSGD_ADR_PAGE21
    {514, 4, imm12, 0, 11}, // TLSGD_ADD_LO12_NC, then BL and NOP
    {517, 4, adr, 0, 3},    // TLSLD_ADR_PREL21
    {518, 4, adr, 0, 3},    // TLSLD_ADR_PAGE21
    {519, 4, imm12, 0, 11}, // TLSLD_ADD_LO12_NC, then BL and NOP
    {528, 4, imm12},        // TLSLD_ADD_DTPREL_HI12
    {529, 4, imm12},        // TLSLD_ADD_DTPREL_LO12
    {530, 4, imm12},        // TLSLD_ADD_DTPREL_LO12_NC
    {539, 4, imm16, 0, 3},  // TLSIE_MOVW_GOTTPREL_G1
    {540, 4, imm16, 0, 3},  // TLSIE_MOVW_GOTTPREL_G0_NC
    {541, 4, adr, 0, 3},    // TLSIE_ADR_GOTTPREL_PAGE21: ADRP becomes MOVZ
    {542, 4, imm12, 0, 3},  // TLSIE_LD64_GOTTPREL_LO12_NC: LDR becomes MOVK
    {543, 4, imm19, 0, 3},  // TLSIE_LD_GOTTPREL_PREL19
    {544, 4, movs},         // TLSLE_MOVW_TPREL_G2
    {545, 4, movs},         // TLSLE_MOVW_TPREL_G1
    {546, 4, imm16},        // TLSLE_MOVW_TPREL_G1_NC
    {547, 4, movs},         // TLSLE_MOVW_TPREL_G0
    {548, 4, imm16},        // TLSLE_MOVW_TPREL_G0_NC
    {549, 4, imm12},        // TLSLE_ADD_TPREL_HI12
    {550, 4, imm12},        // TLSLE_ADD_TPREL_LO12
    {551, 4, imm12},        // TLSLE_ADD_TPREL_LO12_NC
    {560, 4, imm19, 0, 3},  // TLSDESC_LD_PREL19
    {561, 4, adr, 0, 3},    // TLSDESC_ADR_PREL21
    {562, 4, adr, 0, 3},    // TLSDESC_ADR_PAGE21
    {563, 4, imm12, 0, 3},  // TLSDESC_LD64_LO12
    {564, 4, imm12, 0, 3},  // TLSDESC_ADD_LO12
    {567, 0, 0, 0, 3},      // TLSDESC_LDR: marks the LDR of the sequence
    {568, 0, 0, 0, 3},      // TLSDESC_ADD: marks the ADD
    {569, 0, 0, 0, 3},      // TLSDESC_CALL: BLR becomes NOP
};

// ELF for the Arm Architecture. A Thumb-2 instruction is two halfwords, the
// first in bits 0-15. A call that a linker turns into BLX (or BLX into BL)
// changes the whole instruction: the condition and H bit of ARM BL, bit 12
// of Thumb's second halfword.
constexpr uint64_t arm_imm24 = 0x00FFFFFF;      // B, BL: imm24
constexpr uint64_t thumb_bl = 0x2FFF07FF;       // S, imm10; J1, J2, imm11
constexpr uint64_t arm_mov = 0x000F0FFF;        // MOVW, MOVT: imm4 16-19, imm12
constexpr uint64_t thumb_mov = 0x70FF040F;      // i, imm4; imm3, imm8
const row arm[] = {
    {0, 0, 0},                 // NONE
    {1, 4, arm_imm24, 0, 3},   // PC24: B or BL, which may become BLX
    {2, 4, b32},               // ABS32
    {3, 4, b32},               // REL32
    {4, 4, 0x00800FFF},        // LDR_PC_G0: U bit, imm12
    {5, 2, b16},               // ABS16
    {6, 4, 0x00000FFF},        // ABS12: LDR imm12
    {7, 2, 0x07C0},            // THM_ABS5: imm5 in 6-10
    {8, 1, b8},                // ABS8
    {9, 4, b32},               // SBREL32
    {10, 4, thumb_bl, 0, 3},   // THM_CALL: BL, or BLX
    {11, 2, 0x00FF},           // THM_PC8: imm8
    {24, 4, b32},              // GOTOFF32
    {25, 4, b32},              // BASE_PREL
    {26, 4, b32},              // GOT_BREL
    {27, 4, arm_imm24, 0, 3},  // PLT32: BL, or BLX
    {28, 4, arm_imm24, 0, 3},  // CALL: BL, or BLX
    {29, 4, arm_imm24},        // JUMP24: B
    {30, 4, thumb_bl},         // THM_JUMP24: B.W
    {38, 4, b32},              // TARGET1
    {40, 0, 0, 0, 3},          // V4BX: BX may become MOV PC
    {41, 4, b32},              // TARGET2
    {42, 4, 0x7FFFFFFF},       // PREL31
    {43, 4, arm_mov},          // MOVW_ABS_NC
    {44, 4, arm_mov},          // MOVT_ABS
    {45, 4, arm_mov},          // MOVW_PREL_NC
    {46, 4, arm_mov},          // MOVT_PREL
    {47, 4, thumb_mov},        // THM_MOVW_ABS_NC
    {48, 4, thumb_mov},        // THM_MOVT_ABS
    {49, 4, thumb_mov},        // THM_MOVW_PREL_NC
    {50, 4, thumb_mov},        // THM_MOVT_PREL
    {51, 4, 0x2FFF043F},       // THM_JUMP19: S, imm6; J1, J2, imm11
    {90, 4, b32},              // TLS_GOTDESC: the descriptor's literal
    {91, 4, arm_imm24, 0, 3},  // TLS_CALL: BL becomes NOP or LDR
    {92, 0, 0, 0, 3},          // TLS_DESCSEQ: rewritten when relaxed
    {93, 4, thumb_bl, 0, 3},   // THM_TLS_CALL: BL becomes NOP or LDR
    {96, 4, b32},              // GOT_PREL
    {97, 4, 0x00000FFF},       // GOT_BREL12: LDR imm12
    {102, 2, 0x07FF},          // THM_JUMP11: imm11
    {103, 2, 0x00FF},          // THM_JUMP8: imm8
    {104, 4, b32},             // TLS_GD32
    {105, 4, b32},             // TLS_LDM32
    {106, 4, b32},             // TLS_LDO32
    {107, 4, b32},             // TLS_IE32
    {108, 4, b32},             // TLS_LE32
    {129, 0, 0, 0, 1},         // THM_TLS_DESCSEQ16
    {130, 0, 0, 0, 3},         // THM_TLS_DESCSEQ32
};

template <size_t n>
field find(const row (&table)[n], unsigned type) {
  for (const row &r : table)
    if (r.type == type) return {true, r.size, r.bits, r.from, r.to};
  return {};
}

}  // namespace

field of(unsigned machine, unsigned type) {
  switch (machine) {
  case 62: return find(x86_64, type);    // EM_X86_64
  case 3: return find(i386, type);       // EM_386
  case 183: return find(aarch64, type);  // EM_AARCH64
  case 40: return find(arm, type);       // EM_ARM
  default: return {};
  }
}

uint8_t byte_bits(const field &f, unsigned i, bool big_endian) {
  unsigned shift = 8 * (big_endian ? f.size - 1 - i : i);
  return uint8_t(f.bits >> shift);
}

}  // namespace elf_fields
