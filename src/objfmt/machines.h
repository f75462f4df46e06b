// The COFF machine magics the tool knows, each with its description.
#pragma once
#include <cstdint>

struct machine_t {
  uint16_t magic;
  const char *text;
};

constexpr int machine_rows = 94;
extern const machine_t coff_machines[machine_rows];

// Text of the n-th row (from 0) with this magic; the fallback
// "Unknown COFF machine" once a TI family is known; else none.
const char *machine_name(uint16_t magic, int32_t n);

// The rules that single out machines, as bits.
enum : uint8_t {
  mr_wanted = 1,         // patterns are made for its modules
  mr_keeps_leading = 2,  // its first module turns the leading skip off, unless -l was given
  mr_big_endian = 4,     // its code and data words are big-endian
  mr_pe = 8,             // PE/COFF: PE-style objects, big objects, relocation count overflow
};

struct machine_rule_t {
  uint16_t magic;
  uint8_t rules;
};

// The rules of a machine; 0 for one that has none.
uint8_t machine_rules_of(uint16_t magic);
