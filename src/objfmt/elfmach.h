// The ELF machine table: every machine number the tool knows by name, with
// the facts that single out the machines it reads.
#pragma once
#include <cstdint>

enum : uint16_t {
  em_wanted = 1,          // patterns are made for its modules
  em_keeps_leading = 2,   // its first module turns the leading skip off, unless -l was given
  em_arm_mapping = 4,     // "$a", "$t", "$d" and "$x" (alone or followed by '.') are never names
  em_thumb_bit = 8,       // bit 0 of a function's value marks Thumb code, not its address
  em_le_code = 16,        // instructions are little-endian in objects of either byte order
  em_riscv_mapping = 32,  // "$d" and "$x" (alone or followed by an ISA string "rv...") are never names
  em_three_types = 64,    // a 64-bit object's r_info is r_sym (32 bits), r_ssym, r_type3, r_type2, r_type
  em_dollar_labels = 128, // names that begin with "$L" are local labels, as ".L" ones are
  em_descriptors = 256,   // ELFv1: function symbols name descriptors, whose relocation names the code
};

struct elf_machine_t {
  uint16_t em;            // e_machine
  uint16_t facts;
  const char *name;       // for the report that the machine is not read
};

// The row of a machine number; none for a number not in the table.
const elf_machine_t *elf_machine(uint16_t em);
