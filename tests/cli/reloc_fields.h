// The relocated fields of the PE/COFF relocation types, read from the
// instruction encodings and the format's list of types, independently of
// the tool's masking tables: the bits that a linker writes, bit i being bit
// i of the little-endian bytes counted from the relocated address. A Thumb-2
// instruction is two halfwords, the first in bits 0-15.
#pragma once
#include <cstdint>

namespace reloc_fields {

struct field {
  bool known = false;  // the machine has the type
  uint64_t bits = 0;   // 0 for a type that patches nothing
};

field of(unsigned machine, unsigned type);

// Byte i of the result is set when the field has a bit in byte i.
unsigned bytes_of(uint64_t bits);

}  // namespace reloc_fields
