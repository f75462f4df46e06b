// Symbol, string and debug-name tables.
#pragma once
#include <cstdint>

struct linput_t;
struct modhdr_t;

// One slot per raw entry, auxiliary entries included; an auxiliary slot holds
// the entry's raw bytes. Also the layout of a big-object entry.
struct symrec_t {
  uint8_t name[8];
  uint32_t value;
  int32_t scnum;
  uint16_t type;
  uint8_t sclass;
  uint8_t numaux;
};
static_assert(sizeof(symrec_t) == 20);

symrec_t *read_symtab(linput_t *li, const modhdr_t *hdr, bool swapped);
symrec_t *convert_syms18(const uint8_t *raw, uint32_t count, bool swapped);
char *symbol_name(const symrec_t *sym, char *buf, int32_t capacity);
