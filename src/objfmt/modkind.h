// The kinds of module that are not read as objects, told by their first
// bytes, and the count of each kind that an input's run passed over.
#pragma once
#include <cstdint>

struct linput_t;

// In the order of the note at the end of an input.
enum modkind_t : uint8_t {
  mk_llvm_bitcode,
  mk_gcc_lto,
  mk_macho,
  mk_omf,
  mk_elf_machine,
  mk_elf_linked,
  mk_unknown,
  mk_import,
  mk_resource,
  mk_count
};

struct modkind_info_t {
  const char *one;     // the note's words after a count of 1; none: expected, never noted
  const char *many;    // the same after a larger count
  const char *report;  // added to the report that ends a run at such a module; none: plain
};

extern const modkind_info_t modkinds[mk_count];

// Modules of each kind that this input's run passed over, for the note at
// its end. Counted by the module run; reset by reset_skipped_kinds at the
// start of every input.
extern uint32_t skipped_kinds[mk_count];

void reset_skipped_kinds();
void note_skipped(modkind_t kind);
// The kind of the module at offset, from its first bytes; never mk_gcc_lto
// nor an ELF kind, which the loader tells from the module's headers.
modkind_t module_kind(linput_t *li, uint32_t offset);
