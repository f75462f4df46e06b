// The relocation pass of ELF sections: the mask tables by machine, and the
// names the relocations refer to.
#pragma once
#include <cstdint>

struct segdata_t;
struct elfscn_t;

// The relocated field of one entry: at pos in a section of size bytes.
// Masking a sequence may look at the section's bytes to tell its forms apart.
struct elf_field_t {
  uint8_t *mask;
  const uint8_t *bytes;
  uint32_t size;
  uint32_t pos;
  bool big_code;          // instruction words are stored big-endian
  bool external;          // the entry's symbol may be bound outside the object: undefined or global
};

// Each clears the mask bytes that a linker may write for the type, the field
// and the bytes a relaxation rewrites; false for a type it does not know.
typedef bool (*elf_mask_fn)(const elf_field_t &f, uint32_t type);
bool mask_elf_x86_64(const elf_field_t &f, uint32_t type);
bool mask_elf_i386(const elf_field_t &f, uint32_t type);
bool mask_elf_aarch64(const elf_field_t &f, uint32_t type);
bool mask_elf_arm(const elf_field_t &f, uint32_t type);
// MIPS types of a 64-bit object come packed three to an entry: r_type in
// the low byte, r_type2 and r_type3 above it.
bool mask_elf_mips(const elf_field_t &f, uint32_t type);
bool mask_elf_ppc(const elf_field_t &f, uint32_t type);
bool mask_elf_ppc64(const elf_field_t &f, uint32_t type);
bool mask_elf_s390x(const elf_field_t &f, uint32_t type);
bool mask_elf_riscv(const elf_field_t &f, uint32_t type);

// The entries of relocation section relscn (header rs) over section target,
// whose record rec is loaded.
void apply_elf_relocs(uint32_t relscn, const elfscn_t &rs, uint32_t target, segdata_t *rec);
// The module's record of the symbols each pass has noted goes with its storage.
void forget_noted_symbols();
