// ELF modules: the section table, the symbol and string tables, the public
// names and the loaded sections, and the state of the ELF module being
// processed. Its section records are the module's segdata, one per section
// header (section 0 included), so that the pattern writer sees them as it
// sees a COFF module's.
#pragma once
#include <cstdint>

#include "objfmt/elfhdr.h"
#include "loader/symtab.h"

struct elf_machine_t;

extern bool mod_is_elf;                 // set by begin_module for every module
extern elfhdr_t cur_elf;                // the ELF module's header
extern const elf_machine_t *elf_mach;   // its machine row
extern elfscn_t *elf_scns;              // its cur_hdr.nscns section headers
extern elfsym_t *elf_syms;              // its symbols, section indexes resolved; none without
extern uint32_t elf_nsyms;
extern uint32_t elf_symtab_index;       // the section that holds them

// The rest of begin_module for a module whose bytes begin as ELF: false when
// the module is skipped or has no sections.
bool begin_elf_module(uint32_t start, elf_kind kind);
// The module, its section table read, is a GCC LTO object: GIMPLE bytecode
// in ".gnu.lto_" sections and no code. For the skip note and the report.
bool elf_is_gcc_lto();
// load_module for an ELF module.
bool load_elf_module();
// The name text of a symbol, empty for one that is never a name.
name_view_t elf_symbol_text(uint32_t symndx);
// The symbol is defined in section scn.
inline bool defined_in(const elfsym_t &s, uint32_t scn) { return s.shndx == scn; }
// Resets the ELF module state; its storage goes with the module's.
void release_elf_module();
