// One module from its header to its loaded sections, and the state of the
// module being processed.
#pragma once
#include <cstdint>
#include <vector>

#include "core/state.h"
#include "loader/storage.h"

struct linput_t;
struct symrec_t;

// Section header in host byte order, decoded from its 40 bytes.
struct scnhdr_t {
  char name[8];       // NUL-padded, not terminated when 8 characters long
  uint32_t paddr;     // overflow header: relocation count of the section it describes
  uint32_t vaddr;
  uint32_t size;
  uint32_t scnptr;    // raw data, from the module start; 0 is none
  uint32_t relptr;
  uint32_t lnnoptr;
  uint16_t nreloc;    // overflow header: 1-based number of the section described
  uint16_t nlnno;
  uint32_t flags;
};

enum : uint32_t {
  scn_code = 0x0020,
  scn_xcoff_debug = 0x2000,
  scn_overflow = 0x8000,
  scn_never_loaded = 0xEB08,
};

// The text lives as long as the module: in its string table or in its storage.
struct name_t {
  uint32_t offset;
  const char *text;   // NUL-terminated
  int32_t local;      // 0 global, 1 any other
  uint32_t len = 0;   // of text, so that comparisons need no length scan; 0: not known
  size_t hash = 0;    // of the text, in a list that has an index
};

// A name list in the order names were first added; a long one has an index
// over the texts (a hash table of item numbers) so that merging stays linear
// in the number of names. A list without one is searched. Both live in the
// module's storage.
struct namelist_t {
  std::vector<name_t, module_allocator<name_t>> items;
  std::vector<int32_t, module_allocator<int32_t>> index;
};

struct segdata_t {
  uint8_t *bytes = nullptr;   // as stored in the file
  uint8_t *mask = nullptr;    // 1 defined, 0 variable
  uint32_t size = 0;          // 0: not loaded
  namelist_t publics;
  namelist_t refs;
};

extern scnhdr_t *scnhdrs;         // nscns headers of the current module
extern segdata_t *segdata;        // nscns records of the current module
// The tables and records of the current module live in its storage
// (loader/storage.h), given back at once by release_module.
extern symrec_t *symtab;          // none without a symbol table
extern char *strtab;              // strtab_len + 1 bytes
extern uint32_t strtab_len;
extern uint8_t *dbgtab;           // XCOFF debug-name table
extern uint32_t dbgtab_len;
extern bool ctype_loaded;         // a section was loaded for the character-class table

// Bytes of the input that this run's modules have claimed for their section
// tables, symbol, string and debug tables, section contents and relocations.
// In a well-formed input these are distinct parts of the file and never add
// up to more than the file; numbers that point at the same bytes again and
// again, in one module or in every member of a library, would otherwise cost
// memory or time far beyond what the file justifies. Reset by reset_run.
extern uint64_t claimed_bytes;
// Ends the run as a read past the end would when count more bytes would make
// the claims exceed the file.
void claim_bytes(uint64_t count);

// Names the module and probes its header: false when the module is skipped
// or has no sections, and nothing is left to release.
bool begin_module(uint32_t start, const char *name);
// Reads the section table, the symbol and string tables and the names, and
// loads every eligible section with its relocations applied: false when the
// module has no symbols to make patterns from. release_module follows either way.
bool load_module(uint32_t start);
// gcc -flto writes COFF objects whose code is intermediate code in
// .gnu.lto_* sections, beside empty code sections: true for a loaded module
// that has such a section and no section loaded for its patterns.
bool is_gcc_lto_module();
// Allocates scnhdrs and segdata for cur_hdr's sections and reads the section
// table of the module that starts at start.
void read_scnhdrs(uint32_t start);
bool load_symbols();
void read_debug_table();
typedef void (*section_fn)(uint32_t scnnum, const scnhdr_t *h, uint32_t nreloc);
void for_each_section(section_fn fn);
void load_section(uint32_t scnnum, const scnhdr_t *h, uint32_t nreloc);
void read_exact(linput_t *li, void *buf, uint32_t count);
// Ends the run as a short read would when count bytes cannot follow the
// current position, before anything is allocated for them.
void require_available(linput_t *li, uint64_t count);
// The same for count bytes at pos (from the file start, computed without
// wrapping, such as mod_start + an offset); when they can be read there,
// positions the input at pos.
void seek_available(linput_t *li, uint64_t pos, uint64_t count);
// Frees everything that belongs to the module and resets the module state.
void release_module();
