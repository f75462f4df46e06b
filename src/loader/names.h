// Public and referenced names of the sections.
#pragma once
#include <cstdint>
#include "loader/module.h"

void collect_names();
void add_public(const symrec_t *sym, const char *name);
void add_ref(segdata_t *rec, const char *name, uint32_t offset, int32_t local);
void add_name(namelist_t *list, uint32_t offset, int32_t local, const char *name);
name_t *find_name(const namelist_t *list, const char *text);
uint32_t next_name_offset(const namelist_t *list, uint32_t offset);
int32_t is_local_class(const symrec_t *sym);
bool has_two_letters(const char *text);
const char *strip_imp_prefix(const char *text, char *buf, uint32_t capacity);
// Frees every text and empties the list.
void free_names(namelist_t *list);
// The section defines the character-class table that -c or -w asks for.
bool holds_ctype(const segdata_t *rec);
