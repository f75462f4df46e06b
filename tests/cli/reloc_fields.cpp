#include "cli/reloc_fields.h"

namespace reloc_fields {

namespace {

constexpr uint64_t word = 0xFFFFFFFFu, half = 0xFFFFu, all = ~uint64_t(0);

field i386(unsigned type) {
  switch (type) {
  case 0: return {true, 0};                  // ABSOLUTE
  case 1: case 2: return {true, half};       // DIR16, REL16
  case 6: case 7: return {true, word};       // DIR32, DIR32NB
  case 10: return {true, half};              // SECTION
  case 11: case 12: return {true, word};     // SECREL, TOKEN
  case 13: return {true, 0x7F};              // SECREL7
  case 20: return {true, word};              // REL32
  default: return {};
  }
}

field amd64(unsigned type) {
  switch (type) {
  case 0: case 15: return {true, 0};         // ABSOLUTE, PAIR
  case 1: return {true, all};                // ADDR64
  case 10: return {true, half};              // SECTION
  case 12: return {true, 0x7F};              // SECREL7
  default:                                   // ADDR32 ... REL32_5, SECREL, TOKEN, SREL32, SSPAN32
    return type <= 16 ? field{true, word} : field{};
  }
}

field arm64(unsigned type) {
  switch (type) {
  case 0: return {true, 0};                  // ABSOLUTE
  case 1: case 2: case 8: case 12: case 17:  // ADDR32, ADDR32NB, SECREL, TOKEN, REL32
    return {true, word};
  case 3: return {true, 0x03FFFFFF};         // B, BL: imm26 in bits 0-25
  case 4: case 5: return {true, 0x60FFFFE0}; // ADRP, ADR: immlo 29-30, immhi 5-23
  case 6: case 7: case 9: case 10: case 11:  // ADD, LDR, STR: imm12 in bits 10-21
    return {true, 0x003FFC00};
  case 13: return {true, half};              // SECTION
  case 14: return {true, all};               // ADDR64
  case 15: return {true, 0x00FFFFE0};        // B.cond, CBZ, LDR literal: imm19 in 5-23
  case 16: return {true, 0x0007FFE0};        // TBZ, TBNZ: imm14 in 5-18
  default: return {};
  }
}

field armnt(unsigned type) {
  switch (type) {
  case 0: case 22: return {true, 0};         // ABSOLUTE, PAIR
  case 1: case 2: case 10: case 15:          // ADDR32, ADDR32NB, REL32, SECREL
    return {true, word};
  case 3: return {true, 0x00FFFFFF};         // ARM B, BL: imm24
  case 4: return {true, 0x07FF07FF};         // Thumb BL pair: imm11 in each halfword
  case 14: return {true, half};              // SECTION
  case 16: return {true, 0x000F0FFF000F0FFFull};  // ARM MOVW, MOVT: imm4 16-19, imm12 0-11
  case 17: return {true, 0x70FF040F70FF040Full};  // Thumb MOVW, MOVT: i, imm4; imm3, imm8
  case 18: return {true, 0x2FFF043F};        // B<c>.W: S, imm6; J1, J2, imm11
  case 20: return {true, 0x2FFF07FF};        // B.W, BL: S, imm10; J1, J2, imm11
  case 21: return {true, 0x2FFE07FF};        // BLX: S, imm10H; J1, J2, imm10L
  default: return {};
  }
}

}  // namespace

field of(unsigned machine, unsigned type) {
  switch (machine) {
  case 0x014C: return i386(type);
  case 0x8664: return amd64(type);
  case 0xAA64: case 0xA641: case 0xA64E: return arm64(type);
  case 0x01C4: return armnt(type);
  default: return {};
  }
}

unsigned bytes_of(uint64_t bits) {
  unsigned bytes = 0;
  for (unsigned i = 0; i < 8; i++)
    if ((bits >> (8 * i)) & 0xFF)
      bytes |= 1u << i;
  return bytes;
}

}  // namespace reloc_fields
