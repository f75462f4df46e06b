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

// A symbol's name as symbol_name with capacity gives it (capacity at least
// 1), in place in the module's tables: len characters at text, followed by a
// NUL when terminated is set (an inline name of 8 characters, or a text cut
// to the capacity or at the end of the debug-name table, is not).
struct name_view_t {
  const char *text;
  uint32_t len;
  bool terminated;
};
name_view_t symbol_text(const symrec_t *sym, uint32_t capacity);
