// The symbol table in its three entry layouts, normalized to one 20-byte slot
// per raw entry, the string table that follows it, and symbol names.
#include "loader/symtab.h"

#include <cstring>

#include "core/diag.h"
#include "loader/module.h"
#include "loader/storage.h"
#include "objfmt/bytes.h"
#include "objfmt/modhdr.h"
#include "support/linput.h"
#include "support/promem.h"

namespace {

constexpr uint32_t classic_entry = 18;
constexpr uint32_t bigobj_entry = 20;
constexpr uint32_t i960_entry = 24;
constexpr uint32_t strtab_word = 4;   // the length word counts itself

// Decodes one primary entry into its slot.
typedef void (*decode_fn)(const uint8_t *e, bool swapped, symrec_t *s);

// The DEC Alpha and MIPS objects keep their symbols in another format.
bool has_coff_symbols(uint16_t magic) {
  switch (magic) {
  case 0x0183: case 0x0185: case 0x0140: case 0x0142: case 0x0162: case 0x0163:
    return false;
  default:
    return true;
  }
}

bool is_i960(uint16_t magic) { return magic == 0x0160 || magic == 0x0161; }

uint32_t entry_size(const modhdr_t *hdr) {
  if (is_i960(hdr->magic))
    return i960_entry;
  return (hdr->kind & 2) ? bigobj_entry : classic_entry;
}

// 0xFF00 to 0xFFFF are the special numbers -256 to -1.
int32_t widen_scnum(uint16_t v) { return v >= 0xFF00 ? int32_t(v) - 0x10000 : int32_t(v); }

bool is_long_name(const uint8_t *name) { return get32le(name) == 0; }

// The name bytes as stored; a string-table offset is kept little-endian.
void copy_name(const uint8_t *e, bool swapped, symrec_t *s) {
  memcpy(s->name, e, sizeof s->name);
  if (swapped && is_long_name(s->name))
    swap32_at(s->name + 4);
}

void decode18(const uint8_t *e, bool swapped, symrec_t *s) {
  copy_name(e, swapped, s);
  s->value = get32(e + 8, swapped);
  s->scnum = widen_scnum(get16(e + 12, swapped));
  s->type = get16(e + 14, swapped);
  s->sclass = e[16];
  s->numaux = e[17];
}

void decode20(const uint8_t *e, bool swapped, symrec_t *s) {
  copy_name(e, swapped, s);
  s->value = get32(e + 8, swapped);
  s->scnum = int32_t(get32(e + 12, swapped));
  s->type = get16(e + 16, swapped);
  s->sclass = e[18];
  s->numaux = e[19];
}

// The Intel 960 type is a 32-bit word of which only the low half is used.
void decode24(const uint8_t *e, bool swapped, symrec_t *s) {
  copy_name(e, swapped, s);
  s->value = get32(e + 8, swapped);
  s->scnum = widen_scnum(get16(e + 12, swapped));
  s->type = uint16_t(get32(e + 16, swapped));
  s->sclass = e[20];
  s->numaux = e[21];
}

// One slot per raw entry; an auxiliary slot keeps the entry's first bytes raw.
// A primary near the end keeps fewer auxiliary slots than it claims.
symrec_t *convert_syms(const uint8_t *raw, uint32_t count, uint32_t entry, bool swapped,
                       decode_fn decode, const char *label) {
  uint64_t bytes = uint64_t(sizeof(symrec_t)) * count;
  symrec_t *syms = bytes <= INT32_MAX ? static_cast<symrec_t *>(module_qalloc(int32_t(bytes))) : nullptr;
  if (syms == nullptr)
    nomem(label, unsigned(bytes));
  uint32_t pending = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t *e = raw + uint64_t(entry) * k;
    if (pending > 0) {
      --pending;
      memset(&syms[k], 0, sizeof syms[k]);
      memcpy(&syms[k], e, entry < sizeof(symrec_t) ? entry : sizeof(symrec_t));
      continue;
    }
    decode(e, swapped, &syms[k]);
    pending = syms[k].numaux;
  }
  return syms;
}

// The raw entries, checked against the file before anything is allocated:
// in place in the input's window when it holds them, else read into *owned,
// which the caller frees.
const uint8_t *raw_entries(linput_t *li, const modhdr_t *hdr, uint32_t entry, const char *label,
                           uint8_t **owned) {
  uint64_t bytes = uint64_t(entry) * hdr->nsyms;
  seek_available(li, uint64_t(mod_start) + hdr->symptr, bytes);
  claim_bytes(bytes);
  *owned = nullptr;
  if (const void *view = qlview(li, uint32_t(bytes)))
    return static_cast<const uint8_t *>(view);
  *owned = static_cast<uint8_t *>(qalloc(int32_t(bytes)));
  if (*owned == nullptr)
    nomem(label, unsigned(bytes));
  read_exact(li, *owned, uint32_t(bytes));
  return *owned;
}

// Right after the symbols. Some producers write an empty string table as a
// bare length word, others write none at all: both leave no table.
void read_strtab(linput_t *li, bool swapped) {
  uint8_t word[strtab_word];
  uint32_t len = 0;
  if (qlread(li, word, sizeof word) == int32_t(sizeof word))
    len = get32(word, swapped);
  if (len <= strtab_word)
    len = 0;
  if (len != 0) {
    require_available(li, len - strtab_word);
    claim_bytes(len);
  }
  strtab = static_cast<char *>(module_qalloc(int32_t(len + 1)));
  if (strtab == nullptr)
    nomem("string table (%x)", unsigned(len));
  if (len != 0)
    read_exact(li, strtab + strtab_word, len - strtab_word);
  strtab[len] = '\0';
  strtab_len = len;
}

// A debug-name text ends at its NUL or at the end of the table.
name_view_t debug_name(uint32_t off, uint32_t capacity) {
  const char *text = reinterpret_cast<const char *>(dbgtab) + off;
  uint32_t room = dbgtab_len - off;
  uint32_t most = room < capacity - 1 ? room : capacity - 1;
  const void *nul = memchr(text, 0, most);
  uint32_t n = nul ? uint32_t(static_cast<const char *>(nul) - text) : most;
  return {text, n, nul != nullptr};
}

// A string-table text ends at its NUL or at the NUL put after the table.
name_view_t string_name(uint32_t off, uint32_t capacity) {
  const char *text = strtab + off;
  uint32_t n = uint32_t(strnlen(text, capacity - 1));
  return {text, n, text[n] == '\0'};
}

name_view_t inline_name(const symrec_t *sym, uint32_t capacity) {
  const char *text = reinterpret_cast<const char *>(sym->name);
  uint32_t most = capacity - 1 < 8 ? capacity - 1 : 8;
  uint32_t n = uint32_t(strnlen(text, most));
  return {text, n, n < 8 && text[n] == '\0'};
}

}  // namespace

symrec_t *convert_syms18(const uint8_t *raw, uint32_t count, bool swapped) {
  return convert_syms(raw, count, classic_entry, swapped, decode18, "Symbol table (%x)");
}

symrec_t *read_symtab(linput_t *li, const modhdr_t *hdr, bool swapped) {
  if (!has_coff_symbols(hdr->magic) || hdr->symptr == 0 || hdr->nsyms == 0)
    return nullptr;
  uint32_t entry = entry_size(hdr);
  symrec_t *syms;
  uint8_t *owned;
  if (entry == classic_entry) {
    const uint8_t *raw = raw_entries(li, hdr, entry, "load symbol table (%x)", &owned);
    syms = convert_syms18(raw, hdr->nsyms, swapped);
  } else {
    const uint8_t *raw = raw_entries(li, hdr, entry, "symbol table (%x)", &owned);
    syms = convert_syms(raw, hdr->nsyms, entry, swapped, entry == i960_entry ? decode24 : decode20,
                        "symbol table (%x)");
  }
  qfree(owned);
  read_strtab(li, swapped);
  return syms;
}

char *symbol_name(const symrec_t *sym, char *buf, int32_t capacity) {
  if (capacity < 1)
    return nullptr;
  name_view_t v = symbol_text(sym, uint32_t(capacity));
  memcpy(buf, v.text, v.len);
  buf[v.len] = '\0';
  return buf;
}

name_view_t symbol_text(const symrec_t *sym, uint32_t capacity) {
  if (!is_long_name(sym->name))
    return inline_name(sym, capacity);
  uint32_t off = get32le(sym->name + 4);
  // XCOFF debugger symbols name their text in the debug-name table.
  if ((sym->sclass & 0x80) && dbgtab != nullptr) {
    if (off < dbgtab_len)
      return debug_name(off, capacity);
  } else if (strtab != nullptr && off >= strtab_word && off < strtab_len) {
    return string_name(off, capacity);
  }
  return {"", 0, true};
}
