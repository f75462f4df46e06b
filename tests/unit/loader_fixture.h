// Shared helpers of the loader tests: symbol-table slots filled in memory and
// name lists shown as text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "loader/module.h"
#include "loader/symtab.h"

// A symbol with an inline name (8 characters at most).
inline symrec_t sym(const char *name, uint8_t sclass, int32_t scnum, uint32_t value = 0,
                    uint16_t type = 0, uint8_t numaux = 0) {
  symrec_t s{};
  strncpy(reinterpret_cast<char *>(s.name), name, sizeof s.name);
  s.value = value;
  s.scnum = scnum;
  s.type = type;
  s.sclass = sclass;
  s.numaux = numaux;
  return s;
}

// "text@offset/local " for every entry, in list order.
inline std::string dump(const namelist_t &list) {
  std::string out;
  char buf[64];
  for (const name_t &n : list.items) {
    snprintf(buf, sizeof buf, "@%X/%d ", n.offset, n.local);
    out += n.text;
    out += buf;
  }
  return out;
}
