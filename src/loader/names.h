// Public and referenced names of the sections.
#pragma once
#include <cstdint>
#include <string_view>
#include "loader/module.h"
#include "loader/symtab.h"

// The longest name text taken from a symbol table, its terminator included;
// longer texts are cut.
constexpr uint32_t name_capacity = 1024;

void collect_names();
void add_public(const symrec_t *sym, const char *name);
void add_ref(segdata_t *rec, const char *name, uint32_t offset, int32_t local);
// add_ref for the name of symbol slot symndx, which the module's name cache
// resolves once for all sections that refer to it.
void add_ref_symbol(segdata_t *rec, uint32_t symndx, uint32_t offset);
// The name of symbol slot symndx of a module whose symbols are not COFF's,
// its text given by text_of when the name cache does not hold it yet.
typedef name_view_t (*symbol_text_fn)(uint32_t symndx);
void add_symbol_name(namelist_t *list, uint32_t symndx, uint32_t offset, int32_t local,
                     symbol_text_fn text_of);
// The cache of the loaded module's symbol table, of cur_hdr.nsyms slots; without one every name is
// resolved where it is used.
void start_name_cache();
void end_name_cache();
void add_name(namelist_t *list, uint32_t offset, int32_t local, const char *name);
name_t *find_name(const namelist_t *list, const char *text);
[[noreturn]] void null_name();
// The entry's text; an entry without one is an internal error. An entry made
// from its first three fields alone has no length: a name in a list has two
// letters, so 0 is never a real one.
inline std::string_view name_text(const name_t &n) {
  if (n.text == nullptr)
    null_name();
  return n.len != 0 ? std::string_view(n.text, n.len) : std::string_view(n.text);
}
uint32_t next_name_offset(const namelist_t *list, uint32_t offset);
int32_t is_local_class(const symrec_t *sym);
bool has_two_letters(const char *text);
const char *strip_imp_prefix(const char *text, char *buf, uint32_t capacity);
// Empties the list.
void free_names(namelist_t *list);
// The section defines the character-class table that -c or -w asks for.
bool holds_ctype(const segdata_t *rec);
