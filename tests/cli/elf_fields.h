// The bytes that a linker may write for each ELF relocation type of the
// machines that the linker test links, read from the processor ABIs (the
// x86-64 psABI, the i386 System V ABI and its TLS supplement, Arm's ELF for
// the Arm Architecture and for the Arm 64-bit Architecture, the MIPS ABI
// supplements for o32 and n64 and their TLS extension, the PowerPC 32-bit
// and 64-bit ELF ABIs (ELFv1 and ELFv2), the RISC-V ELF psABI and the
// s390x ELF ABI supplement), not from
// the tool's tables: the bits of the relocated field, and the bytes that the
// ABIs let a linker rewrite when it relaxes the instruction or sequence.
#pragma once
#include <cstdint>

namespace elf_fields {

struct field {
  bool known = false;   // the table has the type
  unsigned size = 0;    // bytes of the field's container from the relocated address
  uint64_t bits = 0;    // the field's bits in the container, read in the object's byte order
  int from = 0, to = -1;  // bytes from the relocated address that a relaxation rewrites
  bool word = false;    // from and to count from the 4-byte instruction word that holds the address
};

field of(unsigned machine, unsigned type);

// The bits of the field in byte i of the container (i < size) as it lies in
// the file.
uint8_t byte_bits(const field &f, unsigned i, bool big_endian);

}  // namespace elf_fields
