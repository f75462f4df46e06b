// The COFF machine magics the tool knows, each with its description.
#pragma once
#include <cstdint>

struct machine_t {
  uint16_t magic;
  const char *text;
};

extern const machine_t coff_machines[90];

// Text of the n-th row (from 0) with this magic; the fallback
// "Unknown COFF machine" once a TI family is known; else none.
const char *machine_name(uint16_t magic, int32_t n);
