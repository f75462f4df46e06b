// The relocation pass of ELF sections. Each machine's routine names, per
// relocation type, the bytes that a linker may write while linking the
// object: the bits of the relocated field, from the processor ABI's field
// layout, and the bytes that linkers rewrite when they relax the type. The
// pass masks them and collects the names that the entries refer to.
#include "loader/elfmask.h"

#include <cstring>

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/elfload.h"
#include "loader/module.h"
#include "loader/names.h"
#include "objfmt/elfhdr.h"
#include "objfmt/elfmach.h"
#include "objfmt/modhdr.h"
#include "support/linput.h"
#include "support/promem.h"

namespace {

// Clears the bytes from first to last, counted from the field's start, that
// lie in the section: a relaxed sequence may begin before the field.
bool clear(const elf_field_t &f, int32_t first, int32_t last) {
  int64_t from = int64_t(f.pos) + first;
  int64_t to = int64_t(f.pos) + last + 1;
  if (from < 0)
    from = 0;
  if (to > int64_t(f.size))
    to = f.size;
  if (from < to)
    memset(f.mask + from, 0, size_t(to - from));
  return true;
}

// Clears the bytes of the instruction word at the field that hold any of
// bits, the word stored in the machine's instruction byte order.
bool word_bits(const elf_field_t &f, uint32_t bits) {
  for (int32_t k = 0; k < 4; k++)
    if ((bits >> (f.big_code ? 8 * (3 - k) : 8 * k)) & 0xFF)
      clear(f, k, k);
  return true;
}

// The same for a 16-bit instruction.
bool half_bits(const elf_field_t &f, uint32_t bits) {
  for (int32_t k = 0; k < 2; k++)
    if ((bits >> (f.big_code ? 8 * (1 - k) : 8 * k)) & 0xFF)
      clear(f, k, k);
  return true;
}

// AArch64 and ARM instruction fields, and the whole word for instructions
// that a linker rewrites.
constexpr uint32_t a64_imm16 = 0x001FFFE0;   // MOVZ, MOVK, MOVN: bits 5-20
constexpr uint32_t a64_imm19 = 0x00FFFFE0;   // LDR literal, B.cond, CBZ: bits 5-23
constexpr uint32_t a64_imm14 = 0x0007FFE0;   // TBZ, TBNZ: bits 5-18
constexpr uint32_t a64_imm12 = 0x003FFC00;   // ADD, LDR, STR: bits 10-21
constexpr uint32_t a64_imm26 = 0x03FFFFFF;   // B, BL: bits 0-25
constexpr uint32_t a64_adr = 0x60FFFFE0;     // ADR, ADRP: immlo 29-30, immhi 5-23
constexpr uint32_t arm_imm12 = 0x00000FFF;   // LDR, STR: bits 0-11
constexpr uint32_t arm_imm24 = 0x00FFFFFF;   // B: bits 0-23
constexpr uint32_t arm_movw = 0x000F0FFF;    // MOVW, MOVT: imm12 bits 0-11, imm4 16-19
constexpr uint32_t whole = 0xFFFFFFFF;

// The section's byte at distance d from the field, or -1 outside it.
int32_t byte_at(const elf_field_t &f, int32_t d) {
  int64_t at = int64_t(f.pos) + d;
  return at >= 0 && at < int64_t(f.size) ? f.bytes[at] : -1;
}

// x86-64 local dynamic: lea x@tlsld(%rip),%rdi (48 8d 3d, the field at 3)
// then call __tls_get_addr@PLT (e8 and 4 bytes) or call
// *__tls_get_addr@GOTPCREL(%rip) (ff 15 and 4 bytes): the last byte.
int32_t x86_64_tlsld_end(const elf_field_t &f) { return byte_at(f, 4) == 0xFF ? 9 : 8; }

// i386 general dynamic: leal x@tlsgd(,%ebx,1),%eax (8d 04 1d) or leal
// x@tlsgd(%reg),%eax (8d and ModRM), then call ___tls_get_addr@PLT (e8) or
// call *___tls_get_addr@GOT(%reg) (ff and ModRM); the short lea with the
// direct call is followed by a nop that belongs to the sequence.
bool i386_tls_gd(const elf_field_t &f) {
  bool sib = byte_at(f, -2) == 0x04;
  bool indirect = byte_at(f, 4) == 0xFF;
  int32_t last = indirect ? 9 : sib ? 8 : 9;
  return clear(f, sib ? -3 : -2, last);
}

// i386 initial exec and GOT loads: the opcode and ModRM before the field
// (mov to lea, mov $imm, call to addr32 call); movl x@indntpoff,%eax has
// the one-byte opcode a1 instead.
bool i386_opcode_and_field(const elf_field_t &f) {
  return clear(f, byte_at(f, -1) == 0xA1 ? -1 : -2, 3);
}

}  // namespace

bool mask_elf_x86_64(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return clear(f, 0, 7);              // 64: 64-bit data
  case 2: return clear(f, 0, 3);              // PC32: disp32 or data
  case 3: return clear(f, 0, 3);              // GOT32
  case 4: return clear(f, 0, 3);              // PLT32: call/jmp rel32
  case 9: return clear(f, -2, 3);             // GOTPCREL: disp32; GNU ld turns mov into lea here too
  case 10: return clear(f, 0, 3);             // 32
  case 11: return clear(f, 0, 3);             // 32S
  case 12: return clear(f, 0, 1);             // 16
  case 13: return clear(f, 0, 1);             // PC16
  case 14: return clear(f, 0, 0);             // 8
  case 15: return clear(f, 0, 0);             // PC8
  case 16: return clear(f, 0, 7);             // DTPMOD64: 64-bit data
  case 17: return clear(f, 0, 7);             // DTPOFF64
  case 18: return clear(f, 0, 7);             // TPOFF64
  // TLSGD: data16 lea x@tlsgd(%rip),%rdi; data16 data16 rex64 call
  // __tls_get_addr (or data16 rex64 call *__tls_get_addr@GOTPCREL(%rip)),
  // 16 bytes from 4 before the field, rewritten whole to IE or LE.
  case 19: return clear(f, -4, 11);
  case 20: return clear(f, -3, x86_64_tlsld_end(f));  // TLSLD: lea and call, rewritten to LE
  case 21: return clear(f, 0, 3);             // DTPOFF32
  case 22: return clear(f, -3, 3);            // GOTTPOFF: REX, opcode, ModRM of mov/add to mov $imm/lea
  case 23: return clear(f, 0, 3);             // TPOFF32
  case 24: return clear(f, 0, 7);             // PC64
  case 25: return clear(f, 0, 7);             // GOTOFF64
  case 26: return clear(f, 0, 3);             // GOTPC32
  case 27: return clear(f, 0, 7);             // GOT64
  case 28: return clear(f, 0, 7);             // GOTPCREL64
  case 29: return clear(f, 0, 7);             // GOTPC64
  case 30: return clear(f, 0, 7);             // GOTPLT64
  case 31: return clear(f, 0, 7);             // PLTOFF64
  case 32: return clear(f, 0, 3);             // SIZE32
  case 33: return clear(f, 0, 7);             // SIZE64
  case 34: return clear(f, -3, 3);            // GOTPC32_TLSDESC: lea x@tlsdesc(%rip) to mov $imm or mov
  case 35: return clear(f, 0, 1);             // TLSDESC_CALL: call *(%rax), 2 bytes, to nop
  // GOTPCRELX: opcode and ModRM of mov to lea or mov $imm, of call/jmp
  // through the GOT to addr32 call or jmp and nop; without a REX prefix the
  // byte before them is the previous instruction's.
  case 41: return clear(f, -2, 3);
  case 42: return clear(f, -3, 3);            // REX_GOTPCRELX: the same, and the REX prefix's R and B bits
  default: return false;
  }
}

bool mask_elf_i386(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return clear(f, 0, 3);              // 32
  case 2: return clear(f, 0, 3);              // PC32
  case 3: return clear(f, 0, 3);              // GOT32
  case 4: return clear(f, 0, 3);              // PLT32: call rel32
  case 9: return clear(f, 0, 3);              // GOTOFF
  case 10: return clear(f, 0, 3);             // GOTPC
  case 11: return clear(f, 0, 3);             // 32PLT
  case 15: return i386_opcode_and_field(f);   // TLS_IE: movl x@indntpoff to movl $x
  case 16: return i386_opcode_and_field(f);   // TLS_GOTIE: movl x@gotntpoff(%reg) to movl $x
  case 17: return clear(f, 0, 3);             // TLS_LE
  case 18: return i386_tls_gd(f);             // TLS_GD: lea and call, rewritten to IE or LE
  case 19: return clear(f, -2, byte_at(f, 4) == 0xFF ? 9 : 8);  // TLS_LDM: lea and call, to LE
  case 20: return clear(f, 0, 1);             // 16
  case 21: return clear(f, 0, 1);             // PC16
  case 22: return clear(f, 0, 0);             // 8
  case 23: return clear(f, 0, 0);             // PC8
  case 32: return clear(f, 0, 3);             // TLS_LDO_32
  case 33: return i386_opcode_and_field(f);   // TLS_IE_32: movl x@gottpoff(%reg) to movl $x
  case 34: return clear(f, 0, 3);             // TLS_LE_32
  case 35: return clear(f, 0, 3);             // TLS_DTPMOD32
  case 36: return clear(f, 0, 3);             // TLS_DTPOFF32
  case 37: return clear(f, 0, 3);             // TLS_TPOFF32
  case 38: return clear(f, 0, 3);             // SIZE32
  case 39: return clear(f, -2, 3);            // TLS_GOTDESC: leal x@tlsdesc(%ebx) to movl $x or movl
  case 40: return clear(f, 0, 1);             // TLS_DESC_CALL: call *(%eax), 2 bytes, to nop
  case 43: return i386_opcode_and_field(f);   // GOT32X: mov to lea or mov $imm, call/jmp to direct
  default: return false;
  }
}

bool mask_elf_aarch64(const elf_field_t &f, uint32_t type) {
  switch (type) {
  // The traditional general-dynamic add is followed by bl __tls_get_addr and
  // a nop, all three rewritten when the sequence is relaxed to IE or LE.
  case 514: return clear(f, 0, 11);           // TLSGD_ADD_LO12_NC
  case 548: return word_bits(f, a64_imm16);        // TLSLE_MOVW_TPREL_G0_NC: MOVK imm16, never MOVZ
  case 549: return word_bits(f, a64_imm12);        // TLSLE_ADD_TPREL_HI12: ADD imm12
  case 551: return word_bits(f, a64_imm12);        // TLSLE_ADD_TPREL_LO12_NC: ADD imm12
  default: break;
  }
  // The other TLS types name instructions that relaxation to IE or LE
  // rewrites whole (adrp to movz, ldr to movk, add to movz, blr to nop).
  if (type >= 512 && type <= 573)
    return word_bits(f, whole);
  switch (type) {
  case 0: return true;                        // NONE
  case 256: return true;                      // NONE (withdrawn number)
  case 257: return clear(f, 0, 7);            // ABS64
  case 258: return clear(f, 0, 3);            // ABS32
  case 259: return clear(f, 0, 1);            // ABS16
  case 260: return clear(f, 0, 7);            // PREL64
  case 261: return clear(f, 0, 3);            // PREL32
  case 262: return clear(f, 0, 1);            // PREL16
  case 263: return word_bits(f, a64_imm16);        // MOVW_UABS_G0: MOVZ/MOVK imm16, bits 5-20
  case 264: return word_bits(f, a64_imm16);        // MOVW_UABS_G0_NC
  case 265: return word_bits(f, a64_imm16);        // MOVW_UABS_G1
  case 266: return word_bits(f, a64_imm16);        // MOVW_UABS_G1_NC
  case 267: return word_bits(f, a64_imm16);        // MOVW_UABS_G2
  case 268: return word_bits(f, a64_imm16);        // MOVW_UABS_G2_NC
  case 269: return word_bits(f, a64_imm16);        // MOVW_UABS_G3
  case 270: return word_bits(f, whole);            // MOVW_SABS_G0: imm16 and MOVN/MOVZ, bit 30
  case 271: return word_bits(f, whole);            // MOVW_SABS_G1
  case 272: return word_bits(f, whole);            // MOVW_SABS_G2
  case 273: return word_bits(f, a64_imm19);        // LD_PREL_LO19: LDR literal imm19, bits 5-23
  case 274: return word_bits(f, a64_adr);          // ADR_PREL_LO21: ADR immlo 29-30, immhi 5-23
  case 275: return word_bits(f, whole);            // ADR_PREL_PG_HI21: ADRP; ADRP+ADD relaxes to ADR+NOP
  case 276: return word_bits(f, whole);            // ADR_PREL_PG_HI21_NC
  case 277: return word_bits(f, whole);            // ADD_ABS_LO12_NC: ADD imm12; becomes NOP or ADR
  case 278: return word_bits(f, a64_imm12);        // LDST8_ABS_LO12_NC: imm12, bits 10-21
  case 279: return word_bits(f, a64_imm14);        // TSTBR14: TBZ/TBNZ imm14, bits 5-18
  case 280: return word_bits(f, a64_imm19);        // CONDBR19: B.cond/CBZ imm19, bits 5-23
  case 282: return word_bits(f, a64_imm26);        // JUMP26: B imm26, bits 0-25
  case 283: return word_bits(f, a64_imm26);        // CALL26: BL imm26, bits 0-25
  case 284: return word_bits(f, a64_imm12);        // LDST16_ABS_LO12_NC
  case 285: return word_bits(f, a64_imm12);        // LDST32_ABS_LO12_NC
  case 286: return word_bits(f, a64_imm12);        // LDST64_ABS_LO12_NC: LDR imm12
  case 287: return word_bits(f, whole);            // MOVW_PREL_G0: imm16 and MOVN/MOVZ
  case 288: return word_bits(f, a64_imm16);        // MOVW_PREL_G0_NC: MOVK imm16, never MOVN/MOVZ
  case 289: return word_bits(f, whole);            // MOVW_PREL_G1
  case 290: return word_bits(f, whole);            // MOVW_PREL_G1_NC
  case 291: return word_bits(f, whole);            // MOVW_PREL_G2
  case 292: return word_bits(f, whole);            // MOVW_PREL_G2_NC
  case 293: return word_bits(f, whole);            // MOVW_PREL_G3
  case 299: return word_bits(f, a64_imm12);        // LDST128_ABS_LO12_NC
  case 300: return word_bits(f, whole);            // MOVW_GOTOFF_G0: imm16 and MOVN/MOVZ
  case 301: return word_bits(f, whole);            // MOVW_GOTOFF_G0_NC
  case 302: return word_bits(f, whole);            // MOVW_GOTOFF_G1
  case 303: return word_bits(f, whole);            // MOVW_GOTOFF_G1_NC
  case 304: return word_bits(f, whole);            // MOVW_GOTOFF_G2
  case 305: return word_bits(f, whole);            // MOVW_GOTOFF_G2_NC
  case 306: return word_bits(f, whole);            // MOVW_GOTOFF_G3
  case 307: return clear(f, 0, 7);            // GOTREL64
  case 308: return clear(f, 0, 3);            // GOTREL32
  case 309: return word_bits(f, a64_imm19);        // GOT_LD_PREL19: LDR literal imm19
  case 310: return word_bits(f, a64_imm12);        // LD64_GOTOFF_LO15: LDR imm12
  case 311: return word_bits(f, whole);            // ADR_GOT_PAGE: ADRP, relaxed with its LDR
  case 312: return word_bits(f, whole);            // LD64_GOT_LO12_NC: LDR, relaxed to ADD or NOP
  case 313: return word_bits(f, a64_imm12);        // LD64_GOTPAGE_LO15: LDR imm12
  default: return false;
  }
}

// Thumb-2 instructions are two halfwords, the first at the field.
bool mask_elf_arm(const elf_field_t &f, uint32_t type) {
  // The group relocations of ALU, LDR, LDRS and LDC: the immediate and the
  // bits that choose add or subtract.
  if (type >= 57 && type <= 83)
    return word_bits(f, whole);
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return word_bits(f, whole);            // PC24: B/BL imm24; BL may become BLX
  case 2: return clear(f, 0, 3);              // ABS32
  case 3: return clear(f, 0, 3);              // REL32
  case 4: return word_bits(f, whole);            // LDR_PC_G0: LDR imm12 and the U bit
  case 5: return clear(f, 0, 1);              // ABS16
  case 6: return word_bits(f, arm_imm12);        // ABS12: LDR imm12, bits 0-11
  case 7: return half_bits(f, 0x07C0);           // THM_ABS5: Thumb LDR imm5, bits 6-10
  case 8: return clear(f, 0, 0);              // ABS8
  case 9: return clear(f, 0, 3);              // SBREL32
  case 10: return word_bits(f, whole);            // THM_CALL: BL; becomes BLX for ARM code
  case 11: return half_bits(f, 0x00FF);           // THM_PC8: Thumb LDR literal or ADR imm8
  case 13: return clear(f, 0, 3);             // TLS_DESC
  case 17: return clear(f, 0, 3);             // TLS_DTPMOD32
  case 18: return clear(f, 0, 3);             // TLS_DTPOFF32
  case 19: return clear(f, 0, 3);             // TLS_TPOFF32
  case 24: return clear(f, 0, 3);             // GOTOFF32
  case 25: return clear(f, 0, 3);             // BASE_PREL
  case 26: return clear(f, 0, 3);             // GOT_BREL
  case 27: return word_bits(f, whole);            // PLT32: BL; may become BLX
  case 28: return word_bits(f, whole);            // CALL: BL; becomes BLX for Thumb code
  case 29: return word_bits(f, arm_imm24);        // JUMP24: B imm24, to a veneer, never BLX
  case 30: return word_bits(f, whole);            // THM_JUMP24: B.W, to a veneer
  case 31: return clear(f, 0, 3);             // BASE_ABS
  case 38: return clear(f, 0, 3);             // TARGET1
  case 39: return clear(f, 0, 3);             // SBREL31
  case 40: return word_bits(f, whole);            // V4BX: BX Rm, rewritten as MOV PC, Rm
  case 41: return clear(f, 0, 3);             // TARGET2
  case 42: return clear(f, 0, 3);             // PREL31
  case 43: return word_bits(f, arm_movw);         // MOVW_ABS_NC: imm12 bits 0-11, imm4 16-19
  case 44: return word_bits(f, arm_movw);         // MOVT_ABS
  case 45: return word_bits(f, arm_movw);         // MOVW_PREL_NC
  case 46: return word_bits(f, arm_movw);         // MOVT_PREL
  case 47: return word_bits(f, whole);            // THM_MOVW_ABS_NC: imm4, i, imm3, imm8
  case 48: return word_bits(f, whole);            // THM_MOVT_ABS
  case 49: return word_bits(f, whole);            // THM_MOVW_PREL_NC
  case 50: return word_bits(f, whole);            // THM_MOVT_PREL
  case 51: return word_bits(f, whole);            // THM_JUMP19: B<c>.W S, imm6, J1, J2, imm11
  case 52: return half_bits(f, 0x02F8);           // THM_JUMP6: CBZ/CBNZ i, imm5
  case 53: return word_bits(f, whole);            // THM_ALU_PREL_11_0: ADR.W i, imm3, imm8
  case 54: return word_bits(f, whole);            // THM_PC12: LDR.W literal imm12 and U
  case 55: return clear(f, 0, 3);             // ABS32_NOI
  case 56: return clear(f, 0, 3);             // REL32_NOI
  case 84: return word_bits(f, arm_movw);         // MOVW_BREL_NC
  case 85: return word_bits(f, arm_movw);         // MOVT_BREL
  case 86: return word_bits(f, arm_movw);         // MOVW_BREL
  case 87: return word_bits(f, whole);            // THM_MOVW_BREL_NC
  case 88: return word_bits(f, whole);            // THM_MOVT_BREL
  case 89: return word_bits(f, whole);            // THM_MOVW_BREL
  case 90: return clear(f, 0, 3);             // TLS_GOTDESC
  case 91: return word_bits(f, whole);            // TLS_CALL: BL, relaxed to NOP or LDR
  case 92: return word_bits(f, whole);            // TLS_DESCSEQ: relaxed whole
  case 93: return word_bits(f, whole);            // THM_TLS_CALL: BL, relaxed
  case 94: return clear(f, 0, 3);             // PLT32_ABS
  case 95: return clear(f, 0, 3);             // GOT_ABS
  case 96: return clear(f, 0, 3);             // GOT_PREL
  case 97: return word_bits(f, arm_imm12);        // GOT_BREL12: LDR imm12
  case 98: return word_bits(f, arm_imm12);        // GOTOFF12: LDR imm12
  case 100: return true;                      // GNU_VTENTRY: marks, patches nothing
  case 101: return true;                      // GNU_VTINHERIT: marks, patches nothing
  case 102: return half_bits(f, 0x07FF);           // THM_JUMP11: B imm11
  case 103: return half_bits(f, 0x00FF);           // THM_JUMP8: B<c> imm8
  case 104: return clear(f, 0, 3);            // TLS_GD32
  case 105: return clear(f, 0, 3);            // TLS_LDM32
  case 106: return clear(f, 0, 3);            // TLS_LDO32
  case 107: return clear(f, 0, 3);            // TLS_IE32
  case 108: return clear(f, 0, 3);            // TLS_LE32
  case 109: return word_bits(f, arm_imm12);        // TLS_LDO12: imm12
  case 110: return word_bits(f, arm_imm12);        // TLS_LE12
  case 111: return word_bits(f, arm_imm12);        // TLS_IE12GP
  case 129: return half_bits(f, 0xFFFF);           // THM_TLS_DESCSEQ16: relaxed whole
  case 130: return word_bits(f, whole);            // THM_TLS_DESCSEQ32: relaxed whole
  case 131: return word_bits(f, whole);            // THM_GOT_BREL12: LDR.W imm12
  case 132: return half_bits(f, 0x00FF);           // THM_ALU_ABS_G0_NC: MOVS/ADDS imm8
  case 133: return half_bits(f, 0x00FF);           // THM_ALU_ABS_G1_NC
  case 134: return half_bits(f, 0x00FF);           // THM_ALU_ABS_G2_NC
  case 135: return half_bits(f, 0x00FF);           // THM_ALU_ABS_G3_NC
  default: return false;
  }
}

namespace {

// Entries are decoded and masked a block at a time.
constexpr uint32_t block_entries = 1024;

// A type the machine's routine lacks, masked as the user declared it (-r).
[[gnu::noinline]] bool mask_declared(const elf_field_t &f, uint32_t type) {
  const declared_reloc_t *d = type <= 0xFFFF ? declared_reloc(uint16_t(type)) : nullptr;
  if (d == nullptr)
    return false;
  if (d->length != 0)
    clear(f, d->offset, int32_t(d->offset) + d->length - 1);
  return true;
}

// A reference for a named symbol that the section does not define.
[[gnu::noinline]] void note_reference(uint32_t sym, uint32_t target, segdata_t *rec, uint32_t at) {
  const elfsym_t &s = elf_syms[sym];
  if (sym == 0 || (s.info & 15) == stt_section || defined_in(s, target))
    return;
  add_symbol_name(&rec->refs, sym, at, (s.info >> 4) == stb_local ? 1 : 0, elf_symbol_text);
}

template <bool is64, bool big, bool rela>
void decode_block(const uint8_t *raw, elfrel_t *out, uint32_t n) {
  constexpr uint32_t entry = is64 ? (rela ? 24 : 16) : (rela ? 12 : 8);
  for (uint32_t k = 0; k < n; k++)
    out[k] = decode_rel<is64, big>(raw + uint64_t(entry) * k);
}

typedef void (*decode_fn)(const uint8_t *raw, elfrel_t *out, uint32_t n);

template <bool is64, bool big>
decode_fn decoder_of(bool rela) {
  return rela ? decode_block<is64, big, true> : decode_block<is64, big, false>;
}

decode_fn choose_decoder(bool is64, bool big, bool rela) {
  if (is64)
    return big ? decoder_of<true, true>(rela) : decoder_of<true, false>(rela);
  return big ? decoder_of<false, true>(rela) : decoder_of<false, false>(rela);
}

template <elf_mask_fn fn>
[[gnu::flatten]] void mask_block(const elfrel_t *rels, uint32_t n, uint32_t relscn,
                                 uint32_t target, segdata_t *rec, uint32_t *noted) {
  bool big_code = cur_elf.big && !(elf_mach->facts & em_le_code);
  elf_field_t f{rec->mask, rec->bytes, rec->size, 0, big_code};
  const uint32_t nsyms = elf_nsyms;
  const uint32_t pass = target;
  for (uint32_t k = 0; k < n; k++) {
    const elfrel_t &r = rels[k];
    if (r.offset >= f.size)
      fatal("bad reloc offset");
    if (r.sym >= nsyms)
      fatal("bad symbol index %lu in relocation section %lu", (unsigned long)r.sym,
            (unsigned long)relscn);
    f.pos = uint32_t(r.offset);
    if (noted[r.sym] != pass) {
      noted[r.sym] = pass;
      note_reference(r.sym, target, rec, f.pos);
    }
    if (!fn(f, r.type) && !mask_declared(f, r.type))
      fatal("unknown reloc type %d. (sec %d,addr %lx)\n", int(r.type), int(target),
            (unsigned long)f.pos);
  }
}

typedef void (*block_fn)(const elfrel_t *rels, uint32_t n, uint32_t relscn, uint32_t target,
                         segdata_t *rec, uint32_t *noted);

struct elf_masks_t {
  uint16_t em;
  block_fn block;
};

template <elf_mask_fn fn>
constexpr elf_masks_t masks_of(uint16_t em) {
  return {em, mask_block<fn>};
}

// The routine of every machine that the machine table marks as read.
constexpr elf_masks_t elf_masks[] = {
    masks_of<mask_elf_x86_64>(62),
    masks_of<mask_elf_i386>(3),
    masks_of<mask_elf_aarch64>(183),
    masks_of<mask_elf_arm>(40),
};

block_fn choose_block(uint16_t em) {
  for (const elf_masks_t &m : elf_masks)
    if (m.em == em)
      return m.block;
  fatal("internal error: no mask routine for ELF machine %d", int(em));
}

// Which pass last noted each symbol, by the relocated section's index; in
// the module's storage, cleared once per module.
uint32_t *noted_by;
uint32_t noted_for;

uint32_t *noted_table() {
  if (noted_by == nullptr || noted_for != elf_nsyms) {
    noted_by = static_cast<uint32_t *>(module_alloc(size_t(elf_nsyms) * sizeof(uint32_t) + 1));
    if (noted_by == nullptr)
      nomem("name_t");
    memset(noted_by, 0, size_t(elf_nsyms) * sizeof(uint32_t));
    noted_for = elf_nsyms;
  }
  return noted_by;
}

}  // namespace

void forget_noted_symbols() {
  noted_by = nullptr;
  noted_for = 0;
}

void apply_elf_relocs(uint32_t relscn, const elfscn_t &rs, uint32_t target, segdata_t *rec) {
  bool rela = rs.type == sht_rela;
  uint32_t entry = elf_rel_size(cur_elf.is64, rela);
  if (rs.entsize != entry)
    fatal("bad entry size %lu of relocation section %lu", (unsigned long)rs.entsize,
          (unsigned long)relscn);
  uint64_t count = rs.size / entry;
  if (count == 0)
    return;
  uint64_t bytes = count * entry;
  seek_available(cur_input, uint64_t(mod_start) + rs.offset, bytes);
  if (rs.offset > UINT32_MAX)
    fatal("bad offset of relocation section %lu", (unsigned long)relscn);
  claim_bytes(bytes);
  decode_fn decode = choose_decoder(cur_elf.is64, cur_elf.big, rela);
  block_fn block = choose_block(cur_elf.machine);
  uint32_t *noted = noted_table();
  uint32_t room = count < block_entries ? uint32_t(count) : block_entries;
  elfrel_t *rels = static_cast<elfrel_t *>(module_alloc(size_t(room) * sizeof(elfrel_t)));
  uint8_t *raw_copy = nullptr;
  if (rels == nullptr)
    nomem("nrelocs=%lu", (unsigned long)count);
  for (uint64_t done = 0; done < count; done += room) {
    uint32_t n = count - done < room ? uint32_t(count - done) : room;
    auto raw = static_cast<const uint8_t *>(qlview(cur_input, n * entry));
    if (raw == nullptr) {
      if (raw_copy == nullptr && (raw_copy = static_cast<uint8_t *>(module_alloc(size_t(room) * entry))) == nullptr)
        nomem("nrelocs=%lu", (unsigned long)count);
      read_exact(cur_input, raw_copy, n * entry);
      raw = raw_copy;
    }
    decode(raw, rels, n);
    block(rels, n, relscn, target, rec, noted);
  }
}
