#include "cli/elf_fields.h"

#include <iterator>

namespace elf_fields {

namespace {

struct row {
  unsigned type;
  unsigned size;
  uint64_t bits;
  int from = 0, to = -1;
  bool word = false;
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

// The MIPS ABI supplements (o32, and n64 with its three types in an entry)
// and the TLS extension. The 16-bit immediates of I-type instructions are
// bits 0-15 of the word, in the object's byte order; a HI16 and its LO16
// each on their own word. JALR marks a jalr that the GNU linker turns into
// bal: the whole word. MIPS has no TLS relaxation.
constexpr uint64_t mips_imm16 = 0x0000FFFF;
const row mips[] = {
    {0, 0, 0},                // NONE
    {1, 4, mips_imm16},       // 16
    {2, 4, b32},              // 32
    {3, 4, b32},              // REL32
    {4, 4, 0x03FFFFFF},       // 26: instr_index of j, jal
    {5, 4, mips_imm16},       // HI16
    {6, 4, mips_imm16},       // LO16
    {7, 4, mips_imm16},       // GPREL16
    {8, 4, mips_imm16},       // LITERAL
    {9, 4, mips_imm16},       // GOT16
    {10, 4, mips_imm16},      // PC16: branch offset
    {11, 4, mips_imm16},      // CALL16
    {12, 4, b32},             // GPREL32
    {16, 4, 0x000007C0},      // SHIFT5: sa in bits 6-10
    {17, 4, 0x000007C4},      // SHIFT6: sa and bit 2
    {18, 8, b64},             // 64
    {19, 4, mips_imm16},      // GOT_DISP
    {20, 4, mips_imm16},      // GOT_PAGE
    {21, 4, mips_imm16},      // GOT_OFST
    {22, 4, mips_imm16},      // GOT_HI16
    {23, 4, mips_imm16},      // GOT_LO16
    {24, 8, b64},             // SUB
    {28, 4, mips_imm16},      // HIGHER
    {29, 4, mips_imm16},      // HIGHEST
    {30, 4, mips_imm16},      // CALL_HI16
    {31, 4, mips_imm16},      // CALL_LO16
    {37, 0, 0, 0, 3},         // JALR: jalr becomes bal
    {38, 4, b32},             // TLS_DTPMOD32
    {39, 4, b32},             // TLS_DTPREL32
    {40, 8, b64},             // TLS_DTPMOD64
    {41, 8, b64},             // TLS_DTPREL64
    {42, 4, mips_imm16},      // TLS_GD
    {43, 4, mips_imm16},      // TLS_LDM
    {44, 4, mips_imm16},      // TLS_DTPREL_HI16
    {45, 4, mips_imm16},      // TLS_DTPREL_LO16
    {46, 4, mips_imm16},      // TLS_GOTTPREL
    {47, 4, b32},             // TLS_TPREL32
    {48, 8, b64},             // TLS_TPREL64
    {49, 4, mips_imm16},      // TLS_TPREL_HI16
    {50, 4, mips_imm16},      // TLS_TPREL_LO16
    {60, 4, 0x001FFFFF},      // PC21_S2: R6 beqzc, bnezc
    {61, 4, 0x03FFFFFF},      // PC26_S2: R6 bc, balc
    {62, 4, 0x0003FFFF},      // PC18_S3: R6 ldpc
    {63, 4, 0x0007FFFF},      // PC19_S2: R6 lwpc
    {64, 4, mips_imm16},      // PCHI16: R6 auipc
    {65, 4, mips_imm16},      // PCLO16
};

// The PowerPC ELF ABIs. A 16-bit field (half16, and half16ds without its
// low two bits) is the halfword at the relocated address, which is bytes
// 2-3 of a big-endian instruction and 0-1 of a little-endian one; REL24 and
// ADDR24 are bits 2-25 of the word, REL14 and ADDR14 bits 2-15, the
// BRTAKEN and BRNTAKEN forms also the prediction bit 10 (ISA numbering).
// The TLS sequences relax instruction by instruction into the initial- or
// local-exec forms: the marked words whole, and the nop after the call of
// __tls_get_addr, which held the TOC restore. A local-exec addis whose high
// part is 0 may become nop, and the addi or load after it then takes the
// thread pointer as its base (measured with the GNU linker and ld.lld).
constexpr uint64_t half16 = 0xFFFF, half16ds = 0xFFFC;
constexpr uint64_t ppc_li = 0x03FFFFFC, ppc_bd = 0x0000FFFC, ppc_bd_y = 0x0020FFFC;
const row ppc[] = {
    {0, 0, 0},                // NONE
    {1, 4, b32},              // ADDR32
    {2, 4, ppc_li},           // ADDR24
    {3, 2, half16},           // ADDR16
    {4, 2, half16},           // ADDR16_LO
    {5, 2, half16},           // ADDR16_HI
    {6, 2, half16},           // ADDR16_HA
    {7, 4, ppc_bd},           // ADDR14
    {8, 4, ppc_bd_y},         // ADDR14_BRTAKEN
    {9, 4, ppc_bd_y},         // ADDR14_BRNTAKEN
    {10, 4, ppc_li},          // REL24
    {11, 4, ppc_bd},          // REL14
    {12, 4, ppc_bd_y},        // REL14_BRTAKEN
    {13, 4, ppc_bd_y},        // REL14_BRNTAKEN
    {14, 2, half16},          // GOT16
    {15, 2, half16},          // GOT16_LO
    {16, 2, half16},          // GOT16_HI
    {17, 2, half16},          // GOT16_HA
    {18, 4, ppc_li},          // PLTREL24
    {23, 4, ppc_li},          // LOCAL24PC
    {24, 4, b32},             // UADDR32
    {25, 2, half16},          // UADDR16
    {26, 4, b32},             // REL32
    {27, 4, b32},             // PLT32
    {28, 4, b32},             // PLTREL32
    {29, 2, half16},          // PLT16_LO
    {30, 2, half16},          // PLT16_HI
    {31, 2, half16},          // PLT16_HA
    {32, 2, half16},          // SDAREL16
    {67, 0, 0, 0, 3, true},   // TLS: add rT,rA,x@tls becomes addi or a move
    {68, 4, b32},             // DTPMOD32
    {69, 2, half16},          // TPREL16
    {70, 2, half16, 0, 3, true},  // TPREL16_LO: the base may become r2 (r13 in 64-bit code)
    {71, 2, half16},          // TPREL16_HI
    {72, 2, half16, 0, 3, true},  // TPREL16_HA: addis may become nop
    {73, 4, b32},             // TPREL32
    {74, 2, half16},          // DTPREL16
    {75, 2, half16},          // DTPREL16_LO
    {76, 2, half16},          // DTPREL16_HI
    {77, 2, half16},          // DTPREL16_HA
    {78, 4, b32},             // DTPREL32
    {79, 2, half16, 0, 3, true},  // GOT_TLSGD16: addi becomes addis, or nop
    {80, 2, half16, 0, 3, true},  // GOT_TLSGD16_LO
    {81, 2, half16, 0, 3, true},  // GOT_TLSGD16_HI
    {82, 2, half16, 0, 3, true},  // GOT_TLSGD16_HA
    {83, 2, half16, 0, 3, true},  // GOT_TLSLD16
    {84, 2, half16, 0, 3, true},  // GOT_TLSLD16_LO
    {85, 2, half16, 0, 3, true},  // GOT_TLSLD16_HI
    {86, 2, half16, 0, 3, true},  // GOT_TLSLD16_HA
    {87, 2, half16, 0, 3, true},  // GOT_TPREL16: lwz becomes addis, or nop
    {88, 2, half16, 0, 3, true},  // GOT_TPREL16_LO
    {89, 2, half16, 0, 3, true},  // GOT_TPREL16_HI
    {90, 2, half16, 0, 3, true},  // GOT_TPREL16_HA
    {91, 2, half16},          // GOT_DTPREL16
    {92, 2, half16},          // GOT_DTPREL16_LO
    {93, 2, half16},          // GOT_DTPREL16_HI
    {94, 2, half16},          // GOT_DTPREL16_HA
    {95, 0, 0, 0, 3, true},   // TLSGD: the call becomes addi or nop
    {96, 0, 0, 0, 3, true},   // TLSLD: likewise
    {249, 2, half16},         // REL16
    {250, 2, half16},         // REL16_LO
    {251, 2, half16},         // REL16_HI
    {252, 2, half16},         // REL16_HA
};

// The 64-bit PowerPC ELF ABIs, ELFv1 and ELFv2: the fields as for 32-bit.
// A call (REL24) that reaches another TOC through a stub has its nop, the
// next word, rewritten to restore r2 (ld r2,40(r1) in ELFv1, ld r2,24(r1)
// in ELFv2). Linkers optimize TOC and GOT access: addis of a @ha pair may
// become nop, and the @l instruction then takes r2 as its base, or a GOT
// load becomes addi: both words whole. The TLS sequences relax word by word,
// the call's nop included.
const row ppc64[] = {
    {0, 0, 0},                // NONE
    {1, 4, b32},              // ADDR32
    {2, 4, ppc_li},           // ADDR24
    {3, 2, half16},           // ADDR16
    {4, 2, half16},           // ADDR16_LO
    {5, 2, half16},           // ADDR16_HI
    {6, 2, half16},           // ADDR16_HA
    {7, 4, ppc_bd},           // ADDR14
    {8, 4, ppc_bd_y},         // ADDR14_BRTAKEN
    {9, 4, ppc_bd_y},         // ADDR14_BRNTAKEN
    {10, 4, ppc_li, 0, 7, true},  // REL24: bl, then its nop
    {11, 4, ppc_bd},          // REL14
    {12, 4, ppc_bd_y},        // REL14_BRTAKEN
    {13, 4, ppc_bd_y},        // REL14_BRNTAKEN
    {14, 2, half16, 0, 3, true},  // GOT16
    {15, 2, half16, 0, 3, true},  // GOT16_LO
    {16, 2, half16, 0, 3, true},  // GOT16_HI
    {17, 2, half16, 0, 3, true},  // GOT16_HA: addis may become nop
    {24, 4, b32},             // UADDR32
    {25, 2, half16},          // UADDR16
    {26, 4, b32},             // REL32
    {38, 8, b64},             // ADDR64
    {39, 2, half16},          // ADDR16_HIGHER
    {40, 2, half16},          // ADDR16_HIGHERA
    {41, 2, half16},          // ADDR16_HIGHEST
    {42, 2, half16},          // ADDR16_HIGHESTA
    {43, 8, b64},             // UADDR64
    {44, 8, b64},             // REL64
    {47, 2, half16, 0, 3, true},  // TOC16
    {48, 2, half16, 0, 3, true},  // TOC16_LO: the base becomes r2, or addi
    {49, 2, half16, 0, 3, true},  // TOC16_HI
    {50, 2, half16, 0, 3, true},  // TOC16_HA: addis may become nop
    {51, 8, b64},             // TOC: .TOC. in a descriptor
    {56, 2, half16ds},        // ADDR16_DS
    {57, 2, half16ds},        // ADDR16_LO_DS
    {58, 2, half16ds, 0, 3, true},  // GOT16_DS: ld may become addi
    {59, 2, half16ds, 0, 3, true},  // GOT16_LO_DS: ld may become addi
    {63, 2, half16ds, 0, 3, true},  // TOC16_DS
    {64, 2, half16ds, 0, 3, true},  // TOC16_LO_DS: ld may become addi
    {67, 0, 0, 0, 3, true},   // TLS: add rT,rA,x@tls becomes addi or a move
    {68, 8, b64},             // DTPMOD64
    {69, 2, half16},          // TPREL16
    {70, 2, half16, 0, 3, true},  // TPREL16_LO: the base may become r2 (r13 in 64-bit code)
    {71, 2, half16},          // TPREL16_HI
    {72, 2, half16, 0, 3, true},  // TPREL16_HA: addis may become nop
    {73, 8, b64},             // TPREL64
    {74, 2, half16},          // DTPREL16
    {75, 2, half16},          // DTPREL16_LO
    {76, 2, half16},          // DTPREL16_HI
    {77, 2, half16},          // DTPREL16_HA
    {78, 8, b64},             // DTPREL64
    {79, 2, half16, 0, 3, true},    // GOT_TLSGD16
    {80, 2, half16, 0, 3, true},    // GOT_TLSGD16_LO: addi becomes addi of @tprel@l, or nop
    {81, 2, half16, 0, 3, true},    // GOT_TLSGD16_HI
    {82, 2, half16, 0, 3, true},    // GOT_TLSGD16_HA: addis becomes addis of @tprel@ha, or nop
    {83, 2, half16, 0, 3, true},    // GOT_TLSLD16
    {84, 2, half16, 0, 3, true},    // GOT_TLSLD16_LO
    {85, 2, half16, 0, 3, true},    // GOT_TLSLD16_HI
    {86, 2, half16, 0, 3, true},    // GOT_TLSLD16_HA
    {87, 2, half16ds, 0, 3, true},  // GOT_TPREL16_DS
    {88, 2, half16ds, 0, 3, true},  // GOT_TPREL16_LO_DS: ld becomes addi, or nop
    {89, 2, half16, 0, 3, true},    // GOT_TPREL16_HI
    {90, 2, half16, 0, 3, true},    // GOT_TPREL16_HA: addis becomes nop
    {91, 2, half16ds},        // GOT_DTPREL16_DS
    {92, 2, half16ds},        // GOT_DTPREL16_LO_DS
    {93, 2, half16},          // GOT_DTPREL16_HI
    {94, 2, half16},          // GOT_DTPREL16_HA
    {95, 2, half16ds},        // TPREL16_DS
    {96, 2, half16ds, 0, 3, true},  // TPREL16_LO_DS: the base may become r13
    {97, 2, half16},          // TPREL16_HIGHER
    {98, 2, half16},          // TPREL16_HIGHERA
    {99, 2, half16},          // TPREL16_HIGHEST
    {100, 2, half16},         // TPREL16_HIGHESTA
    {101, 2, half16ds},       // DTPREL16_DS
    {102, 2, half16ds},       // DTPREL16_LO_DS
    {103, 2, half16},         // DTPREL16_HIGHER
    {104, 2, half16},         // DTPREL16_HIGHERA
    {105, 2, half16},         // DTPREL16_HIGHEST
    {106, 2, half16},         // DTPREL16_HIGHESTA
    {107, 0, 0, 0, 7, true},  // TLSGD: the call and its nop
    {108, 0, 0, 0, 7, true},  // TLSLD: likewise
    {109, 0, 0, 0, 3, true},  // TOCSAVE: the nop that may store r2
    {110, 2, half16},         // ADDR16_HIGH
    {111, 2, half16},         // ADDR16_HIGHA
    {112, 2, half16},         // TPREL16_HIGH
    {113, 2, half16},         // TPREL16_HIGHA
    {114, 2, half16},         // DTPREL16_HIGH
    {115, 2, half16},         // DTPREL16_HIGHA
    {116, 4, ppc_li, 0, 7, true},  // REL24_NOTOC
    {118, 0, 0, 0, 7, true},  // ENTRY: the global entry's two words may be rewritten
    {119, 0, 0, 0, 3, true},  // PLTSEQ: an instruction of an inline PLT call, may become nop
    {120, 0, 0, 0, 3, true},  // PLTCALL: bctrl may become bl
    {249, 2, half16},         // REL16
    {250, 2, half16},         // REL16_LO
    {251, 2, half16},         // REL16_HI
    // REL16_HA: the global entry's addis r2,r12 may become lis r2 in an
    // executable.
    {252, 2, half16, 0, 3, true},
};

// The RISC-V ELF psABI: the immediates of the U-, I-, S-, B- and J-type
// instructions and of the compressed branch, jump and lui. CALL and
// CALL_PLT name an auipc and the jalr after it (one 8-byte little-endian
// container). RELAX and ALIGN mark what a relaxing linker may shrink; links
// without relaxation write nothing for them.
constexpr uint64_t rv_u = 0xFFFFF000, rv_i = 0xFFF00000, rv_s = 0xFE000F80;
constexpr uint64_t rv_b = 0xFE000F80, rv_j = 0xFFFFF000;
constexpr uint64_t rv_call = 0xFFF00000FFFFF000;  // auipc's imm, then jalr's
const row riscv[] = {
    {0, 0, 0},                // NONE
    {1, 4, b32},              // 32
    {2, 8, b64},              // 64
    {16, 4, rv_b},            // BRANCH
    {17, 4, rv_j},            // JAL
    {18, 8, rv_call},         // CALL
    {19, 8, rv_call},         // CALL_PLT
    {20, 4, rv_u},            // GOT_HI20
    {21, 4, rv_u},            // TLS_GOT_HI20
    {22, 4, rv_u},            // TLS_GD_HI20
    {23, 4, rv_u},            // PCREL_HI20
    {24, 4, rv_i},            // PCREL_LO12_I
    {25, 4, rv_s},            // PCREL_LO12_S
    {26, 4, rv_u},            // HI20
    {27, 4, rv_i},            // LO12_I
    {28, 4, rv_s},            // LO12_S
    {29, 4, rv_u},            // TPREL_HI20
    {30, 4, rv_i},            // TPREL_LO12_I
    {31, 4, rv_s},            // TPREL_LO12_S
    {32, 0, 0},               // TPREL_ADD: marks the add for relaxation
    {33, 1, b8},              // ADD8
    {34, 2, b16},             // ADD16
    {35, 4, b32},             // ADD32
    {36, 8, b64},             // ADD64
    {37, 1, b8},              // SUB8
    {38, 2, b16},             // SUB16
    {39, 4, b32},             // SUB32
    {40, 8, b64},             // SUB64
    {43, 0, 0},               // ALIGN
    {44, 2, 0x1C7C},          // RVC_BRANCH: c.beqz, c.bnez offset in 2-6, 10-12
    {45, 2, 0x1FFC},          // RVC_JUMP: c.j offset in 2-12
    {46, 2, 0x107C},          // RVC_LUI: imm in 2-6 and 12
    {51, 0, 0},               // RELAX
    {52, 1, 0x3F},            // SUB6
    {53, 1, 0x3F},            // SET6
    {54, 1, b8},              // SET8
    {55, 2, b16},             // SET16
    {56, 4, b32},             // SET32
    {57, 4, b32},             // 32_PCREL
    {59, 4, b32},             // PLT32
};

// The s390x ELF ABI supplement; big-endian fields at the relocated address.
// The DBL forms count halfwords. A GOT load lgrl x@GOTENT may become larl
// x: its opcode and the register and opcode nibbles before the field. The
// TLS call markers name the brasl of __tls_get_offset and the load that the
// relaxed sequence replaces: the whole 6-byte instruction.
constexpr uint64_t disp12 = 0x0FFF, disp20 = 0x0FFFFF00;
const row s390x[] = {
    {0, 0, 0},                // NONE
    {1, 1, b8},               // 8
    {2, 2, disp12},           // 12
    {3, 2, b16},              // 16
    {4, 4, b32},              // 32
    {5, 4, b32},              // PC32
    {6, 2, disp12},           // GOT12
    {7, 4, b32},              // GOT32
    {8, 4, b32},              // PLT32
    {13, 4, b32},             // GOTOFF32
    {14, 4, b32},             // GOTPC
    {15, 2, b16},             // GOT16
    {16, 2, b16},             // PC16
    {17, 2, b16},             // PC16DBL
    {18, 2, b16},             // PLT16DBL
    {19, 4, b32},             // PC32DBL
    {20, 4, b32},             // PLT32DBL
    {21, 4, b32},             // GOTPCDBL
    {22, 8, b64},             // 64
    {23, 8, b64},             // PC64
    {24, 8, b64},             // GOT64
    {25, 8, b64},             // PLT64
    {26, 4, b32, -2, -1},     // GOTENT: lgrl may become larl
    {27, 2, b16},             // GOTOFF16
    {28, 8, b64},             // GOTOFF64
    {29, 2, disp12},          // GOTPLT12
    {30, 2, b16},             // GOTPLT16
    {31, 4, b32},             // GOTPLT32
    {32, 8, b64},             // GOTPLT64
    {33, 4, b32},             // GOTPLTENT
    {34, 2, b16},             // PLTOFF16
    {35, 4, b32},             // PLTOFF32
    {36, 8, b64},             // PLTOFF64
    {37, 0, 0, 0, 5},         // TLS_LOAD: the lg of the offset becomes sllg or a move
    {38, 0, 0, 0, 5},         // TLS_GDCALL: the brasl becomes lg, or sllg
    {39, 0, 0, 0, 5},         // TLS_LDCALL: the brasl becomes sllg
    {40, 4, b32},             // TLS_GD32
    {41, 8, b64},             // TLS_GD64
    {42, 2, disp12},          // TLS_GOTIE12
    {43, 4, b32},             // TLS_GOTIE32
    {44, 8, b64},             // TLS_GOTIE64
    {45, 4, b32},             // TLS_LDM32
    {46, 8, b64},             // TLS_LDM64
    {47, 4, b32},             // TLS_IE32
    {48, 8, b64},             // TLS_IE64
    {49, 4, b32},             // TLS_IEENT
    {50, 4, b32},             // TLS_LE32
    {51, 8, b64},             // TLS_LE64
    {52, 4, b32},             // TLS_LDO32
    {53, 8, b64},             // TLS_LDO64
    {57, 4, disp20},          // 20: DL and DH of a long displacement
    {58, 4, disp20},          // GOT20
    {59, 4, disp20},          // GOTPLT20
    {60, 4, disp20},          // TLS_GOTIE20
    {62, 2, disp12},          // PC12DBL
    {63, 2, disp12},          // PLT12DBL
    {64, 4, 0x00FFFFFF},      // PC24DBL
    {65, 4, 0x00FFFFFF},      // PLT24DBL
};

template <size_t n>
field find(const row (&table)[n], unsigned type) {
  for (const row &r : table)
    if (r.type == type) return {true, r.size, r.bits, r.from, r.to, r.word};
  return {};
}

}  // namespace

field of(unsigned machine, unsigned type) {
  switch (machine) {
  case 62: return find(x86_64, type);    // EM_X86_64
  case 3: return find(i386, type);       // EM_386
  case 183: return find(aarch64, type);  // EM_AARCH64
  case 40: return find(arm, type);       // EM_ARM
  case 8: return find(mips, type);       // EM_MIPS
  case 20: return find(ppc, type);       // EM_PPC
  case 21: return find(ppc64, type);     // EM_PPC64
  case 243: return find(riscv, type);    // EM_RISCV
  case 22: return find(s390x, type);     // EM_S390
  default: return {};
  }
}

uint8_t byte_bits(const field &f, unsigned i, bool big_endian) {
  unsigned shift = 8 * (big_endian ? f.size - 1 - i : i);
  return uint8_t(f.bits >> shift);
}

}  // namespace elf_fields
