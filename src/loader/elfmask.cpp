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
  // Most types give constant bounds: a length the compiler knows becomes
  // stores, not a call.
  if (from >= 0 && from < to && to <= int64_t(f.size)) {
    memset(f.mask + from, 0, size_t(last - first + 1));
    return true;
  }
  if (from < 0)
    from = 0;
  if (to > int64_t(f.size))
    to = f.size;
  if (from < to)
    memset(f.mask + from, 0, size_t(to - from));
  return true;
}

// Clears the bytes of the width-byte instruction at the field that hold any
// of bits, the instruction stored in the machine's instruction byte order.
// Turned into that order, byte k of bits is the field's byte k; a field
// wholly inside the section, as nearly all are, takes no test per byte.
template <uint32_t width>
bool instruction_bits(const elf_field_t &f, uint32_t bits) {
  if (f.big_code)
    bits = width == 4 ? __builtin_bswap32(bits) : __builtin_bswap16(uint16_t(bits));
  uint8_t *mask = f.mask + f.pos;
  auto clear_bytes = [&](uint32_t count) {
    for (uint32_t k = 0; k < count; k++)
      if ((bits >> (8 * k)) & 0xFF)
        mask[k] = 0;
  };
  uint64_t room = f.pos < f.size ? f.size - f.pos : 0;
  // A count known here unrolls the loop.
  if (room >= width)
    clear_bytes(width);
  else
    clear_bytes(uint32_t(room));
  return true;
}

bool word_bits(const elf_field_t &f, uint32_t bits) { return instruction_bits<4>(f, bits); }

// The same for a 16-bit instruction.
bool half_bits(const elf_field_t &f, uint32_t bits) { return instruction_bits<2>(f, bits); }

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

// The bits of the instruction word that holds the field: the field of a
// 16-bit PowerPC type is a halfword of the word, not its start.
bool insn_bits(const elf_field_t &f, uint32_t bits) {
  elf_field_t w = f;
  w.pos = f.pos & ~uint32_t(3);
  return word_bits(w, bits);
}

// The instruction word after the one at the field, which starts there:
// RISC-V code is aligned to halfwords only.
bool next_word_bits(const elf_field_t &f, uint32_t bits) {
  elf_field_t w = f;
  w.pos = f.pos + 4;
  return word_bits(w, bits);
}

// The instruction word at distance d from the field, -1 outside the section.
int64_t word_at(const elf_field_t &f, int32_t d) {
  int64_t at = int64_t(f.pos) + d;
  if (at < 0 || at + 4 > int64_t(f.size))
    return -1;
  return get32(f.bytes + at, f.big_code);
}

// MIPS, PowerPC, RISC-V instruction fields, by their bits.
constexpr uint32_t mips_imm16 = 0x0000FFFF;  // I-type immediate, bits 0-15
constexpr uint32_t mips_imm26 = 0x03FFFFFF;  // J, JAL: instr_index, bits 0-25
constexpr uint32_t ppc_li = 0x03FFFFFC;      // B, BL: LI, bits 2-25
constexpr uint32_t ppc_bd = 0x0000FFFC;      // BC: BD, bits 2-15
constexpr uint32_t ppc_bd_y = 0x0020FFFC;    // BC with its prediction: BD and BO's y bit 21
constexpr uint32_t ppc_d = 0x0000FFFF;       // D-form: D, bits 0-15 (DS-form: DS and XO)
constexpr uint32_t ppc_ra_d = 0x001FFFFF;    // D-form: RA, bits 16-20, and D
constexpr uint32_t ppc_si_hi = 0x0003FFFF;   // prefix word: d0 (the high 18 bits), bits 0-17
constexpr uint32_t rv_u = 0xFFFFF000;        // U-type: imm[31:12], bits 12-31
constexpr uint32_t rv_i = 0xFFF00000;        // I-type: imm[11:0], bits 20-31
constexpr uint32_t rv_s = 0xFE000F80;        // S- and B-type: bits 7-11 and 25-31
constexpr uint32_t rv_j = 0xFFFFF000;        // J-type: bits 12-31
constexpr uint32_t rv_cb = 0x1C7C;           // CB: C.BEQZ, C.BNEZ offset, bits 2-6 and 10-12
constexpr uint32_t rv_cj = 0x1FFC;           // CJ: C.J, C.JAL offset, bits 2-12
constexpr uint32_t rv_ci = 0x107C;           // CI: C.LUI imm, bits 2-6 and 12
constexpr uint32_t ppc_nop = 0x60000000;     // ori 0,0,0

// One MIPS type.
bool mips_type(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return word_bits(f, mips_imm16);    // 16: the low half of a word
  case 2: return clear(f, 0, 3);              // 32
  case 3: return clear(f, 0, 3);              // REL32
  case 4: return word_bits(f, mips_imm26);    // 26: J, JAL instr_index
  case 5: return word_bits(f, mips_imm16);    // HI16: LUI immediate
  case 6: return word_bits(f, mips_imm16);    // LO16: ADDIU, load, store offset
  case 7: return word_bits(f, mips_imm16);    // GPREL16
  case 8: return word_bits(f, mips_imm16);    // LITERAL
  case 9: return word_bits(f, mips_imm16);    // GOT16
  case 10: return word_bits(f, mips_imm16);   // PC16: branch offset
  case 11: return word_bits(f, mips_imm16);   // CALL16
  case 12: return clear(f, 0, 3);             // GPREL32
  case 16: return word_bits(f, 0x000007C0);   // SHIFT5: sa, bits 6-10
  case 17: return word_bits(f, 0x000007C4);   // SHIFT6: sa and its bit 5 in bit 2
  case 18: return clear(f, 0, 7);             // 64
  case 19: return word_bits(f, mips_imm16);   // GOT_DISP
  case 20: return word_bits(f, mips_imm16);   // GOT_PAGE
  case 21: return word_bits(f, mips_imm16);   // GOT_OFST
  case 22: return word_bits(f, mips_imm16);   // GOT_HI16
  case 23: return word_bits(f, mips_imm16);   // GOT_LO16
  case 24: return clear(f, 0, 7);             // SUB: 64-bit data
  case 28: return word_bits(f, mips_imm16);   // HIGHER
  case 29: return word_bits(f, mips_imm16);   // HIGHEST
  case 30: return word_bits(f, mips_imm16);   // CALL_HI16
  case 31: return word_bits(f, mips_imm16);   // CALL_LO16
  case 32: return clear(f, 0, 3);             // SCN_DISP
  case 37: return word_bits(f, whole);        // JALR: JALR, rewritten as BAL
  case 38: return clear(f, 0, 3);             // TLS_DTPMOD32
  case 39: return clear(f, 0, 3);             // TLS_DTPREL32
  case 40: return clear(f, 0, 7);             // TLS_DTPMOD64
  case 41: return clear(f, 0, 7);             // TLS_DTPREL64
  case 42: return word_bits(f, mips_imm16);   // TLS_GD
  case 43: return word_bits(f, mips_imm16);   // TLS_LDM
  case 44: return word_bits(f, mips_imm16);   // TLS_DTPREL_HI16
  case 45: return word_bits(f, mips_imm16);   // TLS_DTPREL_LO16
  case 46: return word_bits(f, mips_imm16);   // TLS_GOTTPREL
  case 47: return clear(f, 0, 3);             // TLS_TPREL32
  case 48: return clear(f, 0, 7);             // TLS_TPREL64
  case 49: return word_bits(f, mips_imm16);   // TLS_TPREL_HI16
  case 50: return word_bits(f, mips_imm16);   // TLS_TPREL_LO16
  case 60: return word_bits(f, 0x001FFFFF);   // PC21_S2: R6 BEQZC, BNEZC offset, bits 0-20
  case 61: return word_bits(f, mips_imm26);   // PC26_S2: R6 BC, BALC offset, bits 0-25
  case 62: return word_bits(f, 0x0003FFFF);   // PC18_S3: R6 LDPC offset, bits 0-17
  case 63: return word_bits(f, 0x0007FFFF);   // PC19_S2: R6 LWPC, ADDIUPC offset, bits 0-18
  case 64: return word_bits(f, mips_imm16);   // PCHI16: R6 AUIPC immediate
  case 65: return word_bits(f, mips_imm16);   // PCLO16
  case 248: return clear(f, 0, 3);            // PC32
  case 249: return clear(f, 0, 3);            // EH
  case 250: return word_bits(f, mips_imm16);  // GNU_REL16_S2: branch offset
  case 253: return true;                      // GNU_VTINHERIT: marks, patches nothing
  case 254: return true;                      // GNU_VTENTRY: marks, patches nothing
  default: return false;
  }
}

// A PowerPC64 call that a linker may route through a stub, to a symbol that
// is undefined or global: bl and the nop after it, into which linkers write
// the TOC restore (ld r2,24(r1) or ld r2,40(r1)).
bool ppc64_call(const elf_field_t &f) {
  elf_field_t w = f;
  w.pos = f.pos & ~uint32_t(3);
  word_bits(w, ppc_li);
  int64_t insn = word_at(w, 0);
  if (f.external && insn >= 0 && (insn & 1) && word_at(w, 4) == ppc_nop)
    next_word_bits(w, whole);
  return true;
}

// A prefixed PowerPC instruction (Power ISA 3.1): the prefix word, then the
// suffix; the 34-bit field is the prefix's bits 0-17 and the suffix's 0-15.
bool ppc_prefixed(const elf_field_t &f, uint32_t prefix_bits, uint32_t suffix_bits) {
  word_bits(f, prefix_bits);
  return next_word_bits(f, suffix_bits);
}

// The auipc and jalr pair of a RISC-V call.
bool rv_call(const elf_field_t &f) {
  word_bits(f, rv_u);
  return next_word_bits(f, rv_i);
}

// The distance of a ULEB128's last byte from its first, within the section.
int32_t uleb128_last(const elf_field_t &f) {
  int32_t d = 0;
  while (byte_at(f, d) >= 0x80)
    d++;
  return d;
}

}  // namespace

// An n64 entry names the union of its types' fields. A SUB followed by
// another type only gives that type its addend and writes no field.
bool mask_elf_mips(const elf_field_t &f, uint32_t type) {
  for (uint32_t rest = type;;) {
    uint32_t one = rest & 0xFF;
    rest >>= 8;
    if (!(one == 24 && rest != 0) && !mips_type(f, one))
      return false;
    if (rest == 0)
      return true;
  }
}

namespace {

// The types that the 32- and 64-bit PowerPC ABIs number and mask alike: the
// address and branch fields, the 16-bit TLS fields and the vtable marks;
// false for every other type.
bool ppc_shared(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return clear(f, 0, 3);              // ADDR32
  case 2: return insn_bits(f, ppc_li);        // ADDR24: LI
  case 3: return clear(f, 0, 1);              // ADDR16: D
  case 4: return clear(f, 0, 1);              // ADDR16_LO: @l
  case 5: return clear(f, 0, 1);              // ADDR16_HI: @h
  case 6: return clear(f, 0, 1);              // ADDR16_HA: @ha
  case 7: return insn_bits(f, ppc_bd);        // ADDR14: BD
  case 8: return insn_bits(f, ppc_bd_y);      // ADDR14_BRTAKEN: BD and the y bit
  case 9: return insn_bits(f, ppc_bd_y);      // ADDR14_BRNTAKEN
  case 11: return insn_bits(f, ppc_bd);       // REL14: BC BD
  case 12: return insn_bits(f, ppc_bd_y);     // REL14_BRTAKEN
  case 13: return insn_bits(f, ppc_bd_y);     // REL14_BRNTAKEN
  case 69: return clear(f, 0, 1);             // TPREL16
  case 70: return insn_bits(f, ppc_ra_d);     // TPREL16_LO: D, and RA when its addis goes
  case 71: return clear(f, 0, 1);             // TPREL16_HI
  case 72: return insn_bits(f, whole);        // TPREL16_HA: addis, to nop
  case 74: return clear(f, 0, 1);             // DTPREL16
  case 75: return clear(f, 0, 1);             // DTPREL16_LO
  case 76: return clear(f, 0, 1);             // DTPREL16_HI
  case 77: return clear(f, 0, 1);             // DTPREL16_HA
  case 79: return insn_bits(f, whole);        // GOT_TLSGD16
  case 80: return insn_bits(f, whole);        // GOT_TLSGD16_LO
  case 81: return insn_bits(f, whole);        // GOT_TLSGD16_HI
  case 82: return insn_bits(f, whole);        // GOT_TLSGD16_HA
  case 83: return insn_bits(f, whole);        // GOT_TLSLD16
  case 84: return insn_bits(f, whole);        // GOT_TLSLD16_LO
  case 85: return insn_bits(f, whole);        // GOT_TLSLD16_HI
  case 86: return insn_bits(f, whole);        // GOT_TLSLD16_HA
  case 253: return true;                      // GNU_VTINHERIT: marks, patches nothing
  case 254: return true;                      // GNU_VTENTRY: marks, patches nothing
  default: return false;
  }
}

}  // namespace

// The 16-bit types' field is the halfword at r_offset, the low half of the
// instruction word.
bool mask_elf_ppc(const elf_field_t &f, uint32_t type) {
  if (ppc_shared(f, type))
    return true;
  switch (type) {
  case 10: return insn_bits(f, ppc_li);       // REL24: B, BL LI
  case 14: return clear(f, 0, 1);             // GOT16
  case 15: return clear(f, 0, 1);             // GOT16_LO
  case 16: return clear(f, 0, 1);             // GOT16_HI
  case 17: return clear(f, 0, 1);             // GOT16_HA
  case 18: return insn_bits(f, ppc_li);       // PLTREL24: BL to the PLT
  case 23: return insn_bits(f, ppc_li);       // LOCAL24PC: BL
  case 24: return clear(f, 0, 3);             // UADDR32
  case 25: return clear(f, 0, 1);             // UADDR16
  case 26: return clear(f, 0, 3);             // REL32
  case 27: return clear(f, 0, 3);             // PLT32
  case 28: return clear(f, 0, 3);             // PLTREL32
  case 29: return clear(f, 0, 1);             // PLT16_LO
  case 30: return clear(f, 0, 1);             // PLT16_HI
  case 31: return clear(f, 0, 1);             // PLT16_HA
  case 32: return clear(f, 0, 1);             // SDAREL16
  case 33: return clear(f, 0, 1);             // SECTOFF
  case 34: return clear(f, 0, 1);             // SECTOFF_LO
  case 35: return clear(f, 0, 1);             // SECTOFF_HI
  case 36: return clear(f, 0, 1);             // SECTOFF_HA
  case 37: return clear(f, 0, 3);             // ADDR30
  // The TLS sequences: relaxation to IE or LE rewrites their instructions
  // whole (the GOT loads to addis or nop, the marked add to addi, the call
  // to nop or add).
  case 67: return insn_bits(f, whole);        // TLS: the marked add
  case 68: return clear(f, 0, 3);             // DTPMOD32
  case 73: return clear(f, 0, 3);             // TPREL32
  case 78: return clear(f, 0, 3);             // DTPREL32
  case 87: return insn_bits(f, whole);        // GOT_TPREL16: lwz to addis
  case 88: return insn_bits(f, whole);        // GOT_TPREL16_LO
  case 89: return insn_bits(f, whole);        // GOT_TPREL16_HI
  case 90: return insn_bits(f, whole);        // GOT_TPREL16_HA
  case 91: return clear(f, 0, 1);             // GOT_DTPREL16
  case 92: return clear(f, 0, 1);             // GOT_DTPREL16_LO
  case 93: return clear(f, 0, 1);             // GOT_DTPREL16_HI
  case 94: return clear(f, 0, 1);             // GOT_DTPREL16_HA
  case 95: return insn_bits(f, whole);        // TLSGD: the call to __tls_get_addr
  case 96: return insn_bits(f, whole);        // TLSLD
  case 249: return clear(f, 0, 1);            // REL16
  case 250: return clear(f, 0, 1);            // REL16_LO
  case 251: return clear(f, 0, 1);            // REL16_HI
  case 252: return clear(f, 0, 1);            // REL16_HA
  default: return false;
  }
}

// As for 32-bit PowerPC, the 16-bit fields are the halfword at r_offset.
// Linkers drop a TOC or GOT addis whose high half is 0 (to a nop), then
// address from r2 in the instruction that adds the low half, and turn a
// load from the TOC or GOT into an addi.
bool mask_elf_ppc64(const elf_field_t &f, uint32_t type) {
  if (ppc_shared(f, type))
    return true;
  switch (type) {
  case 10: return ppc64_call(f);              // REL24: B, BL LI; the nop after a call
  case 14: return insn_bits(f, ppc_ra_d);     // GOT16: D, and RA when its addis goes
  case 15: return insn_bits(f, ppc_ra_d);     // GOT16_LO
  case 16: return clear(f, 0, 1);             // GOT16_HI
  case 17: return insn_bits(f, whole);        // GOT16_HA: addis, to nop
  case 26: return clear(f, 0, 3);             // REL32
  case 31: return insn_bits(f, whole);        // PLT16_HA: addis of an inline PLT call
  case 37: return clear(f, 0, 3);             // ADDR30
  case 38: return clear(f, 0, 7);             // ADDR64
  case 39: return clear(f, 0, 1);             // ADDR16_HIGHER
  case 40: return clear(f, 0, 1);             // ADDR16_HIGHERA
  case 41: return clear(f, 0, 1);             // ADDR16_HIGHEST
  case 42: return clear(f, 0, 1);             // ADDR16_HIGHESTA
  case 43: return clear(f, 0, 7);             // UADDR64
  case 44: return clear(f, 0, 7);             // REL64
  case 45: return clear(f, 0, 7);             // PLT64
  case 46: return clear(f, 0, 7);             // PLTREL64
  case 47: return insn_bits(f, ppc_ra_d);     // TOC16: D, and RA
  case 48: return insn_bits(f, ppc_ra_d);     // TOC16_LO: addi D, and RA when its addis goes
  case 49: return clear(f, 0, 1);             // TOC16_HI
  case 50: return insn_bits(f, whole);        // TOC16_HA: addis, to nop
  case 51: return clear(f, 0, 7);             // TOC: the TOC base
  case 56: return clear(f, 0, 1);             // ADDR16_DS: DS and XO
  case 57: return clear(f, 0, 1);             // ADDR16_LO_DS
  case 58: return insn_bits(f, whole);        // GOT16_DS: ld, to addi
  case 59: return insn_bits(f, whole);        // GOT16_LO_DS
  case 60: return insn_bits(f, whole);        // PLT16_LO_DS: ld of an inline PLT call
  case 63: return insn_bits(f, whole);        // TOC16_DS: ld, to addi
  case 64: return insn_bits(f, whole);        // TOC16_LO_DS
  // The TLS sequences: relaxation to IE or LE rewrites their instructions
  // whole (the GOT loads to addis or nop, the marked add to addi, the call
  // to nop or add).
  case 67: return insn_bits(f, whole);        // TLS: the marked add or load
  case 68: return clear(f, 0, 7);             // DTPMOD64
  case 73: return clear(f, 0, 7);             // TPREL64
  case 78: return clear(f, 0, 7);             // DTPREL64
  case 87: return insn_bits(f, whole);        // GOT_TPREL16_DS: ld, to addis
  case 88: return insn_bits(f, whole);        // GOT_TPREL16_LO_DS
  case 89: return insn_bits(f, whole);        // GOT_TPREL16_HI
  case 90: return insn_bits(f, whole);        // GOT_TPREL16_HA: addis, to nop
  case 91: return clear(f, 0, 1);             // GOT_DTPREL16_DS
  case 92: return clear(f, 0, 1);             // GOT_DTPREL16_LO_DS
  case 93: return clear(f, 0, 1);             // GOT_DTPREL16_HI
  case 94: return clear(f, 0, 1);             // GOT_DTPREL16_HA
  case 95: return clear(f, 0, 1);             // TPREL16_DS
  case 96: return clear(f, 0, 1);             // TPREL16_LO_DS
  case 97: return clear(f, 0, 1);             // TPREL16_HIGHER
  case 98: return clear(f, 0, 1);             // TPREL16_HIGHERA
  case 99: return clear(f, 0, 1);             // TPREL16_HIGHEST
  case 100: return clear(f, 0, 1);            // TPREL16_HIGHESTA
  case 101: return clear(f, 0, 1);            // DTPREL16_DS
  case 102: return clear(f, 0, 1);            // DTPREL16_LO_DS
  case 103: return clear(f, 0, 1);            // DTPREL16_HIGHER
  case 104: return clear(f, 0, 1);            // DTPREL16_HIGHERA
  case 105: return clear(f, 0, 1);            // DTPREL16_HIGHEST
  case 106: return clear(f, 0, 1);            // DTPREL16_HIGHESTA
  case 107: return insn_bits(f, whole);       // TLSGD: the call to __tls_get_addr
  case 108: return insn_bits(f, whole);       // TLSLD
  case 109: return insn_bits(f, whole);       // TOCSAVE: the nop that may store r2
  case 110: return clear(f, 0, 1);            // ADDR16_HIGH
  case 111: return clear(f, 0, 1);            // ADDR16_HIGHA
  case 112: return clear(f, 0, 1);            // TPREL16_HIGH
  case 113: return clear(f, 0, 1);            // TPREL16_HIGHA
  case 114: return clear(f, 0, 1);            // DTPREL16_HIGH
  case 115: return clear(f, 0, 1);            // DTPREL16_HIGHA
  case 116: return insn_bits(f, ppc_li);      // REL24_NOTOC: BL LI, no TOC restore
  case 119: return insn_bits(f, whole);       // PLTSEQ: an inline PLT call's mtctr, to nop
  case 120: return insn_bits(f, whole);       // PLTCALL: its bctrl, to bl
  case 124: return insn_bits(f, ppc_li);      // REL24_P9NOTOC: BL LI
  case 128: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // D34: prefixed d0 and d1
  case 129: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // D34_LO
  case 130: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // D34_HI30
  case 131: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // D34_HA30
  case 132: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // PCREL34: paddi, prefixed load or store
  case 133: return ppc_prefixed(f, whole, whole);      // GOT_PCREL34: pld, relaxed to paddi
  case 134: return ppc_prefixed(f, whole, whole);      // PLT_PCREL34: pld of an inline PLT call
  case 135: return ppc_prefixed(f, whole, whole);      // PLT_PCREL34_NOTOC
  case 146: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // TPREL34
  case 147: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // DTPREL34
  case 148: return ppc_prefixed(f, whole, whole);      // GOT_TLSGD_PCREL34: relaxed
  case 149: return ppc_prefixed(f, whole, whole);      // GOT_TLSLD_PCREL34: relaxed
  case 150: return ppc_prefixed(f, whole, whole);      // GOT_TPREL_PCREL34: pld, relaxed
  case 151: return ppc_prefixed(f, ppc_si_hi, ppc_d);  // GOT_DTPREL_PCREL34
  case 249: return clear(f, 0, 1);            // REL16
  case 250: return clear(f, 0, 1);            // REL16_LO
  case 251: return clear(f, 0, 1);            // REL16_HI
  case 252: return insn_bits(f, ppc_ra_d);    // REL16_HA: the TOC pointer's addis from r12, to lis
  default: return false;
  }
}

// Instructions are 2, 4 or 6 bytes; a field's r_offset is its first byte.
bool mask_elf_s390x(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return clear(f, 0, 0);              // 8
  case 2: return clear(f, 0, 1);              // 12: D2, the low 12 bits of B2 D2
  case 3: return clear(f, 0, 1);              // 16
  case 4: return clear(f, 0, 3);              // 32
  case 5: return clear(f, 0, 3);              // PC32
  case 6: return clear(f, 0, 1);              // GOT12
  case 7: return clear(f, 0, 3);              // GOT32
  case 8: return clear(f, 0, 3);              // PLT32
  case 13: return clear(f, 0, 3);             // GOTOFF32
  case 14: return clear(f, 0, 3);             // GOTPC
  case 15: return clear(f, 0, 1);             // GOT16
  case 16: return clear(f, 0, 1);             // PC16
  case 17: return clear(f, 0, 1);             // PC16DBL: BRC, BRAS RI2
  case 18: return clear(f, 0, 1);             // PLT16DBL
  case 19: return clear(f, 0, 3);             // PC32DBL: LARL, BRCL RI2
  case 20: return clear(f, 0, 3);             // PLT32DBL: BRASL, BRCL RI2
  case 21: return clear(f, 0, 3);             // GOTPCDBL: LARL RI2
  case 22: return clear(f, 0, 7);             // 64
  case 23: return clear(f, 0, 7);             // PC64
  case 24: return clear(f, 0, 7);             // GOT64
  case 25: return clear(f, 0, 7);             // PLT64
  // GOTENT: LGRL RI2; ld.lld turns lgrl (c4 r8) into larl (c0 r0).
  case 26: return clear(f, byte_at(f, -2) == 0xC4 && (byte_at(f, -1) & 0x0F) == 0x08 ? -2 : 0, 3);
  case 27: return clear(f, 0, 1);             // GOTOFF16
  case 28: return clear(f, 0, 7);             // GOTOFF64
  case 29: return clear(f, 0, 1);             // GOTPLT12
  case 30: return clear(f, 0, 1);             // GOTPLT16
  case 31: return clear(f, 0, 3);             // GOTPLT32
  case 32: return clear(f, 0, 7);             // GOTPLT64
  case 33: return clear(f, 0, 3);             // GOTPLTENT: RI2
  case 34: return clear(f, 0, 1);             // PLTOFF16
  case 35: return clear(f, 0, 3);             // PLTOFF32
  case 36: return clear(f, 0, 7);             // PLTOFF64
  // The TLS markers name the 6-byte instruction that relaxation to IE or LE
  // rewrites: the load from the GOT, the call to __tls_get_offset.
  case 37: return clear(f, 0, 5);             // TLS_LOAD: lg
  case 38: return clear(f, 0, 5);             // TLS_GDCALL: brasl
  case 39: return clear(f, 0, 5);             // TLS_LDCALL: brasl
  case 40: return clear(f, 0, 3);             // TLS_GD32
  case 41: return clear(f, 0, 7);             // TLS_GD64
  case 42: return clear(f, 0, 1);             // TLS_GOTIE12
  case 43: return clear(f, 0, 3);             // TLS_GOTIE32
  case 44: return clear(f, 0, 7);             // TLS_GOTIE64
  case 45: return clear(f, 0, 3);             // TLS_LDM32
  case 46: return clear(f, 0, 7);             // TLS_LDM64
  case 47: return clear(f, 0, 3);             // TLS_IE32
  case 48: return clear(f, 0, 7);             // TLS_IE64
  case 49: return clear(f, 0, 3);             // TLS_IEENT: RI2
  case 50: return clear(f, 0, 3);             // TLS_LE32
  case 51: return clear(f, 0, 7);             // TLS_LE64
  case 52: return clear(f, 0, 3);             // TLS_LDO32
  case 53: return clear(f, 0, 7);             // TLS_LDO64
  case 54: return clear(f, 0, 7);             // TLS_DTPMOD
  case 55: return clear(f, 0, 7);             // TLS_DTPOFF
  case 56: return clear(f, 0, 7);             // TLS_TPOFF
  case 57: return clear(f, 0, 2);             // 20: DL2 and DH2 of B2 DL2 DH2
  case 58: return clear(f, 0, 2);             // GOT20
  case 59: return clear(f, 0, 2);             // GOTPLT20
  case 60: return clear(f, 0, 2);             // TLS_GOTIE20
  case 62: return clear(f, 0, 1);             // PC12DBL: BPRP RI2, 12 bits
  case 63: return clear(f, 0, 1);             // PLT12DBL
  case 64: return clear(f, 0, 2);             // PC24DBL: BPRP RI3, 24 bits
  case 65: return clear(f, 0, 2);             // PLT24DBL
  default: return false;
  }
}

// Linkers that relax shrink sequences and drop ALIGN padding: a linked
// program matches only up to the first relaxed site, so only the fields
// are masked.
bool mask_elf_riscv(const elf_field_t &f, uint32_t type) {
  switch (type) {
  case 0: return true;                        // NONE
  case 1: return clear(f, 0, 3);              // 32
  case 2: return clear(f, 0, 7);              // 64
  case 6: return clear(f, 0, 3);              // TLS_DTPMOD32
  case 7: return clear(f, 0, 7);              // TLS_DTPMOD64
  case 8: return clear(f, 0, 3);              // TLS_DTPREL32
  case 9: return clear(f, 0, 7);              // TLS_DTPREL64
  case 10: return clear(f, 0, 3);             // TLS_TPREL32
  case 11: return clear(f, 0, 7);             // TLS_TPREL64
  case 16: return word_bits(f, rv_s);         // BRANCH: B-type offset
  case 17: return word_bits(f, rv_j);         // JAL: J-type offset
  case 18: return rv_call(f);                 // CALL: auipc U-type and jalr I-type
  case 19: return rv_call(f);                 // CALL_PLT
  case 20: return word_bits(f, rv_u);         // GOT_HI20: auipc
  case 21: return word_bits(f, rv_u);         // TLS_GOT_HI20
  case 22: return word_bits(f, rv_u);         // TLS_GD_HI20
  case 23: return word_bits(f, rv_u);         // PCREL_HI20: auipc
  case 24: return word_bits(f, rv_i);         // PCREL_LO12_I: addi, load
  case 25: return word_bits(f, rv_s);         // PCREL_LO12_S: store
  case 26: return word_bits(f, rv_u);         // HI20: lui
  case 27: return word_bits(f, rv_i);         // LO12_I
  case 28: return word_bits(f, rv_s);         // LO12_S
  case 29: return word_bits(f, rv_u);         // TPREL_HI20: lui
  case 30: return word_bits(f, rv_i);         // TPREL_LO12_I
  case 31: return word_bits(f, rv_s);         // TPREL_LO12_S
  case 32: return true;                       // TPREL_ADD: marks the add to tp
  case 33: return clear(f, 0, 0);             // ADD8
  case 34: return clear(f, 0, 1);             // ADD16
  case 35: return clear(f, 0, 3);             // ADD32
  case 36: return clear(f, 0, 7);             // ADD64
  case 37: return clear(f, 0, 0);             // SUB8
  case 38: return clear(f, 0, 1);             // SUB16
  case 39: return clear(f, 0, 3);             // SUB32
  case 40: return clear(f, 0, 7);             // SUB64
  case 43: return true;                       // ALIGN: padding a relaxing linker drops
  case 44: return half_bits(f, rv_cb);        // RVC_BRANCH: CB offset
  case 45: return half_bits(f, rv_cj);        // RVC_JUMP: CJ offset
  case 46: return half_bits(f, rv_ci);        // RVC_LUI: CI immediate
  case 51: return true;                       // RELAX: allows relaxing the previous entry's site
  case 52: return clear(f, 0, 0);             // SUB6: the low 6 bits of a byte
  case 53: return clear(f, 0, 0);             // SET6
  case 54: return clear(f, 0, 0);             // SET8
  case 55: return clear(f, 0, 1);             // SET16
  case 56: return clear(f, 0, 3);             // SET32
  case 57: return clear(f, 0, 3);             // 32_PCREL
  case 59: return clear(f, 0, 3);             // PLT32
  case 60: return clear(f, 0, uleb128_last(f));  // SET_ULEB128
  case 61: return clear(f, 0, uleb128_last(f));  // SUB_ULEB128
  case 62: return word_bits(f, whole);        // TLSDESC_HI20: auipc, relaxed to nop or lui
  case 63: return word_bits(f, whole);        // TLSDESC_LOAD_LO12: load, relaxed
  case 64: return word_bits(f, whole);        // TLSDESC_ADD_LO12: addi, relaxed
  case 65: return word_bits(f, whole);        // TLSDESC_CALL: jalr, relaxed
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

template <bool is64, bool big, bool rela, bool three_types>
void decode_block(const uint8_t *raw, elfrel_t *out, uint32_t n) {
  constexpr uint32_t entry = is64 ? (rela ? 24 : 16) : (rela ? 12 : 8);
  for (uint32_t k = 0; k < n; k++) {
    if constexpr (three_types)
      out[k] = decode_mips64_rel<big>(raw + uint64_t(entry) * k);
    else
      out[k] = decode_rel<is64, big>(raw + uint64_t(entry) * k);
  }
}

typedef void (*decode_fn)(const uint8_t *raw, elfrel_t *out, uint32_t n);

template <bool is64, bool big, bool three_types = false>
decode_fn decoder_of(bool rela) {
  return rela ? decode_block<is64, big, true, three_types> : decode_block<is64, big, false, three_types>;
}

decode_fn choose_decoder(bool is64, bool big, bool rela) {
  if (is64 && (elf_mach->facts & em_three_types))
    return big ? decoder_of<true, true, true>(rela) : decoder_of<true, false, true>(rela);
  if (is64)
    return big ? decoder_of<true, true>(rela) : decoder_of<true, false>(rela);
  return big ? decoder_of<false, true>(rela) : decoder_of<false, false>(rela);
}

template <elf_mask_fn fn>
[[gnu::flatten]] void mask_block(const elfrel_t *rels, uint32_t n, uint32_t relscn,
                                 uint32_t target, segdata_t *rec, uint32_t *noted) {
  bool big_code = cur_elf.big && !(elf_mach->facts & em_le_code);
  elf_field_t f{rec->mask, rec->bytes, rec->size, 0, big_code, false};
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
    // A global definition may be preempted in a shared link, which calls it
    // through a stub as it calls an undefined one.
    const elfsym_t &s = elf_syms[r.sym];
    f.external = r.sym != 0 && (s.shndx == shn_undef || s.info >> 4 != stb_local);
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
    masks_of<mask_elf_mips>(8),
    masks_of<mask_elf_ppc>(20),
    masks_of<mask_elf_ppc64>(21),
    masks_of<mask_elf_s390x>(22),
    masks_of<mask_elf_riscv>(243),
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
